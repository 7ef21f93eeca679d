/*
 * Drives the main dashboard window through its sidebar, account card and notification posts, and
 * checks what it shows in reply. A test first prepares the stored session and settings, then
 * builds the session store, then a view on top of it; that order matters, because the view holds
 * plain pointers to the stores. Posts on the shared notification hub and changes in the stores
 * reach the view through signals, so results that arrive later are awaited with waitUntil, while
 * immediate ones are checked directly. User defaults, the hub and the Hi-Res monitor are
 * process-wide, which is why some tests put them back at the end.
 */
#include "file_size_limit.h"
#include "screenshot.h"
#include "shell_fixture.h"

#include "core/camera/camera_tether_service.h"
#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_store.h"
#include "gui/design/appearance_settings.h"
#include "gui/design/status_dot.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_avatar_view.h"
#include "gui/login/lumora_web_login_view_controller.h"
#include "gui/dashboard/dashboard_controls.h"
#include "gui/dashboard/dashboard_home_view.h"
#include "gui/shell/dashboard_account_card.h"
#include "gui/shell/dashboard_sidebar_item.h"
#include "gui/shell/dashboard_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

namespace trovara {
namespace {

// The fixture owns both stores, while views are locals of the tests. A local goes before the
// fixture's members do, so a view does not outlive the stores it points to.
class DashboardViewTest : public test::ShellTest
{
protected:
    // Needs `store` to be set already, because its raw pointer goes into the view. Showing the
    // window and running the pending events once lets the layout settle, so that geometry and
    // visibility checks see real values.
    std::unique_ptr<DashboardView> makeView()
    {
        auto view = std::make_unique<DashboardView>(store.get(), &uploadStore, nullptr, nullptr,
                                                    &CameraTetherService::shared());
        view->resize(1100, 720);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // Returns once both the flag and the overlay widget are gone, since the widget may outlast the
    // flag. The ASSERT ends only this helper, not the test that called it.
    void closeOverlay(DashboardView &view)
    {
        // A click on the dimmed area outside the panel.
        QTest::mouseClick(view.webLoginOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(test::waitUntil([&] { return !view.showLumoraWebLogin() && !view.webLoginOverlay(); }));
    }

    // Brings the monitor to `count` open requests through its own operations.
    static void setHiResRequestCount(int count)
    {
        HiResMonitorStore &hiRes = HiResMonitorStore::shared();
        // The loop runs over a copy of the list, because deleting a request changes the monitor's
        // own list. Starting again from nothing makes the result depend on `count` alone, whatever
        // an earlier case left behind.
        for (const HiResRequest &request : QList<HiResRequest>(hiRes.requests()))
            hiRes.deleteHistoryRequest(request.id);
        // The number in the id keeps the requests distinct: a count of 3 sends badge-0, badge-1
        // and badge-2.
        for (int i = 0; i < count; ++i)
            hiRes.sendContentIDForTest(QStringLiteral("badge-%1").arg(i));
    }

    UploadStore uploadStore;
    std::unique_ptr<SessionStore> store;
};

TEST_F(DashboardViewTest, ScreensThatNeedASessionRaiseTheSignInInstead)
{
    store = makeStore();
    auto view = makeView();
    EXPECT_EQ(view->selection(), QStringLiteral("Dashboard"));
    EXPECT_TRUE(view->sidebarItem(QStringLiteral("Dashboard"))->isSelected());

    // These four entries are refused without a session: the selection stays on Dashboard and the
    // sign-in comes up in its place.
    for (const char *entry : {"Antrean", "Hi-Res Otomatis", "LUT", "Settings"}) {
        view->handleSidebarSelection(QString::fromLatin1(entry));
        EXPECT_EQ(view->selection(), QStringLiteral("Dashboard")) << entry;
        ASSERT_TRUE(view->showLumoraWebLogin()) << entry;
        // The overlay covers the sidebar as well.
        EXPECT_EQ(view->webLoginOverlay()->geometry(), view->rect());
        // The overlay has to be gone before the next entry is tried; otherwise the flag would
        // still be set from this round and the next check would pass without proving anything.
        closeOverlay(*view);
        EXPECT_FALSE(store->isLoggedIn());
    }
    // `entry` is the name in the sidebar and `key` the screen it selects. They differ for the
    // first row only: choosing "Upload" selects "Upload Foto", yet the sidebar item is still
    // looked up as "Upload".
    const struct
    {
        const char *entry;
        const char *key;
    } open[] = {{"Upload", "Upload Foto"}, {"Cari BIB", "Cari BIB"}, {"Upload Google Drive", "Upload Google Drive"},
                {"Watermark", "Watermark"}};
    for (const auto &c : open) {
        view->handleSidebarSelection(QString::fromLatin1(c.entry));
        EXPECT_EQ(view->selection(), QString::fromLatin1(c.key)) << c.entry;
        EXPECT_TRUE(view->sidebarItem(QString::fromLatin1(c.entry))->isSelected()) << c.entry;
        EXPECT_FALSE(view->showLumoraWebLogin()) << c.entry;
    }

    // The queue opens by notification without a session; the upload screen does not.
    NotificationHub::shared().post(Notifications::openQueue);
    EXPECT_EQ(view->selection(), QStringLiteral("Antrean"));
    // The refused post must leave the queue selected, so the selection is checked again along with
    // the raised sign-in.
    NotificationHub::shared().post(Notifications::openUpload);
    EXPECT_EQ(view->selection(), QStringLiteral("Antrean"));
    EXPECT_TRUE(view->showLumoraWebLogin());
    closeOverlay(*view);

    // A retry request switches to the upload screen.
    uploadStore.setRetryRequested(true);
    // Reached with no session, although the openUpload post above was turned away: a retry request
    // takes another way in.
    EXPECT_EQ(view->selection(), QStringLiteral("Upload Foto"));
}

TEST_F(DashboardViewTest, TheSignInTakesTheKeyboardKeepsItAndEscapeClosesIt)
{
    store = makeStore();
    auto view = makeView();
    // Keyboard focus is given only to an active window, so without this wait the focus checks
    // below would have no focus widget to look at.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    ASSERT_TRUE(view->showLumoraWebLogin());
    TrovaraWebLoginLockOverlay *overlay = view->webLoginOverlay();
    // Asks for the focus widget anew at each call, as it moves with every Tab. No focus at all
    // counts as having left the panel.
    const auto onThePanel = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && overlay->isAncestorOf(focus);
    };
    EXPECT_TRUE(test::waitUntil(onThePanel));

    // Once the page is in, its first field has the caret.
    LumoraWebLoginViewController *login = overlay->controller();
    // This status text is the sign that the sign-in page has loaded; asking for its focused
    // element sooner could reach an empty document. Loading goes through the web engine, hence the
    // longer limit of 30 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return login->statusText() == QStringLiteral("Silakan login melalui halaman resmi Lumora."); }, 30000));
    // The answer may come after the test has moved on, so it goes to a value it shares.
    const auto active = std::make_shared<QString>();
    ASSERT_TRUE(test::waitUntil([&] {
        // runJavaScript answers later through its callback, so each poll asks again and then runs
        // the event loop for a moment. The value compared may come from an earlier ask, which does
        // no harm since the poll repeats until the email field is reported.
        login->page()->runJavaScript(QStringLiteral("document.activeElement ? document.activeElement.id : ''"),
                                     [active](const QVariant &id) { *active = id.toString(); });
        test::spin(20);
        return *active == QStringLiteral("email");
    }, 10000));

    // Tab goes round the page and never to the sidebar or the screen behind.
    for (int i = 0; i < 25; ++i) {
        // The key goes to whichever widget has the focus at that moment, so the 25 steps follow
        // the real Tab order, wrapping included, instead of restarting from one fixed widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(test::waitUntil(onThePanel)) << "Tab " << i;
    }
    // One step backwards as well, since the focus could leave the panel at its first field just as
    // it could at its last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil(onThePanel));
    EXPECT_EQ(view->selection(), QStringLiteral("Dashboard"));

    // Escape leaves it as a click beside the panel does: closed, nobody signed in.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !view->showLumoraWebLogin() && !view->webLoginOverlay(); }));
    EXPECT_FALSE(store->isLoggedIn());
}

TEST_F(DashboardViewTest, TheSidebarScrollsOnlyWhenAnEntryWouldBeCutAndNeverSideways)
{
    store = makeStore();
    auto view = makeView();
    QScrollArea *list = view->sidebarList();
    // Maps the bottom edge of the last entry into the coordinates of the visible area. If that
    // area is 600 high, a bottom edge at 600 still counts as whole and one at 601 as cut.
    const auto lastWhole = [&] {
        DashboardSidebarItem *last = view->sidebarItem(DashboardView::menu().last());
        return last->mapTo(list->viewport(), QPoint(0, last->height())).y() <= list->viewport()->height();
    };
    // The default size holds every entry, so nothing says there is more.
    EXPECT_TRUE(lastWhole());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());

