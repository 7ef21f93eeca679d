/*
 * Builds the settings page as a scrolling column of cards and keeps it in step with the session
 * store. The constructor builds the cards first, because refresh writes to labels and buttons that
 * the builders create; it then connects the store's change signal to refresh and calls it once for
 * the starting state. Account buttons only start work on the store or post a notification, and the
 * result comes back through that signal. The update check and the cache cleanup stand apart from
 * refresh and write their own messages beside their buttons.
 */
#include "gui/settings/settings_view.h"

#include "core/common/endpoints.h"
#include "core/common/notification_hub.h"
#include "core/common/trovara_logger.h"
#include "core/session/session_store.h"
#include "core/update/trovara_update_service.h"
#include "gui/design/divider.h"
#include "gui/design/message_box_room.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_avatar_view.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/design/trovara_activity_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace trovara {

namespace {

// Passes the colour function itself rather than a colour, so the label can work out the colour for
// its own palette.
QWidget *heading(const QString &text, const QString &symbol, QWidget *parent)
{
    return new SymbolLabel(symbol, text, TrovaraStyle::headline(), &TrovaraColors::primaryText, parent);
}

// A note that wraps in a narrow window rather than widening the page.
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

// Installs the layout on `content` and clears its margins, which would otherwise come from the
// widget style and indent the contents. Besides whole cards it serves nested blocks, such as the
// account texts and the list of saved accounts.
QVBoxLayout *cardColumn(QWidget *content, int spacing)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// How the active account's session shows: the badge of the first card, the line of its saved row.
struct SessionLook
{
    QString badge;
    QString row;
    QString symbol;
    // A function, not a fixed colour: it is called with the widget that will show it, as
    // makeAccountRow does for the active line.
    PaletteColor color;
};

// Keeps the badge and the saved row in agreement, since both take their words, symbol and colour
// from here. A usable session leaves the switch and gets the green look at the end; refused gives
// red and an unanswered renewal gives orange.
SessionLook sessionLook(SessionStore::Standing standing)
{
    switch (standing) {
    case SessionStore::Standing::refused:
        return {QStringLiteral("Sesi tidak valid — login kembali"), QStringLiteral("Sedang aktif • sesi tidak valid"),
                QStringLiteral("exclamationmark.triangle"), &TrovaraColors::systemRed};
    case SessionStore::Standing::renewalUnanswered:
        return {QStringLiteral("Offline — Trovara mencoba lagi"), QStringLiteral("Sedang aktif • offline, mencoba lagi"),
                QStringLiteral("arrow.triangle.2.circlepath"), &TrovaraColors::systemOrange};
    case SessionStore::Standing::usable:
        break;
    }
    return {QStringLiteral("Aktif"), QStringLiteral("Sedang aktif"), QStringLiteral("checkmark.circle.fill"),
            &TrovaraColors::systemGreen};
}

} // namespace

// A null update service is replaced by the shared one, while a null session store stays null;
// refresh then shows the logged-out state and the account actions do nothing.
SettingsView::SettingsView(SessionStore *sessionStore, TrovaraUpdateService *updateService, QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
    , m_updateService(updateService ? updateService : &TrovaraUpdateService::shared())
{
    // Created without a parent because the scroll area takes ownership in setWidget below.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addWidget(new TrovaraPageTitle(QStringLiteral("Pengaturan"),
                                           QStringLiteral("Kelola koneksi Lumora dan preferensi aplikasi Trovara."),
                                           QStringLiteral("gearshape.fill")));
    column->addWidget(buildActiveAccountCard());
    column->addWidget(buildSavedAccountsCard());
    column->addWidget(buildApplicationCard());
    column->addWidget(buildStorageCard());
    column->addWidget(buildSessionCard());
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Cards wrap to the window; should one still be wider, it scrolls rather than being cut.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which switches on background filling for the widget it receives;
    // otherwise the page would paint over the background behind the scroll area.
    page->setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(scroll));

    if (m_sessionStore)
        connect(m_sessionStore, &SessionStore::changed, this, &SettingsView::refresh);
    // The signal reports only later changes, so this first call fills the labels that the builders
    // left empty.
    refresh();
}

