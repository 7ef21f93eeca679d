/*
 * Draws a rounded panel with an avatar, a name, a status line with a coloured dot and one button,
 * and keeps them in step with the session store. The constructor lays the widgets out once;
 * refresh() then sets what depends on the session, first at the end of the constructor and again
 * on each changed signal. The button has a single click handler that reads the store at the time
 * of the click. Its look is chosen separately in refresh(), so the conditions in both places must
 * agree.
 */
#include "gui/shell/dashboard_account_card.h"

#include "core/common/notification_hub.h"
#include "core/session/session_store.h"
#include "gui/design/divider.h"
#include "gui/design/status_dot.h"
#include "gui/design/trovara_avatar_view.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// A name that gets a little smaller before it is shortened.
class FittedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting and draws only text(), so a pixmap set on this label would
    // not appear.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        TrovaraStyle::drawFittedText(p, contentsRect(), int(alignment()), font(), text());
    }
};

// The card's action: a tinted label on a faint wash of its own colour.
class AccountActionButton : public QAbstractButton
{
public:
    explicit AccountActionButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(TrovaraStyle::systemFont(12, QFont::DemiBold));
    }
    // The colour comes as a function and is resolved in paintEvent(), so a repaint after a palette
    // change picks up the new shade.
    void setLook(const QString &text, const QString &icon, PaletteColor color)
    {
        setText(text);
        m_icon = icon;
        m_color = std::move(color);
        // setText() asks for a repaint only when the text differs; this covers a change of icon or
        // colour alone.
        update();
    }
    QSize sizeHint() const override { return {180, fontMetrics().height() + 16}; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter click as soon as they are pressed; other keys keep the base class's
        // handling. click() does nothing on a disabled button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No colour is set before the first setLook(), so systemBlue stands in.
        QColor color = m_color ? m_color(this) : systemBlue(this);
        if (!isEnabled())
            color = withAlpha(color, 0.45);
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 10), withAlpha(color, isDown() ? 0.16 : 0.08));
        if (hasFocus())
            TrovaraStyle::paintFocusRing(p, QRectF(rect()), 10, this);
        const int iconSize = 14;
        // Icon, gap and text are centred as one group, and the text is capped so that 4 px stay
        // free on each side. At width 180 a 100 px text gives a total of 120 and x = 30, with the
        // text starting at 50. A 200 px text is capped at 152, giving a total of 172 and x = 4.
        const int textWidth = std::min(fontMetrics().horizontalAdvance(text()), width() - iconSize - 6 - 8);
        const int total = iconSize + 6 + textWidth;
        const int x = (width() - total) / 2;
        p.drawPixmap(QPointF(x, (height() - iconSize) / 2.0),
                     TrovaraStyle::symbol(m_icon, color, iconSize, devicePixelRatioF()));
        p.setPen(color);
        TrovaraStyle::drawFittedText(p, QRect(x + iconSize + 6, 0, textWidth + 2, height()),
                                     Qt::AlignVCenter | Qt::AlignLeft, font(), text());
    }

private:
    QString m_icon;
    PaletteColor m_color;
};

} // namespace

DashboardAccountCard::DashboardAccountCard(SessionStore *sessionStore, QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(11);

    auto *row = makeRow(10);
    auto *avatarBox = new QWidget(this);
    // The box stays 48 px whichever widget refresh() puts into it, so swapping the avatar does not
    // move the texts beside it.
    avatarBox->setFixedSize(48, 48);
    m_avatarHolder = makeColumn(0, avatarBox);
    row->addWidget(avatarBox, 0, Qt::AlignVCenter);

    auto *texts = makeColumn(2);
    m_name = new FittedLabel(this);
    m_name->setFont(TrovaraStyle::systemFont(14, QFont::DemiBold));
    m_name->setMinimumWidth(0);
    // Ignored keeps the name's own width out of the layout. A long name then takes the room the
    // row has and is fitted while painting, instead of widening the card.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_name);
    auto *statusRow = makeRow(5);
    m_dot = new StatusDot(7, &systemOrange, this);
    m_status = new QLabel(this);
    m_status->setFont(TrovaraStyle::footnote());
    m_status->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1);
    texts->addLayout(statusRow);
    row->addLayout(texts, 1);
    column->addLayout(row);

    column->addWidget(new Divider(0, this));
    m_button = new AccountActionButton(this);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // A refused session is signed in again, not signed out: the account keeps its Canopy and price.
        if (m_sessionStore && m_sessionStore->isLoggedIn() && !m_sessionStore->isSessionRefused()) {
            // The task gets a guarded store pointer and nothing of the card, so it can finish
            // after the card is gone. QCoro starts it at once and lets it run on when the returned
            // object is dropped.
            logoutTask(m_sessionStore);
            return;
        }
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    });
    column->addWidget(m_button);

    if (m_sessionStore)
        connect(m_sessionStore, &SessionStore::changed, this, &DashboardAccountCard::refresh);
    refresh();
}

