#include "../../core/session/session_store_fixture.h"
#include "../shell/screenshot.h"

#include "gui/design/trovara_button.h"
#include "gui/login/native_login_view_controller.h"
#include "gui/login/native_mfa_view_controller.h"
#include "gui/design/trovara_activity_indicator.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace trovara;
using namespace trovara::test;

namespace {

class NativeForms : public SessionStoreTest
{
protected:
    void SetUp() override
    {
        SessionStoreTest::SetUp();
        remoteAccount(QStringLiteral("tok-a"), QStringLiteral("acc-a"), QStringLiteral("ana"), QStringLiteral("ana@example.com"));
        lumora.account = profiles.value(QStringLiteral("tok-a"));
        lumora.accessToken = QStringLiteral("tok-a");
        lumora.installDefaultRoutes();
        makeStore();
    }
    int signInRequests() { return lumora.api().count("POST", APIConfig::oauthLoginPath); }
    // The passwords the sign-in calls carried.
    QStringList sentPasswords()
    {
        QStringList out;
        for (const RecordedRequest &r : lumora.api().requests())
            if (r.json().contains(QStringLiteral("password")))
                out.append(r.json().value(QStringLiteral("password")).toString());
        return out;
    }

    static void show(QWidget &form)
    {
        form.resize(900, 650);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
};

TEST(NativeMFACode, KeepsOnlyTheDigitsInOrder)
{
    struct Case
    {
        const char *typed;
        const char *digits;
    };
    const Case cases[] = {
        {"123456", "123456"}, {"12 34 56", "123456"}, {"123-456", "123456"}, {" 1a2b3c4d5e6 ", "123456"},
        {"12345", "12345"},   {"1234567", "1234567"}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NativeMFAViewController::codeDigits(QString::fromUtf8(c.typed)), QString::fromUtf8(c.digits)) << c.typed;
}

TEST_F(NativeForms, CodesWithoutExactlySixDigitsNeverReachTheStore)
{
    NativeMFAViewController form(store.get());
    int reports = 0;
    form.onAuthenticationStateChanged = [&] { ++reports; };
    show(form);
    saveScreenshot(&form, QStringLiteral("native-mfa"));

    for (const char *typed : {"12345", "1234567", "abc"}) {
        form.codeField()->setText(QString::fromUtf8(typed));
        form.verifyPressed();
        EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("Masukkan kode Authenticator 6 digit.")) << typed;
        EXPECT_TRUE(form.errorLabel()->isVisible());
    }
    spin(10);
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(reports, 0);

    // Return in the field does what the button does.
    form.codeField()->setText(QStringLiteral("12 34 56"));
    form.codeField()->setFocus();
    QTest::keyClick(form.codeField(), Qt::Key_Return);
    EXPECT_FALSE(form.verifyButton()->isEnabled());
    EXPECT_EQ(form.verifyButton()->text(), QStringLiteral("Memverifikasi..."));
    EXPECT_TRUE(form.spinner()->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("Silakan gunakan Login Lumora resmi untuk menyelesaikan MFA."));
    EXPECT_TRUE(form.verifyButton()->isEnabled());
    EXPECT_EQ(form.verifyButton()->text(), QStringLiteral("Verifikasi"));
    EXPECT_FALSE(form.spinner()->isVisible());

    form.backButton()->click();
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(NativeForms, LoginChecksTheFieldsThenAsksTheStore)
{
    NativeLoginViewController form(store.get());
    int reports = 0;
    form.onAuthenticationStateChanged = [&] { ++reports; };
    show(form);
    saveScreenshot(&form, QStringLiteral("native-login"));
    EXPECT_EQ(form.statusLabel()->text(), QStringLiteral("Login menggunakan akun Lumora"));
    EXPECT_FALSE(form.errorLabel()->isVisible());

    form.emailField()->setText(QStringLiteral("   "));
    form.passwordField()->setText(QStringLiteral("x"));
    form.loginPressed();
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("Email / Identifier wajib diisi."));
    EXPECT_EQ(QApplication::focusWidget(), form.emailField());

    form.emailField()->setText(lumora.identifier);
    form.passwordField()->clear();
    form.loginPressed();
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("Password wajib diisi."));
    EXPECT_EQ(QApplication::focusWidget(), form.passwordField());
    EXPECT_EQ(signInRequests(), 0);

    // A password of spaces is sent as typed; the store's answer shows under the fields.
    form.passwordField()->setText(QStringLiteral("  "));
    QTest::keyClick(form.passwordField(), Qt::Key_Return);
    EXPECT_EQ(form.loginButton()->text(), QStringLiteral("Menghubungkan..."));
    EXPECT_FALSE(form.emailField()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
    EXPECT_EQ(sentPasswords(), QStringList{QStringLiteral("  ")});
    EXPECT_EQ(form.errorLabel()->text(), QStringLiteral("Email/identifier atau password Lumora salah."));
    EXPECT_TRUE(form.emailField()->isEnabled());
    EXPECT_EQ(form.loginButton()->text(), QStringLiteral("Login Lumora"));

    form.onAuthenticationStateChanged = nullptr;
    form.passwordField()->setText(lumora.password);
    form.loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store->isLoggedIn() && form.loginButton()->isEnabled(); }));
    EXPECT_FALSE(form.errorLabel()->isVisible());
    EXPECT_EQ(store->userName(), QStringLiteral("ana"));
}

} // namespace