// Reads the version from the bundle and falls back to the fixed text when the bundle gives none.
// The version row and the message after an update check both use it, so they show the same number.
QString SettingsView::appVersion()
{
    const QString version = Endpoints::bundleValue(QStringLiteral("CFBundleShortVersionString"));
    return version.isEmpty() ? QStringLiteral("31.6") : version;
}

// ------------------------------------------------------------------ cards

QWidget *SettingsView::buildActiveAccountCard()
{
    auto *content = new QWidget;
    auto *column = cardColumn(content, 14);
    column->addWidget(heading(QStringLiteral("Akun Lumora Aktif"), QStringLiteral("person.crop.circle.badge.checkmark"), content));

    auto *account = new QHBoxLayout;
    account->setSpacing(14);
    account->addWidget(new TrovaraAvatarView(m_sessionStore, 56, content), 0, Qt::AlignVCenter);
    auto *texts = new QWidget(content);
    auto *lines = cardColumn(texts, 4);
    // The name and email lines start empty, and refresh fills them with the account's data or with
    // a placeholder.
    m_nameLine = makeTrovaraLabel(QString(), TrovaraStyle::headline(), texts);
    m_emailLine = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), texts, true);
    // This look is only a start: refresh replaces the text, symbol and colour according to the
    // session's standing, and hides the badge when nobody is logged in.
    m_activeBadge = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Aktif"),
                                    TrovaraStyle::systemFont(12, QFont::DemiBold), &TrovaraColors::systemGreen, texts);
    lines->addWidget(m_nameLine);
    lines->addWidget(m_emailLine);
    lines->addWidget(m_activeBadge);
    account->addWidget(texts, 0, Qt::AlignVCenter);
    account->addStretch(1);
    column->addLayout(account);

    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Akun yang tersimpan hanya berlaku pada komputer ini. Maksimal 3 akun Lumora."), TrovaraStyle::footnote(),
        content, true)));

    m_addButton = new TrovaraButton(QStringLiteral("Tambah Akun"), QStringLiteral("person.badge.plus"),
                                    TrovaraButton::Kind::Prominent, content);
    // Text and enabled state of this button belong to refresh, which changes both once the account
    // limit is reached.
    connect(m_addButton, &QAbstractButton::clicked, this, &SettingsView::addAccount);
    column->addWidget(m_addButton, 0, Qt::AlignLeft);
    return new TrovaraSectionCard(content);
}

QWidget *SettingsView::buildSavedAccountsCard()
{
    auto *content = new QWidget;
    auto *column = cardColumn(content, 12);
    column->addWidget(heading(QStringLiteral("Akun Lumora Tersimpan"), QStringLiteral("arrow.left.arrow.right"), content));

    // The rows get a widget and layout of their own, so rebuildAccountList can empty that layout
    // completely without touching the heading, the progress row or the error line.
    auto *list = new QWidget(content);
    m_accountList = cardColumn(list, 0);
    column->addWidget(list);

    m_progressRow = new QWidget(content);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto *spinner = new TrovaraActivityIndicator(m_progressRow);
    // The animation is started once here; refresh shows or hides the whole row around it while the
    // store is loading.
    spinner->startAnimation();
    progress->addWidget(spinner, 0, Qt::AlignVCenter);
    progress->addWidget(makeTrovaraLabel(QStringLiteral("Mengaktifkan akun Lumora…"), TrovaraStyle::footnote(), m_progressRow, true));
    progress->addStretch(1);
    column->addWidget(m_progressRow);

    // Shares the card with the list because it carries the store's error message; refresh hides it
    // when that message is empty, so it leaves no gap.
    m_errorLine = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content);
    m_errorLine->setWordWrap(true);
    setLabelColor(m_errorLine, TrovaraColors::systemRed(m_errorLine));
    column->addWidget(m_errorLine);
    return new TrovaraSectionCard(content);
}