    view->resize(900, 650);
    QCoreApplication::processEvents();
    // An ASSERT, because the rest of the test means something only if the smaller window really
    // cuts the list.
    ASSERT_FALSE(lastWhole()) << "the list fits; nothing to show";
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    // Chosen from below the edge, the entry scrolls into view.
    view->handleSidebarSelection(QStringLiteral("Watermark"));
    // The same bottom-edge measure as in lastWhole, for the chosen entry. It is polled because the
    // scrolling may finish after the selection call has returned.
    ASSERT_TRUE(test::waitUntil([&] {
        DashboardSidebarItem *item = view->sidebarItem(QStringLiteral("Watermark"));
        return item->mapTo(list->viewport(), QPoint(0, item->height())).y() <= list->viewport()->height();
    }));

    // Tabbing down the list scrolls it, but only ever up and down.
    DashboardSidebarItem *first = view->sidebarItem(DashboardView::menu().first());
    // The x position is taken in the window's coordinates, so any sideways scroll of the list
    // would show up as a different value for a later entry.
    const int left = first->mapTo(view.get(), QPoint()).x();
    first->setFocus();
    // Expects the Tab order to be the menu order: each round waits for the entry to have the
    // focus, checks its left edge and then sends Tab to reach the next one. The Tab after the last
    // entry leaves the list and is not followed.
    for (const QString &entry : DashboardView::menu()) {
        DashboardSidebarItem *item = view->sidebarItem(entry);
        ASSERT_TRUE(test::waitUntil([&] { return item->hasFocus(); })) << entry.toStdString();
        EXPECT_EQ(item->mapTo(view.get(), QPoint()).x(), left) << entry.toStdString();
        QTest::keyClick(item, Qt::Key_Tab);
    }
}

TEST_F(DashboardViewTest, EveryEntryNameIsDrawnWholeInOneSizeChosenOrNot)
{
    store = makeStore();
    // More than 99 requests, so the Hi-Res entry carries its longest badge, "99+", while the names
    // are measured.
    setHiResRequestCount(120);
    auto view = makeView();
    for (const QSize size : {QSize(1100, 720), QSize(900, 650)}) {
        view->resize(size);
        QCoreApplication::processEvents();
        // The size is read again for each window size: the entries must agree with one another,
        // but the two window sizes need not share one font size.
        const int common = view->sidebarItem(DashboardView::menu().first())->labelFont().pixelSize();
        for (const QString &chosen : DashboardView::menu()) {
            // Sets the selected look directly, without handleSidebarSelection, so that entries
            // needing a session can be marked too and no sign-in comes up.
            for (const QString &entry : DashboardView::menu())
                view->sidebarItem(entry)->setSelected(entry == chosen);
            for (const QString &entry : DashboardView::menu()) {
                const DashboardSidebarItem *item = view->sidebarItem(entry);
                const QFont font = item->labelFont();
                EXPECT_EQ(font.pixelSize(), common) << entry.toStdString() << " with " << chosen.toStdString();
                // Compares the width the full display name needs in the item's own font with the
                // room the item gives it; a name wider than its box could not be drawn whole.
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(DashboardView::displayName(entry)), item->labelBox().width())
                    << entry.toStdString();
            }
        }
    }
    // The monitor is shared by the whole process, so the 120 requests would otherwise still be
    // there for later tests.
    setHiResRequestCount(0);
}

TEST_F(DashboardViewTest, SignedInEveryScreenOpensAndAddAccountRaisesTheSignIn)
{
    storeSession(QStringLiteral("Ana Sari Dewi"));
    store = makeStore();
    auto view = makeView();
    for (const QString &entry : DashboardView::menu()) {
        view->handleSidebarSelection(entry);
        // The selection holds the screen's key, not the menu entry, so the entry is translated
        // first: "Upload" becomes "Upload Foto".
        EXPECT_EQ(view->selection(), DashboardView::screenKey(entry));
        EXPECT_FALSE(view->showLumoraWebLogin());
    }
    NotificationHub::shared().post(Notifications::addAccount);
    // Adding an account raises the sign-in with a delay, so it is awaited here, whereas
    // startWebLogin below has raised it by the time post returns.
    EXPECT_TRUE(test::waitUntil([&] { return view->showLumoraWebLogin(); }));
    closeOverlay(*view);
    NotificationHub::shared().post(Notifications::startWebLogin, {}, {{QStringLiteral("identifier"), QString()}});
    EXPECT_TRUE(view->showLumoraWebLogin());
}

TEST_F(DashboardViewTest, AddAccountIsIgnoredAtTheAccountLimit)
{
    QJsonArray registry;
    // Three saved accounts are enough to reach the limit, which the ASSERT below confirms before
    // the post is tried. The registry is written before the store is made, so that the store finds
    // it.
    for (int i = 0; i < 3; ++i)
        registry.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                    {QStringLiteral("identifier"), QStringLiteral("acc-%1").arg(i)},
                                    {QStringLiteral("username"), QStringLiteral("A%1").arg(i)},
                                    {QStringLiteral("email"), QStringLiteral("a%1@example.com").arg(i)}});
    UserDefaults::standard().set(QStringLiteral("Trovara.savedLumoraAccounts.v2"), QJsonDocument(registry).toJson());
    store = makeStore();
    ASSERT_TRUE(store->hasReachedLumoraAccountLimit());
    auto view = makeView();
    NotificationHub::shared().post(Notifications::addAccount);
    // The sign-in for a new account may come up late, so a check made right after the post would
    // pass too early. Running the event loop first gives it the time to appear if it were going
    // to.
    test::spin(50);
    EXPECT_FALSE(view->showLumoraWebLogin());
}

