/*
 * Tests the Google Drive index card against a fake Google, and the public search sheet against a
 * fake web server. The fixture keeps one key ring, one set of defaults and one sync coordinator; a
 * card shows what it finds in the saved folder, the service's sign-in and the coordinator's
 * status. A click starts the network work, and the test then polls the status text or the request
 * count until the result is there. Cards hold raw pointers to the fixture's objects, so a card has
 * to go before the service under it is replaced.
 */
#include "../../core/bib/bib_store_fixture.h"
#include "fake_peer.h"
#include "google/fake_google.h"
#include "in_memory_keychain.h"

#include "core/bib/google_drive_index_sync_coordinator.h"
#include "core/drive/google_drive_service.h"
#include "gui/bib/google_drive_index_card_view.h"
#include "gui/bib/runner_public_search_sheet.h"
#include "gui/design/trovara_button.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QListWidget>
#include <QTest>
#include <QWebEngineView>

namespace trovara {
namespace {

using test::FakeDrive;
using test::FakeReply;

// The cards here are never shown themselves, so isVisible() would be false for all their children.
// isHidden() asks about the child alone: it counts as shown unless it was hidden. Null counts as
// not shown.
bool shown(const QWidget *widget)
{
    return widget && !widget->isHidden();
}

class DriveIndexCard : public test::BIBStoreTest
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a
    // running fake server.
    void SetUp() override
    {
        ASSERT_TRUE(google.start());
        store = loadedStore();
    }

    // Tokens must be in the key ring before the service is built over it. Each call destroys the
    // service of the call before, so references to it and cards over it must be gone by then.
    // drive(false) only leaves out the saving; it does not remove tokens that an earlier
    // drive(true) stored.
    GoogleDriveService &drive(bool signedIn)
    {
        const KeychainService keychain(KeychainService::defaultServiceName, keyring);
        if (signedIn) {
            const GoogleDriveTokens tokens{google.issueAccessToken(), google.issueRefreshToken(), QStringLiteral("Bearer"),
                                           google.scope, clock.now().addSecs(3600)};
            keychain.saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        }
        service = std::make_unique<GoogleDriveService>(keychain, google.configuration(), &defaults);
        return *service;
    }

    // The card gets plain pointers to the store, the service and the coordinator, and the caller
    // must drop it before any of them.
    std::unique_ptr<GoogleDriveIndexCardView> card(GoogleDriveService &service)
    {
        return std::make_unique<GoogleDriveIndexCardView>(store.get(), &service, &sync, defaults);
    }

    test::FakeGoogle google;
    std::shared_ptr<test::InMemoryKeychain> keyring = std::make_shared<test::InMemoryKeychain>();
    std::unique_ptr<GoogleDriveService> service;
    std::unique_ptr<BIBAnalyzerStore> store;
    GoogleDriveIndexSyncCoordinator sync;
};

TEST_F(DriveIndexCard, ControlsFollowTheConnectionTheSavedChoiceAndTheEvent)
{
    const QString finish = google.drive().addFolder(QStringLiteral("Finish Baru"));
    google.drive().addFolder(QStringLiteral("Start Line"));
    google.drive().addFile(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), finish, "a");
    defaults.set(GoogleDriveIndexCardView::folderIDKey, finish);
    // The saved name is older than the folder's name on the fake Drive. The later change to
    // "Finish Baru" can therefore only come from the loaded folder list.
    defaults.set(GoogleDriveIndexCardView::folderNameKey, QStringLiteral("Finish Lama"));

    auto offline = card(drive(false));
    EXPECT_EQ(offline->folderField()->text(), QStringLiteral("Finish Lama"));
    EXPECT_FALSE(offline->folderField()->isEnabled());
    EXPECT_FALSE(offline->refreshButton()->isEnabled());
    EXPECT_FALSE(offline->startButton()->isEnabled());
    EXPECT_EQ(offline->statusLabel()->text(), GoogleDriveIndexSyncCoordinator::initialStatus);
    // The next drive() call destroys the service this card points to.
    offline.reset();

    auto online = card(drive(true));
    EXPECT_FALSE(online->folderField()->isEnabled()) << "no folder list yet";
    EXPECT_TRUE(online->startButton()->isEnabled());
    EXPECT_FALSE(shown(online->eventLine()));
    // No event is set yet. The button is enabled all the same, and the click ends in a message
    // instead of a sync.
    online->startButton()->click();
    EXPECT_EQ(sync.status(), QStringLiteral("Pilih Slug Event Fotografer pada Koneksi Event terlebih dahulu."));
    EXPECT_EQ(online->statusLabel()->text(), sync.status());