QWidget *SettingsView::buildApplicationCard()
{
    auto *content = new QWidget;
    auto *column = cardColumn(content, 12);
    column->addWidget(heading(QStringLiteral("Informasi Aplikasi"), QStringLiteral("info.circle.fill"), content));

    // One information row: a blue symbol, the title, and the value at the trailing edge.
    const auto settingsRow = [content](const QString &title, const QString &value, const QString &icon) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *symbol = new TrovaraSymbolView(icon, 18, &TrovaraColors::systemBlue, content);
        // A fixed width for symbols of differing shapes makes the titles of all rows start at the
        // same position.
        symbol->setFixedSize(28, 22);
        row->addWidget(symbol);
        row->addWidget(makeTrovaraLabel(title, TrovaraStyle::systemFont(14, QFont::DemiBold), content));
        row->addStretch(1);
        auto *valueLabel = makeTrovaraLabel(value, TrovaraStyle::footnote(), content, true);
        row->addWidget(valueLabel);
        // Returns the row for the caller to add, together with the value label for a caller that
        // wants to keep it; the name row below uses only the first.
        return std::pair{row, valueLabel};
    };
    column->addLayout(settingsRow(QStringLiteral("Nama App"), QStringLiteral("Trovara by QJ"), QStringLiteral("app.badge")).first);
    column->addWidget(new Divider(0, content));
    auto [versionRow, versionValue] = settingsRow(QStringLiteral("Versi App"), appVersion(), QStringLiteral("number.circle"));
    m_versionValue = versionValue;
    column->addLayout(versionRow);

    auto *update = new QHBoxLayout;
    update->setSpacing(12);
    m_updateButton = new TrovaraButton(QStringLiteral("Cek Pembaruan"), QStringLiteral("arrow.down.circle"),
                                       TrovaraButton::Kind::Prominent, content);
    connect(m_updateButton, &QAbstractButton::clicked, this, &SettingsView::checkForUpdates);
    m_updateMessage = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content, true));
    // Hidden until the first check starts; after that it stays visible and only its text changes.
    m_updateMessage->hide();
    update->addWidget(m_updateButton);
    update->addWidget(m_updateMessage);
    update->addStretch(1);
    column->addLayout(update);
    return new TrovaraSectionCard(content);
}

QWidget *SettingsView::buildStorageCard()
{
    auto *content = new QWidget;
    auto *column = cardColumn(content, 12);
    column->addWidget(heading(QStringLiteral("Penyimpanan Perangkat"), QStringLiteral("internaldrive"), content));
    auto *note = makeTrovaraLabel(QStringLiteral("Trovara tidak menyimpan log diagnostik di disk. \"Hapus Cache\" mengosongkan cache "
                                          "jaringan sementara dan file log lama tanpa menghapus token login, antrean upload, "
                                          "atau pengaturan."),
                           TrovaraStyle::footnote(), content, true);
    note->setWordWrap(true);
    column->addWidget(note);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_cleanupButton = new TrovaraButton(QStringLiteral("Hapus Cache"), QStringLiteral("trash"),
                                        TrovaraButton::Kind::Bordered, content);
    connect(m_cleanupButton, &QAbstractButton::clicked, this, &SettingsView::clearCache);
    m_cleanupMessage = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content, true));
    // Hidden until clearCache has something to report, so the button stands alone at first.
    m_cleanupMessage->hide();
    row->addWidget(m_cleanupButton);
    row->addWidget(m_cleanupMessage);
    row->addStretch(1);
    column->addLayout(row);
    return new TrovaraSectionCard(content);
}

QWidget *SettingsView::buildSessionCard()
{
    auto *content = new QWidget;
    auto *column = cardColumn(content, 12);
    column->addWidget(heading(QStringLiteral("Session"), QStringLiteral("lock.shield"), content));
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Logout akan menghapus sesi akun Lumora dari Trovara dan menampilkan kembali halaman Login."),
        TrovaraStyle::footnote(), content, true)));
    m_logoutButton = new TrovaraButton(QStringLiteral("Logout"), QStringLiteral("rectangle.portrait.and.arrow.right"),
                                       TrovaraButton::Kind::Prominent, content);
    m_logoutButton->setTint(TrovaraColors::systemRed(m_logoutButton));
    m_logoutButton->setFillsWidth(true);
    // The click only opens the confirmation; the session ends in logout, after the user has agreed
    // there.
    connect(m_logoutButton, &QAbstractButton::clicked, this, &SettingsView::confirmLogout);
    column->addWidget(m_logoutButton);
    return new TrovaraSectionCard(content);
}

// ------------------------------------------------------------------ state