TEST_F(DashboardViewTest, HiResBadge)
{
    store = makeStore();
    auto view = makeView();
    DashboardSidebarItem *item = view->sidebarItem(QStringLiteral("Hi-Res Otomatis"));
    // The cases lie around the cap: 99 is the last count shown as it is, from 100 on the badge
    // reads "99+", and 0 leaves it empty.
    const struct
    {
        int count;
        const char *badge;
    } cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto &c : cases) {
        setHiResRequestCount(c.count);
        const QString tip = QString::number(c.count) + QStringLiteral(" permintaan Hi-Res belum selesai");
        // The tooltip is compared only when there are requests; for a count of 0 just the empty
        // badge matters.
        EXPECT_TRUE(test::waitUntil([&] { return item->badgeText() == QString::fromLatin1(c.badge) && (c.count == 0 || item->toolTip() == tip); }))
            << c.count;
    }
    // The tooltip keeps the true number where the badge is capped: 250 here, against "99+" on the
    // badge.
    EXPECT_EQ(item->toolTip(), QStringLiteral("250 permintaan Hi-Res belum selesai"));
    for (const QString &entry : DashboardView::menu()) {
        if (entry != QStringLiteral("Hi-Res Otomatis"))
            EXPECT_TRUE(view->sidebarItem(entry)->badgeText().isEmpty());
    }
}