    online->refreshButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return sync.status() == QStringLiteral("Daftar folder Google Drive diperbarui."); }));
    EXPECT_EQ(online->savedDriveIndexFolderName(), QStringLiteral("Finish Baru")) << "a renamed folder shows its new name";
    EXPECT_TRUE(online->folderField()->isEnabled());

    online->openFolderPicker();
    ASSERT_NE(online->folderPicker(), nullptr);
    // Two folders were added; a.jpg is a file and must not be counted.
    EXPECT_EQ(online->folderPicker()->list()->count(), 2);
    online->setFolderSearchText(QStringLiteral("zzz"));
    EXPECT_EQ(online->folderPicker()->emptyTitle(), QStringLiteral("Folder tidak ditemukan"));
    online->chooseFolder(service->folders().constFirst());

    // With an empty event name the line falls back to the slug.
    online->setEvent(QStringLiteral("city-run"), QString());
    EXPECT_EQ(online->eventLine()->text(), QStringLiteral("Event tujuan: city-run"));
    online->setEvent(QStringLiteral("city-run"), QStringLiteral("City Run"));
    EXPECT_EQ(online->eventLine()->text(), QStringLiteral("Event tujuan: City Run"));
    // chooseFolder() above took whichever folder the list has first. The sync has to run on the
    // folder that holds a.jpg, or the expected count of one new file would not come out, so the
    // choice is written back by hand.
    defaults.set(GoogleDriveIndexCardView::folderIDKey, finish);
    defaults.set(GoogleDriveIndexCardView::folderNameKey, QStringLiteral("Finish Baru"));
    online->startButton()->click();
    EXPECT_TRUE(sync.isRunning());
    EXPECT_EQ(online->startButton()->text(), QStringLiteral("Sinkronisasi berjalan di background…"));
    // The button changes its text during a sync but is not disabled.
    EXPECT_TRUE(online->startButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !sync.isRunning(); }, 20000));
    EXPECT_TRUE(sync.status().startsWith(QStringLiteral("Selesai untuk event City Run. 1 file baru"))) << sync.status().toStdString();

    online->clearButton()->click();
    EXPECT_TRUE(online->driveIndexFolderID().isEmpty());
    EXPECT_TRUE(online->savedDriveIndexFolderName().isEmpty());
    EXPECT_FALSE(shown(online->clearButton()));
    EXPECT_FALSE(online->startButton()->isEnabled());

    // From here on the folder listing answers with an error, so the same refresh that worked above
    // has to end in the failure text.
    google.apis().on("GET", FakeDrive::filesPath, FakeReply::json(500, QJsonObject{{"error", QJsonObject{{"message", "x"}}}}));
    online->refreshButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return sync.status().startsWith(QStringLiteral("Gagal memuat folder: ")); }));
}

// The search text is trimmed and then looked for inside the name: " art " becomes "art" and finds
// "Start". Blank text keeps the whole list in its order. "id-" is part of both IDs but of no name,
// so it finds nothing.
TEST_F(DriveIndexCard, FolderFilterMatchesNamesOnlyWithoutRegardToCase)
{
    const QList<GoogleDriveFolder> folders{{QStringLiteral("id-finish"), QStringLiteral("finish line"), std::nullopt},
                                           {QStringLiteral("id-start"), QStringLiteral("Start"), std::nullopt}};
    struct Case
    {
        QString text;
        QStringList names;
    };
    const Case cases[] = {
        {QStringLiteral("  \n"), {"finish line", "Start"}},
        {QStringLiteral("FINISH"), {"finish line"}},
        {QStringLiteral(" art "), {"Start"}},
        {QStringLiteral("id-"), {}},
    };
    for (const Case &c : cases) {
        QStringList names;
        for (const GoogleDriveFolder &f : GoogleDriveIndexCardView::filterFolders(folders, c.text))
            names << f.name;
        EXPECT_EQ(names, c.names) << c.text.toStdString();
    }
}

// QDesktopServices calls its handler by slot name with one QUrl, so this has to be a QObject with
// a real slot.
class URLCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

TEST(PublicSearchSheet, LoadsThePageFromTheNetworkAndHandsItToTheBrowser)
{
    test::FakePeer portal;
    portal.on("GET", QStringLiteral("/"), FakeReply::raw(200, "<html><body>Cari Foto</body></html>", "text/html"));
    ASSERT_TRUE(portal.start());
    QUrl address = portal.url();
    // The sheet's address is compared whole further down, so the path is written out here.
    address.setPath(QStringLiteral("/"));
    URLCatcher browser;
    // The handler holds for the whole process and catches the URL before a real browser would
    // open.
    QDesktopServices::setUrlHandler(address.scheme(), &browser, "open");

    RunnerPublicSearchSheet sheet(address);
    EXPECT_GE(sheet.minimumWidth(), 900);
    sheet.show();
    ASSERT_TRUE(test::waitUntil([&] { return portal.count("GET", QStringLiteral("/")) == 1; }, 20000));
    const auto request = portal.requests().constFirst();
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    sheet.openInBrowserButton()->click();
    // Comparing with a list of one also proves that the click opened the page just once.
    EXPECT_EQ(browser.urls, QList<QUrl>{address});
    EXPECT_TRUE(sheet.isVisible()) << "the sheet stays open";
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !sheet.isVisible(); }));
    // Taken back while the catcher still exists, so that later URLs of this scheme go their usual
    // way.
    QDesktopServices::unsetUrlHandler(address.scheme());
}

} // namespace
} // namespace trovara

#include "drive_index_card_test.moc"
