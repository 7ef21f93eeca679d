/*
 * Shows whether a Google account is connected and lets the user log in, retry, cancel or log out.
 * Two builders create the account card and the login popup once, with both the connected and the
 * signed-out widgets in place. `refreshAccount` then picks what is visible and enabled from
 * `m_state`, for card and popup together. Clicks go to the service or the popup setter and leave
 * the labels alone, so a new account state appears only when a new snapshot is drawn.
 */
#include "gui/drive/google_drive_view.h"

#include "core/drive/google_drive_service.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/drive/google_drive_view_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;
using SymbolColor = TrovaraSymbolView::ColorFunction;

// Creates the connected row as well as the sign-in text and button. `refreshAccount` shows one or
// the other, so no widget is created or deleted when the account changes.
QWidget *GoogleDriveView::buildAccountCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SymbolLabel(QStringLiteral("person.crop.circle.badge.checkmark"),
                                      QStringLiteral("Akun Google Drive"), TrovaraStyle::headline()));

    // One container for symbol, texts and logout button, so the connected half hides as a unit.
    m_connectedRow = new QWidget(card);
    auto *row = makeRow(12);
    m_connectedRow->setLayout(row);
    row->addWidget(new TrovaraSymbolView(QStringLiteral("checkmark.circle.fill"), 28, &systemGreen), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_accountTitle = makeTrovaraLabel(QStringLiteral("Google Drive terhubung"),
                                      TrovaraStyle::systemFont(13, QFont::DemiBold), m_connectedRow);
    m_accountEmail = makeTrovaraLabel(QString(), TrovaraStyle::subheadline(), m_connectedRow, true);
    m_accountEmail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_accountTitle);
    texts->addWidget(m_accountEmail);
    // The stretch gives spare width to the texts and keeps the logout button at the trailing edge.
    row->addLayout(texts, 1);
    m_logoutButton = new TrovaraButton(QStringLiteral("Logout"), QStringLiteral("rectangle.portrait.and.arrow.right"));
    m_logoutButton->setDestructive(true);
    row->addWidget(m_logoutButton, 0, Qt::AlignVCenter);
    column->addWidget(m_connectedRow);

    m_signInText = wrapping(makeTrovaraLabel(
        QStringLiteral("Pilih akun Google pada halaman resmi Google, setujui izin Google Drive, lalu Trovara kembali "
                       "otomatis. Konfigurasi aplikasi sudah disiapkan oleh admin Trovara."),
        TrovaraStyle::subheadline(), card, true));
    column->addWidget(m_signInText);
    m_loginButton = new TrovaraButton(QStringLiteral("Login dengan Google"), QStringLiteral("person.crop.circle.fill"),
                                      TrovaraButton::Kind::Prominent);
    m_loginButton->setControlSize(TrovaraButton::Size::Large);
    m_loginButton->setFillsWidth(true);
    column->addWidget(m_loginButton);

    m_accountStatus = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), card));
    m_accountStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_accountStatus);

    QObject::connect(m_logoutButton, &QAbstractButton::clicked, this, [this] {
        if (m_drive)
            m_drive->disconnect();
    });
    QObject::connect(m_loginButton, &QAbstractButton::clicked, this, [this] {
        if (!m_drive)
            return;
        // Tested before the popup opens, because a login cannot start without the OAuth
        // configuration. The user gets a message in the status line instead of a popup that leads
        // nowhere.
        if (!m_drive->isOAuthConfigured()) {
            setStatus(QStringLiteral("Google Drive belum dikonfigurasi oleh admin Trovara. Silakan hubungi admin aplikasi."));
            return;
        }
        setShowGoogleLoginPopup(true);
    });
    return card;
}