// A stored file the disk refuses is named above whichever screen is open, with its folder, until
// a later write of it succeeds.
TEST_F(DashboardViewTest, AStoredFileTheDiskRefusesIsNamedAboveTheScreensUntilItIsWritten)
{
    store = makeStore();
    auto view = makeView();
    SymbolLabel *notice = view->storageNotice();
    EXPECT_FALSE(notice->isVisible());

    QTemporaryDir dir;
    // A settings object of its own on a temporary file, so the failed write leaves the program's
    // real defaults alone. The notice must appear all the same, so it does not depend on which
    // settings object failed.
    UserDefaults defaults(dir.filePath(QStringLiteral("Trovara.conf")));
    // 200 characters cannot fit under the 16-byte limit set below, so the write is bound to fail.
    defaults.set(QStringLiteral("Trovara.uploadMethod.v1"), QString(200, QLatin1Char('x')));
    {
        // The limit holds only while `full` is in scope. The notice is awaited inside the block,
        // because once it ends the write can succeed and take the notice away.
        test::FileSizeLimit full(16);
        EXPECT_FALSE(defaults.sync());
        ASSERT_TRUE(test::waitUntil([&] { return notice->isVisible(); }));
    }
    EXPECT_EQ(notice->text(), QStringLiteral("Disk penuh: data tidak dapat disimpan di folder %1. Kosongkan ruang disk di sana.")
                                  .arg(QFileInfo(dir.path()).absoluteFilePath()));

    // The settings are written again on their own once there is room, and the notice goes.
    EXPECT_TRUE(test::waitUntil([&] { return !notice->isVisible(); }));
    EXPECT_FALSE(defaults.lastWriteFailure());
}

