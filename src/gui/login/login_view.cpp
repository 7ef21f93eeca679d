/*
 * Lays out a fixed-width sign-in card and turns a button click or the Return key into a
 * notification. No credentials pass through this code: it only posts the request, and whoever
 * listens on the hub carries it out. The constructor builds the widgets from the inside out, then
 * sets the name colours once; later palette changes run the same colouring step again.
 */
#include "gui/login/login_view.h"

#include "core/common/notification_hub.h"
#include "gui/design/appearance_settings.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"

#include <QEvent>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace trovara {

LoginView::LoginView(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The name block sits 14 higher than its place in the stack, tucked under the mark.
    const int nameLift = 14;
    const QImage mark = TrovaraStyle::namedImage(QStringLiteral("TrovaraMark"), 90, devicePixelRatioF());
    // Without the asset m_mark stays null and takes no space, and the spacing below the names
    // tests that pointer to drop the lift as well.
    if (!mark.isNull()) {
        m_mark = new QLabel(content);
        m_mark->setPixmap(QPixmap::fromImage(mark));
        m_mark->setFixedSize(120, 90);
        m_mark->setAlignment(Qt::AlignCenter);
        m_mark->setAccessibleName(QStringLiteral("Trovara"));
        stack->addWidget(m_mark, 0, Qt::AlignHCenter);
        // Leaves 22 - 14 = 8 above the names; the 14 taken here is given back beneath them.
        stack->addSpacing(22 - nameLift);
    }

    auto *nameBlock = new QWidget(content);
    auto *names = new QVBoxLayout(nameBlock);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    m_name = new QLabel(QStringLiteral("Trovara"), nameBlock);
    // Set before the fixed height below, which is measured from the label's current font.
    m_name->setFont(TrovaraStyle::systemFont(27, QFont::Bold));
    // Bottom alignment here and top alignment on the subtitle press the two lines against their
    // shared edge, so spare height falls outside the pair.
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // The two lines overlap by 3, as tight as the design has them.
    m_name->setFixedHeight(QFontMetrics(m_name->font()).height() - 3);
    m_subtitle = new QLabel(QStringLiteral("Uploader"), nameBlock);
    m_subtitle->setFont(TrovaraStyle::systemFont(22, QFont::Medium));
    m_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    names->addWidget(m_name);
    names->addWidget(m_subtitle);
    stack->addWidget(nameBlock);
    // With a mark this is 22 + 14 = 36, and 8 + 36 = 44 equals two plain gaps of 22, so the lift
    // moves the names but not the button. Without a mark it is plain 22.
    stack->addSpacing(22 + (m_mark ? nameLift : 0));

    m_button = new TrovaraButton(QStringLiteral("Login Lumora"), QStringLiteral("person.crop.circle.badge.checkmark"),
                                 TrovaraButton::Kind::Prominent, content);
    m_button->setControlSize(TrovaraButton::Size::Large);
    m_button->setFont(TrovaraStyle::systemFont(17, QFont::DemiBold));
    m_button->setFixedHeight(54);
    m_button->setFixedWidth(430);
    connect(m_button, &QAbstractButton::clicked, this, &LoginView::startWebLogin);
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    stack->addSpacing(22);

    m_note = new QLabel(QStringLiteral("Login menggunakan halaman resmi Lumora. Password dan Authenticator diproses oleh "
                                       "Lumora; Trovara tidak menyimpan password atau kode TOTP."),
                        content);
    m_note->setFont(TrovaraStyle::footnote());
    // Taken from a palette role, so the note follows palette changes without a line in
    // applyNightMode().
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setWordWrap(true);
    // The card leaves more room than the note may take.
    m_note->setFixedWidth(560);
    stack->addWidget(m_note, 0, Qt::AlignHCenter);

    m_card = new TrovaraSectionCard(content, 42, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    // The card must exist first, since its shadow margins widen the view. With margins of 20 on
    // each side the view would be 760 wide, leaving 720 for the card.
    setFixedWidth(720 + m_card->shadowMargins().left() + m_card->shadowMargins().right());

    // Qt reports the main Return key and the keypad Enter as different keys, so each needs its own
    // shortcut. Going through click() keeps one path to startWebLogin() and does nothing while the
    // button is disabled.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_button, &QAbstractButton::click);
    }
    // Runs last because it colours both name labels, which must exist by then.
    applyNightMode();
}

void LoginView::startWebLogin()
{
    NotificationHub::shared().post(Notifications::startWebLogin, {},
                                   QVariantMap{{QStringLiteral("identifier"), QString()}});
}

void LoginView::changeEvent(QEvent *event)
{
    // The main window turns night mode on and off through the palette.
    if (event->type() == QEvent::PaletteChange)
        applyNightMode();
    // Passed on for every event type, so QWidget still does its own handling of palette and other
    // changes.
    QWidget::changeEvent(event);
}

void LoginView::applyNightMode()
{
    // Read afresh on each call, so no copy of the setting can go stale here.
    const bool night = AppearanceSettings::nightMode.value();
    const QColor primary = night ? QColor(Qt::white) : TrovaraColors::primaryText(this);
    const QColor secondary = night ? QColor(Qt::white) : TrovaraColors::secondaryText(this);
    setLabelColor(m_name, primary);
    setLabelColor(m_subtitle, secondary);
}

} // namespace trovara