void SettingsView::refresh()
{
    SessionStore *store = m_sessionStore;
    // A null store counts as logged out and not loading, so the rest of the method can run without
    // one. Name, email and standing are read only when loggedIn is true, which implies that the
    // store exists.
    const bool loggedIn = store && store->isLoggedIn();
    const bool loading = store && store->isLoading();
    if (loggedIn) {
        const QString name = store->userName();
        const QString email = store->userEmail();
        // An account may lack a name or an email, and each gap gets its own placeholder rather
        // than an empty line.
        m_nameLine->setText(name.isEmpty() ? QStringLiteral("Username belum tersedia") : name);
        m_emailLine->setText(email.isEmpty() ? QStringLiteral("Email belum tersedia") : email);
    } else {
        m_nameLine->setText(QStringLiteral("Belum login"));
        m_emailLine->setText(QStringLiteral("Login ke Lumora untuk mengaktifkan akun"));
    }
    m_activeBadge->setVisible(loggedIn);
    // A session Lumora refused is not active: the account waits for its sign-in. One whose renewal
    // got no answer waits for the connection.
    const SessionLook look = sessionLook(loggedIn ? store->sessionStanding() : SessionStore::Standing::usable);
    // The cast holds because buildActiveAccountCard assigns a SymbolLabel to this member; a badge
    // of another type there would make these calls invalid.
    auto *badge = static_cast<SymbolLabel *>(m_activeBadge);
    badge->setText(look.badge);
    badge->setSymbol(look.symbol);
    badge->setColor(look.color);

    const bool atLimit = store && store->hasReachedLumoraAccountLimit();
    m_addButton->setText(atLimit ? QStringLiteral("Maksimal 3 Akun") : QStringLiteral("Tambah Akun"));
    // Loading and the limit each disable the button, but only the limit changes its words: while
    // loading with room left it still reads "Tambah Akun", and at the limit it reads "Maksimal 3
    // Akun".
    m_addButton->setEnabled(!loading && !atLimit);
    // The two texts differ in length, so the layout is asked to measure the button again.
    m_addButton->updateGeometry();

    // The rows are made anew on every refresh, since their buttons and active mark depend on the
    // loading flag, the current account and its standing.
    rebuildAccountList();
    m_progressRow->setVisible(loading);
    // A missing store, no error and an empty error all end as an empty string, which hides the
    // line.
    const QString error = store ? store->errorMessage().value_or(QString()) : QString();
    m_errorLine->setText(error);
    m_errorLine->setVisible(!error.isEmpty());

    m_logoutButton->setEnabled(loggedIn);
}