// Uploads held by records that cannot be read are told above every screen, so that a watched
// folder or a camera held while the photographer looks elsewhere gives a sign; the queue screen
// asks the question itself. The answer lifts the notice.
TEST_F(DashboardViewTest, UploadsHeldByRecordsThatCannotBeReadAreToldAboveTheScreens)
{
    store = makeStore();
    // The fixture's store has read the records before they are spoilt.
    uploadStore.uploadedFingerprintsByAccount();
    const QString journal = UploadRecordWriter::defaultJournalPath();
    const auto removeCopies = [] {
        for (const QString &copy : QDir(TrovaraLargeDataStore::directory()).entryList({QStringLiteral("*.unreadable-*")}))
            QFile::remove(TrovaraLargeDataStore::directory() + QLatin1Char('/') + copy);
    };
    {
        // The inner block closes the file, so the spoilt text is on disk before the next store
        // reads it.
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*** nicht lesbar ***\n{{{ ]]]\n");
    }
    UploadStore held;
    ASSERT_TRUE(test::waitUntil([&] { return held.isHeldByUnreadableRecords(); }));
    // Built by hand because makeView would hand over the fixture's store, which is not held.
    // Declared after `held`, the view is also destroyed before it.
    DashboardView view(store.get(), &held, nullptr, nullptr, &CameraTetherService::shared());
    view.resize(1100, 720);
    view.show();
    SymbolLabel *notice = view.storageNotice();
    const QString told = QStringLiteral("Upload ditahan: catatan upload tidak dapat dibaca (%1: rusak). Jawab "
                                        "pertanyaannya di layar Antrean, atau perbaiki file itu; upload lanjut sendiri "
                                        "begitu file terbaca.")
                             .arg(journal);
    ASSERT_TRUE(test::waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), told);

    // `told` says whether the notice stands above that screen. Ending on Dashboard shows that the
    // notice comes back after the queue screen has hidden it.
    const struct
    {
        const char *entry;
        bool told;
    } screens[] = {{"Upload", true}, {"Watermark", true}, {"Antrean", false}, {"Dashboard", true}};
    for (const auto &screen : screens) {
        // There is no session here, so choosing "Antrean" in the sidebar would raise the sign-in;
        // the notification opens the queue without one.
        if (QLatin1String(screen.entry) == QLatin1String("Antrean"))
            NotificationHub::shared().post(Notifications::openQueue);
        else
            view.handleSidebarSelection(QString::fromLatin1(screen.entry));
        EXPECT_EQ(notice->isVisible(), screen.told) << screen.entry;
        if (screen.told)
            EXPECT_EQ(notice->text(), told) << screen.entry;
    }

    // This is one of the answers to the question about the unreadable records; it ends the hold,
    // and the notice must go with it.
    held.uploadUnrecognisedAgain();
    EXPECT_TRUE(test::waitUntil([&] { return !notice->isVisible(); }));
    removeCopies();
}

TEST_F(DashboardViewTest, AccountCardFollowsTheSession)
{
    store = makeStore();
    auto view = makeView();
    EXPECT_EQ(view->accountNameLabel()->text(), QStringLiteral("Belum Login Lumora"));
    EXPECT_EQ(view->accountStatusLabel()->text(), QStringLiteral("Siap Login"));
    EXPECT_EQ(view->accountButton()->text(), QStringLiteral("Login Akun Lumora"));
    QVariantMap posted;
    // Bound to the view as context, so the recording ends when the view is reset below and the
    // later sign-out adds nothing to `posted`.
    QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, view.get(),
                     [&](const QString &name, const QVariant &, const QVariantMap &info) {
                         if (name == Notifications::openLogin)
                             posted = info;
                     });
    view->accountButton()->click();
    EXPECT_EQ(posted, (QVariantMap{{QStringLiteral("identifier"), QString()}}));
    EXPECT_TRUE(view->showLumoraWebLogin());
    test::saveScreenshot(view.get(), QStringLiteral("login-overlay"));
    closeOverlay(*view);
    test::saveScreenshot(view.get(), QStringLiteral("window-day-signed-out"));

    // The view goes first because it points into the store that the next lines replace.
    view.reset();
    storeSession(QString());
    store = makeStore();
    // The profile gives no name, so the name stays empty.
    lumora.account.remove(QStringLiteral("username"));
    view = makeView();
    EXPECT_EQ(view->accountNameLabel()->text(), QStringLiteral("Lumora Creator"));
    EXPECT_EQ(view->accountStatusLabel()->text(), QStringLiteral("Online"));
    EXPECT_EQ(view->accountButton()->text(), QStringLiteral("Logout Akun Aktif"));
    EXPECT_TRUE(view->accountButton()->isEnabled());

    // Signing out through the card leaves the card signed out and asks for the sign-in.
    view->accountButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return view->accountNameLabel()->text() == QStringLiteral("Belum Login Lumora"); }));
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_TRUE(view->showLumoraWebLogin());
}

