/*
 * Checks the login card: the request it posts and its colours in night mode. Both tests use
 * process-wide objects, the shared notification hub and the standard defaults, so they disconnect
 * or remove what they set before they end.
 */
#include "../shell/screenshot.h"
#include "test_util.h"

#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"
#include "gui/login/login_view.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace trovara {
namespace {

struct Posted
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

TEST(LoginCardTest, ReturnAndEveryClickPostTheWebLoginRequest)
{
    QList<Posted> posted;
    // The lambda has no context object to end the connection, and it writes to a local list, so
    // the connection is cut by hand below.
    const auto connection = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted,
                                             [&](const QString &name, const QVariant &object, const QVariantMap &info) {
                                                 posted.append({name, object, info});
                                             });
    LoginView card;
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    test::saveScreenshot(&card, QStringLiteral("login-card"));

    card.loginButton()->click();
    card.loginButton()->click();
    // The key goes to the card, not the button, so the card itself has to turn Return into a
    // login.
    QTest::keyClick(&card, Qt::Key_Return);
    test::spin(10);
    QObject::disconnect(connection);

    // Two clicks and one Return: a quick second click is not swallowed.
    ASSERT_EQ(posted.size(), 3);
    for (const Posted &p : posted) {
        EXPECT_EQ(p.name, QStringLiteral("Trovara.startWebLogin"));
        // An invalid QVariant means that no object was sent along.
        EXPECT_FALSE(p.object.isValid());
        EXPECT_EQ(p.userInfo, (QVariantMap{{QStringLiteral("identifier"), QString()}}));
    }
    EXPECT_TRUE(card.loginButton()->isEnabled());
    EXPECT_EQ(card.title(), QStringLiteral("Login Lumora"));
    EXPECT_EQ(card.loginButton()->text(), QStringLiteral("Login Lumora"));
    EXPECT_EQ(card.loginButton()->height(), 54);
    EXPECT_LE(card.loginButton()->width(), 430);
    EXPECT_EQ(card.card()->cardRect().width(), 720);
}

TEST(LoginCardTest, NightModeTurnsBothNameLinesWhite)
{
    // Set before the view is built, so it starts in night mode.
    UserDefaults::standard().set(QStringLiteral("TrovaraNightMode"), true);
    LoginView night;
    EXPECT_EQ(night.nameLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(night.subtitleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));

    UserDefaults::standard().set(QStringLiteral("TrovaraNightMode"), false);
    // Handing over the day palette makes the labels take their colours again after the setting has
    // changed.
    night.setPalette(TrovaraStyle::palette(false));
    EXPECT_EQ(night.nameLabel()->palette().color(QPalette::WindowText), TrovaraColors::primaryText(&night));
    EXPECT_NE(night.subtitleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    UserDefaults::standard().remove(QStringLiteral("TrovaraNightMode"));
}

} // namespace
} // namespace trovara