void DashboardAccountCard::refresh()
{
    const bool loggedIn = m_sessionStore && m_sessionStore->isLoggedIn();
    // The avatar is replaced only when the signed-in state flips. The null test covers the first
    // call: m_avatarShowsSession starts as false, so a card that starts signed out would otherwise
    // get no symbol. A change from one account to another keeps the same widget.
    if (!m_avatar || loggedIn != m_avatarShowsSession) {
        // Deleting null on the first call does nothing. Later, Qt takes the deleted widget out of
        // its layout, so the holder never shows two.
        delete m_avatar;
        if (loggedIn) {
            m_avatar = new TrovaraAvatarView(m_sessionStore, 46);
        } else {
            auto *symbol = new TrovaraSymbolView(QStringLiteral("person.crop.circle"), 42, &secondaryText);
            symbol->setFixedSize(46, 46);
            m_avatar = symbol;
        }
        // Both widgets are created without a parent; adding them to this layout makes the avatar
        // box their parent and owner.
        m_avatarHolder->addWidget(m_avatar, 0, Qt::AlignCenter);
        m_avatarShowsSession = loggedIn;
    }
    const QString name = loggedIn ? m_sessionStore->userName() : QString();
    m_name->setText(loggedIn ? (name.isEmpty() ? QStringLiteral("Lumora Creator") : name)
                             : QStringLiteral("Belum Login Lumora"));
    m_name->setToolTip(m_name->text());
    // Signed out counts as usable here, which leaves refused and offline both false; the lines
    // below then tell that case apart by loggedIn.
    const SessionStore::Standing standing = loggedIn ? m_sessionStore->sessionStanding() : SessionStore::Standing::usable;
    const bool refused = standing == SessionStore::Standing::refused;
    const bool offline = standing == SessionStore::Standing::renewalUnanswered;
    // Orange stands for both offline and signed out, so only the status text separates the two.
    m_dot->setColor(refused              ? PaletteColor(&systemRed)
                    : loggedIn && !offline ? PaletteColor(&systemGreen)
                                           : PaletteColor(&systemOrange));
    m_status->setText(refused    ? QStringLiteral("Sesi Tidak Valid")
                      : offline  ? QStringLiteral("Offline")
                      : loggedIn ? QStringLiteral("Online")
                                 : QStringLiteral("Siap Login"));
    // Valid because the constructor creates m_button as an AccountActionButton; another class
    // there would need a change here.
    auto *button = static_cast<AccountActionButton *>(m_button);
    if (refused)
        button->setLook(QStringLiteral("Login Kembali"), QStringLiteral("person.crop.circle.badge.checkmark"), &systemBlue);
    else if (loggedIn)
        button->setLook(QStringLiteral("Logout Akun Aktif"), QStringLiteral("rectangle.portrait.and.arrow.right"),
                        &systemRed);
    else
        button->setLook(QStringLiteral("Login Akun Lumora"), QStringLiteral("person.crop.circle.badge.checkmark"),
                        &systemBlue);
    // Only the sign-out look is blocked while the store is loading; both sign-in looks stay
    // enabled. loggedIn comes first because it also proves that the store is not null.
    button->setEnabled(!(loggedIn && !refused && m_sessionStore->isLoading()));
}

QCoro::Task<> DashboardAccountCard::logoutTask(QPointer<SessionStore> store)
{
    // The guard is tested once, before the call, and nothing touches the store after the co_await.
    if (store)
        co_await store->logoutActiveAccountAndSwitchToNext();
}

void DashboardAccountCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px line is centred on its path, so the half-pixel inset keeps it whole inside the
    // widget: at width 200 the path runs from 0.5 to 199.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, 16);
    p.fillPath(shape, withAlpha(windowBackground(this), 0.58));
    p.setPen(QPen(quaternary(this), 1));
    p.drawPath(shape);
}

} // namespace trovara