// The usual next-morning start: the stored token has expired overnight and the window renews it
// at once. The window says what the renewal's outcome is before any photo goes: refused, the
// sign-in; no answer, offline and trying again, with nothing of the account to do.
TEST_F(DashboardViewTest, AtTheNextMorningsStartTheWindowSaysWhatTheRenewalFound)
{
    // One round per outcome of the renewal. `color` is a function rather than a value because the
    // colour is worked out for a given widget; the same function is called for the chip on the
    // home screen and for the dot on the account card.
    struct Case
    {
        const char *name;
        test::FakeLumora::Renewal renewal;
        QString chip;
        QString status;
        QColor (*color)(const QWidget *);
        QString button;
        QString start;
    };
    const QList<Case> cases{
        {"refused", test::FakeLumora::Renewal::refused, QStringLiteral("Sesi Lumora Tidak Valid"),
         QStringLiteral("Sesi Tidak Valid"), &TrovaraColors::systemRed, QStringLiteral("Login Kembali"),
         QStringLiteral("Login Kembali untuk Upload")},
        {"unanswered", test::FakeLumora::Renewal::dropped, QStringLiteral("Lumora Offline • Mencoba Lagi"),
         QStringLiteral("Offline"), &TrovaraColors::systemOrange, QStringLiteral("Logout Akun Aktif"),
         QStringLiteral("Mulai Upload")},
        {"renewed", test::FakeLumora::Renewal::renews, QStringLiteral("Lumora Ready"), QStringLiteral("Online"),
         &TrovaraColors::systemGreen, QStringLiteral("Logout Akun Aktif"), QStringLiteral("Mulai Upload")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lumora.renewal = c.renewal;
        // The request record carries over between rounds; without clearing it, the count of
        // exactly one renewal would fail from the second round on.
        lumora.api().clearRequests();
        // The last argument puts the expiry 9 * 3600 = 32400 seconds, nine hours, into the past,
        // so the view finds a token that needs renewing.
        storeSession(QStringLiteral("Ana Sari Dewi"), std::nullopt, -9 * 3600);
        store = makeStore();
        auto view = makeView();
        ASSERT_TRUE(test::waitUntil([&] { return lumora.api().count("POST", QStringLiteral("/gs/v2/auth/refresh")) == 1; }));
        auto *home = qobject_cast<DashboardHomeView *>(view->detailScreen());
        ASSERT_NE(home, nullptr);
        // Chip and card are awaited together, as they are separate widgets and one may be updated
        // before the other. The remaining checks then read a settled window.
        ASSERT_TRUE(test::waitUntil([&] {
            return home->signInChipText() == c.chip && view->accountStatusLabel()->text() == c.status;
        }));
        EXPECT_EQ(home->signInChipColor(), c.color(home));
        EXPECT_EQ(home->startButton()->title(), c.start);
        EXPECT_EQ(view->accountCard()->statusDot()->color(), c.color(view.get()));
        EXPECT_EQ(view->accountButton()->text(), c.button);
        test::saveScreenshot(view.get(), QStringLiteral("window-day-next-morning-") + QString::fromLatin1(c.name));
        view.reset();
        store.reset();
    }
}

// Lumora refuses the stored session and its renewal: the card says so and offers the sign-in in
// place of the sign-out, which would forget the account with its Canopy and price. Signing in
// brings the card back online with the same choice.
TEST_F(DashboardViewTest, ARefusedSessionOffersTheSignInAndKeepsTheAccountsChoice)
{
    storeSession(QStringLiteral("Ana Sari Dewi"));
    // Lumora has moved on to tokens the program does not hold.
    lumora.endTokenEarly(QStringLiteral("token-baru"));
    // The refresh token is changed as well as the access token; with the old one still accepted,
    // the renewal would succeed and the session would never count as refused.
    lumora.refreshToken = QStringLiteral("refresh-baru");
    store = makeStore();
    const Canopy canopy{QStringLiteral("c-1"), QStringLiteral("Bali Run"), {QStringLiteral("Denpasar")}};
    store->saveLastUploadSelection(canopy, 5000);
    auto view = makeView();
    ASSERT_TRUE(test::waitUntil([&] { return view->accountStatusLabel()->text() == QStringLiteral("Sesi Tidak Valid"); }));
    EXPECT_EQ(view->accountNameLabel()->text(), QStringLiteral("Ana Sari Dewi"));
    EXPECT_EQ(view->accountCard()->statusDot()->color(), TrovaraColors::systemRed(view.get()));
    EXPECT_EQ(view->accountButton()->text(), QStringLiteral("Login Kembali"));
    EXPECT_TRUE(view->accountButton()->isEnabled());
    test::saveScreenshot(view.get(), QStringLiteral("window-day-session-refused"));

    QStringList posted;
    // Takes only the name of each post. The list must hold openLogin alone, which shows that the
    // button did not also set off a sign-out.
    QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, view.get(),
                     [&](const QString &name) { posted.append(name); });
    view->accountButton()->click();
    EXPECT_EQ(posted, QStringList{Notifications::openLogin});
    EXPECT_TRUE(view->showLumoraWebLogin());
    // Gives a late sign-out the chance to run before the account and its choice are checked.
    test::spin();
    EXPECT_TRUE(store->isLoggedIn());
    EXPECT_EQ(store->savedAccounts().size(), 1);
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
    closeOverlay(*view);

    // What the sign-in in the overlay does once the page hands over the new token.
    test::run(store->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    ASSERT_TRUE(test::waitUntil([&] { return view->accountStatusLabel()->text() == QStringLiteral("Online"); }));
    EXPECT_EQ(view->accountButton()->text(), QStringLiteral("Logout Akun Aktif"));
    // Still one account: signing in again renews the saved one instead of adding a second, and its
    // Canopy and price are kept.
    EXPECT_EQ(store->savedAccounts().size(), 1);
    EXPECT_EQ(store->lastSelectedCanopy(), canopy);
    EXPECT_EQ(store->lastSelectedPrice(), 5000);
}

TEST_F(DashboardViewTest, NightModeDarkensTheWholeWindow)
{
    storeSession(QStringLiteral("Ana Sari Dewi"), QStringLiteral("/avatars/acc-1001.png"));
    store = makeStore();
    setHiResRequestCount(3);
    for (const bool night : {false, true}) {
        // Written before the view is built, so each round checks a window that starts in that
        // mode.
        UserDefaults::standard().set(AppearanceSettings::nightMode.key(), night);
        auto view = makeView();
        EXPECT_EQ(view->nightMode(), night);
        // Lightness runs from 0 to 255, so 128 parts dark from light. At night the background must
        // lie below it and the text above it; by day both comparisons must turn out false.
        EXPECT_EQ(view->palette().color(QPalette::Window).lightness() < 128, night);
        // The scrolled sidebar list and the account card follow as well.
        for (const QWidget *part : {static_cast<QWidget *>(view->sidebarItem(QStringLiteral("Antrean"))),
                                    static_cast<QWidget *>(view->accountNameLabel())})
            EXPECT_EQ(part->palette().color(QPalette::WindowText).lightness() > 128, night);
        const auto *avatar = qobject_cast<TrovaraAvatarView *>(view->accountAvatar());
        ASSERT_NE(avatar, nullptr);
        // The picture is loaded after the view is up, so it is awaited before the screenshot,
        // which would otherwise lack it.
        EXPECT_TRUE(test::waitUntil([&] { return !avatar->image().isNull(); }));
        test::saveScreenshot(view.get(), night ? QStringLiteral("window-night") : QStringLiteral("window-day"));
    }
    // The defaults outlive the test, so the last value, night on, would colour the windows of
    // later tests.
    UserDefaults::standard().remove(AppearanceSettings::nightMode.key());
}

} // namespace
} // namespace trovara