// Built once, with the progress row and the error label both present. `refreshAccount` never shows
// the two together.
QWidget *GoogleDriveView::buildLoginPopup()
{
    auto *popup = new QWidget;
    // A plain child widget does not paint its own background by default; this makes the popup fill
    // itself with its palette's window colour.
    popup->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);

    auto *header = makeRow(10);
    header->addWidget(new TrovaraSymbolView(QStringLiteral("externaldrive.fill.badge.icloud"), 26, &systemBlue), 0,
                      Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Hubungkan Google Drive"), TrovaraStyle::systemFont(15, QFont::Bold),
                                       popup));
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Login aman dengan akun Google Anda"), TrovaraStyle::subheadline(),
                                       popup, true));
    header->addLayout(titles, 1);
    column->addLayout(header);

    m_popupSymbol = new TrovaraSymbolView(QStringLiteral("person.crop.circle.badge.checkmark"), 46, &systemBlue);
    // A fixed box keeps the text below in place when the symbol changes from the person to the
    // check mark.
    m_popupSymbol->setFixedSize(52, 52);
    column->addWidget(m_popupSymbol, 0, Qt::AlignHCenter);
    m_popupText = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::subheadline(), popup, true));
    m_popupText->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_popupText);

    m_popupProgressRow = new QWidget(popup);
    auto *progressRow = makeRow(8);
    m_popupProgressRow->setLayout(progressRow);
    progressRow->addStretch(1);
    progressRow->addWidget(new TrovaraActivityIndicator(m_popupProgressRow), 0, Qt::AlignVCenter);
    m_popupProgress = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_popupProgressRow, true));
    // Caps the message at three lines plus 2 pixels: with a line spacing of 14 the limit is 44. A
    // long status text then cannot push the buttons down.
    m_popupProgress->setMaximumHeight(QFontMetrics(TrovaraStyle::footnote()).lineSpacing() * 3 + 2);
    progressRow->addWidget(m_popupProgress, 0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    column->addWidget(m_popupProgressRow);
    m_popupError = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), popup));
    m_popupError->setAlignment(Qt::AlignHCenter);
    m_popupError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_popupError);
    // Takes up the height left over when the progress row or error label is hidden, so the buttons
    // stay at the bottom.
    column->addStretch(1);

    auto *buttons = makeRow(10);
    m_popupCancel = new TrovaraButton(QStringLiteral("Batal"));
    m_popupRetry = new TrovaraButton(QStringLiteral("Coba Login Lagi"), QStringLiteral("arrow.clockwise"),
                                     TrovaraButton::Kind::Prominent);
    buttons->addWidget(m_popupCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_popupRetry);
    column->addLayout(buttons);

    // The login is cancelled before the popup closes. The popup closes even when the service no
    // longer exists.
    QObject::connect(m_popupCancel, &QAbstractButton::clicked, this, [this] {
        if (m_drive)
            m_drive->cancelLogin();
        setShowGoogleLoginPopup(false);
    });
    QObject::connect(m_popupRetry, &QAbstractButton::clicked, this, [this] {
        if (!m_drive)
            return;
        // The popup may have stayed open for a while, so the configuration is tested again at each
        // retry.
        if (!m_drive->isOAuthConfigured()) {
            setStatus(QStringLiteral("Konfigurasi Google Drive belum disiapkan admin Trovara."));
            return;
        }
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        connectTask(m_drive);
    });
    return popup;
}

// Redraws the card and the popup from the same snapshot, even when the popup is hidden, so it is
// already current when it opens.
void GoogleDriveView::refreshAccount()
{
    const GoogleDriveScreenState &s = m_state;
    m_connectedRow->setVisible(s.isConnected);
    // A connected account may come without an address; a general text then fills the line.
    m_accountEmail->setText(s.accountEmail.isEmpty() ? QStringLiteral("Akun Google aktif") : s.accountEmail);
    m_signInText->setVisible(!s.isConnected);
    m_loginButton->setVisible(!s.isConnected);
    m_loginButton->setText(s.isBusy ? QStringLiteral("Menghubungkan…") : QStringLiteral("Login dengan Google"));
    m_loginButton->setSymbol(s.isBusy ? QStringLiteral("hourglass") : QStringLiteral("person.crop.circle.fill"));
    m_loginButton->setEnabled(GoogleDriveControlRules::loginEnabled(s));
    m_accountStatus->setText(s.statusMessage);
    m_accountStatus->setVisible(!s.statusMessage.isEmpty());
    // The same message is drawn in the secondary text colour when connected and in orange when
    // not, since without a connection it usually asks for attention.
    setLabelColor(m_accountStatus, s.isConnected ? secondaryText(this) : systemOrange(this));

    m_popupSymbol->setName(s.isConnected ? QStringLiteral("checkmark.circle.fill")
                                         : QStringLiteral("person.crop.circle.badge.checkmark"));
    m_popupSymbol->setColor(s.isConnected ? SymbolColor(&systemGreen) : SymbolColor(&systemBlue));
    m_popupText->setText(s.isConnected
                             ? QStringLiteral("Akun Google sudah terhubung.")
                             : QStringLiteral("Pilih akun Google dan setujui izin Google Drive pada halaman resmi Google. "
                                              "Trovara tidak pernah meminta password Gmail; setelah persetujuan, browser "
                                              "mengembalikan Anda ke Trovara secara otomatis."));
    // Either flag counts as progress, so the row stays visible while authentication runs even if
    // the service is not marked busy.
    const bool inProgress = s.isAuthenticating || s.isBusy;
    m_popupProgressRow->setVisible(inProgress);
    m_popupProgress->setText(s.statusMessage.isEmpty() ? QStringLiteral("Menunggu login Google…") : s.statusMessage);
    // One status text serves two labels. While `isBusy` is true, "X" appears in the progress row;
    // once both flags are false and no account is connected, "X" moves to the error label. With a
    // connected account, or an empty text, the error label is hidden and emptied.
    const bool showsError = !inProgress && !s.statusMessage.isEmpty() && !s.isConnected;
    m_popupError->setVisible(showsError);
    m_popupError->setText(showsError ? s.statusMessage : QString());
    setLabelColor(m_popupError, systemOrange(this));
    m_popupRetry->setText(s.isBusy ? QStringLiteral("Menunggu login…") : QStringLiteral("Coba Login Lagi"));
    m_popupRetry->setEnabled(GoogleDriveControlRules::popupRetryEnabled(s));
}

} // namespace trovara