// Replaces the whole list instead of updating it in place. Pointers taken from m_rows, and
// m_emptyList, are therefore valid only until the next refresh.
void SettingsView::rebuildAccountList()
{
    // takeAt hands over the layout item, and deleting an item does not delete its widget, so both
    // are deleted. Dividers go the same way as rows, and the loop ends when takeAt returns null
    // for an empty layout.
    while (QLayoutItem *item = m_accountList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The records, divider count and empty-list pointer describe widgets that have just been
    // deleted, so they are reset before the early return below can be taken.
    m_rows.clear();
    m_dividers = 0;
    m_emptyList = nullptr;

    SessionStore *store = m_sessionStore;
    // A null store gives an empty list and leaves through the branch below, which is why the code
    // after it uses `store` without a check.
    const QList<SavedLumoraLogin> saved = store ? store->savedAccounts() : QList<SavedLumoraLogin>();
    QWidget *list = m_accountList->parentWidget();
    if (saved.isEmpty()) {
        m_emptyList = makeTrovaraLabel(QStringLiteral("Belum ada akun tersimpan. Login Lumora untuk menambahkan akun pertama."),
                                TrovaraStyle::footnote(), list, true);
        m_emptyList->setWordWrap(true);
        m_accountList->addWidget(m_emptyList);
        return;
    }
    const std::optional<LumoraAccount> current = store->currentAccount();
    const bool loading = store->isLoading();
    for (qsizetype i = 0; i < saved.size(); ++i) {
        // Accounts are matched by id, not by name or email; with no current account, no row is
        // active.
        const bool active = current && current->id == saved[i].id;
        AccountRow row = makeAccountRow(saved[i], active, loading);
        m_accountList->addWidget(row.row);
        m_rows.append(row);
        // A divider follows each row except the last, so three accounts get two dividers and a
        // single account gets none.
        if (i + 1 < saved.size()) {
            m_accountList->addWidget(new Divider(0, list));
            ++m_dividers;
        }
    }
}

// Builds the widgets of one saved account and returns them with its login and active flag; the
// caller adds the row to the list. The email and active-line fields are assigned only when those
// lines are created.
SettingsView::AccountRow SettingsView::makeAccountRow(const SavedLumoraLogin &login, bool active, bool loading)
{
    // Only the active account has a live standing to show. Other rows ask for the usable look
    // merely to have a value, and do not use it.
    const SessionLook activeLook =
        sessionLook(active && m_sessionStore ? m_sessionStore->sessionStanding() : SessionStore::Standing::usable);
    AccountRow row;
    row.login = login;
    row.active = active;
    row.row = new QWidget(m_accountList->parentWidget());
    auto *layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(10);

    row.symbol = active ? new TrovaraSymbolView(activeLook.symbol, 20, activeLook.color, row.row)
                        : new TrovaraSymbolView(QStringLiteral("person.crop.circle"), 20, &TrovaraColors::secondaryText, row.row);
    row.symbol->setFixedSize(24, 24);
    layout->addWidget(row.symbol, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title falls back from username to email to a fixed text. A login with only an email
    // shows it as the title and again on the line below; one with neither shows "Akun Lumora" and
    // no email line.
    const QString title = !login.username.isEmpty() ? login.username
                          : !login.email.isEmpty()  ? login.email
                                                    : QStringLiteral("Akun Lumora");
    row.name = makeTrovaraLabel(title, TrovaraStyle::systemFont(14, QFont::DemiBold), row.row);
    texts->addWidget(row.name);
    if (!login.email.isEmpty()) {
        row.email = makeTrovaraLabel(login.email, TrovaraStyle::caption(), row.row, true);
        texts->addWidget(row.email);
    }
    if (active) {
        row.activeLabel = makeTrovaraLabel(activeLook.row, TrovaraStyle::systemFont(11, QFont::DemiBold), row.row);
        // Calls the colour function with the label just made, so the colour is worked out for that
        // widget.
        setLabelColor(row.activeLabel, activeLook.color(row.activeLabel));
        texts->addWidget(row.activeLabel);
    }
    layout->addLayout(texts);
    layout->addSpacing(8);
    layout->addStretch(1);

    row.switchButton = new TrovaraButton(QStringLiteral("Pindah"), QStringLiteral("arrow.left.arrow.right"),
                                         TrovaraButton::Kind::Bordered, row.row);
    // Switching to the account already in use would be pointless, so the active row disables this
    // button, while its remove button stays available. Loading disables both on every row.
    row.switchButton->setEnabled(!loading && !active);
    row.removeButton = new TrovaraButton(QString(), QStringLiteral("trash"), TrovaraButton::Kind::Bordered, row.row);
    row.removeButton->setDestructive(true);
    // The button has a symbol but no text, so the tooltip and the accessible name are what tell a
    // user or a screen reader its purpose.
    row.removeButton->setToolTip(QStringLiteral("Hapus akun tersimpan"));
    row.removeButton->setAccessibleName(QStringLiteral("Hapus akun tersimpan"));
    row.removeButton->setEnabled(!loading);
    layout->addWidget(row.switchButton, 0, Qt::AlignVCenter);
    layout->addWidget(row.removeButton, 0, Qt::AlignVCenter);

    // The store's flags and messages report the outcome; the screen only starts the work.
    connect(row.switchButton, &QAbstractButton::clicked, this, [this, login] {
        // The lambda holds its own copy of `login`, because the list that the parameter refers to
        // is gone by the time of a click.
        if (m_sessionStore)
            m_sessionStore->switchToSavedAccount(login);
    });
    connect(row.removeButton, &QAbstractButton::clicked, this, [this, login] {
        if (m_sessionStore)
            m_sessionStore->removeSavedAccount(login);
    });
    return row;
}

// ------------------------------------------------------------------ actions

void SettingsView::addAccount()
{
    // Only announces the wish to add an account; this view opens no login itself.
    NotificationHub::shared().post(Notifications::addAccount);
}

// Changes the flag and the button together, so the guard in checkForUpdates and what the user sees
// cannot disagree.
void SettingsView::setCheckingUpdate(bool checking)
{
    m_isCheckingUpdate = checking;
    m_updateButton->setText(checking ? QStringLiteral("Memeriksa…") : QStringLiteral("Cek Pembaruan"));
    m_updateButton->setSymbol(checking ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("arrow.down.circle"));
    m_updateButton->setEnabled(!checking);
}

void SettingsView::checkForUpdates()
{
    // The flag keeps a second check from starting while one is running, even if the call does not
    // come from the button.
    if (m_isCheckingUpdate || !m_updateService)
        return;
    // The busy state must be set before updateCheck is called, since the coroutine starts running
    // at once; set afterwards, it could overwrite the result of a check that finished without
    // waiting.
    setCheckingUpdate(true);
    m_updateMessage->setText(QStringLiteral("Memeriksa versi aplikasi…"));
    m_updateMessage->show();
    // The returned task is dropped on purpose: the coroutine carries on by itself and reports
    // through the message line.
    updateCheck(this, m_updateService);
}

// Works through guarded pointers passed by value, which live in the coroutine's frame, because the
// view or the service may be deleted during the await. It must therefore reach the view's members
// through `self` and test it first.
QCoro::Task<> SettingsView::updateCheck(QPointer<SettingsView> self, QPointer<TrovaraUpdateService> service)
{
    co_await service->checkForUpdates();
    if (!service)
        co_return;
    const std::optional<TrovaraUpdateInfo> info = service->updateInfo();
    const std::optional<QString> lastError = service->lastError();
    if (self) {
        self->setCheckingUpdate(false);
        // Found update information comes before an error, so a new version is announced even if
        // lastError is also set. An empty error text counts as no error and leads to the
        // up-to-date message.
        if (info)
            self->m_updateMessage->setText(QStringLiteral("Versi baru ") + info->latestVersion + QStringLiteral(" tersedia."));
        else if (lastError && !lastError->isEmpty())
            self->m_updateMessage->setText(QStringLiteral("Pembaruan tidak dapat diperiksa saat ini."));
        else
            self->m_updateMessage->setText(QStringLiteral("Trovara sudah menggunakan versi terbaru (") + appVersion()
                                           + QStringLiteral(")."));
    }
    // Posted even when the screen has been left meanwhile.
    if (info)
        NotificationHub::shared().post(Notifications::presentUpdate);
}

void SettingsView::clearCache()
{
    // Runs to its end before the message is set, so the text never appears while the clearing is
    // still going on.
    TrovaraLogger::shared().clear();
    m_cleanupMessage->setText(QStringLiteral("Cache sementara dan log lama telah dibersihkan."));
    m_cleanupMessage->show();
}

void SettingsView::confirmLogout()
{
    // Allows one confirmation at a time, so repeated requests do not stack boxes.
    if (m_logoutConfirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Logout Lumora?"));
    box->setText(QStringLiteral("Logout Lumora?"));
    box->setInformativeText(QStringLiteral("Sesi akun Lumora saat ini akan dihapus dari Trovara."));
    box->setIcon(QMessageBox::NoIcon);
    QPushButton *logout = box->addButton(QStringLiteral("Logout"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Batal"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    // open returns at once, so the box is created on the heap and deletes itself when closed,
    // rather than living in this method.
    box->setAttribute(Qt::WA_DeleteOnClose);
    makeRoomForTitle(*box);
    // The answer arrives after this method has returned. The clicked button is compared by
    // pointer, so choosing "Batal" simply closes the box and leaves the session alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, logout](QAbstractButton *clicked) {
        if (clicked == logout)
            this->logout();
    });
    m_logoutConfirmation = box;
    box->open();
}

void SettingsView::logout()
{
    if (!m_sessionStore)
        return;
    // The store is told to log out before the login page is requested, so the page is not asked
    // for ahead of that call.
    m_sessionStore->logout();
    NotificationHub::shared().post(Notifications::openLogin);
}

} // namespace trovara
