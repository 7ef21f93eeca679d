#include "bib_store_fixture.h"
#include "google/fake_google.h"
#include "in_memory_keychain.h"

#include "core/bib/google_drive_index_sync_coordinator.h"
#include "core/drive/google_drive_service.h"

namespace trovara {
namespace {

using test::FakeDrive;
using test::FakeReply;

// A Drive folder synced into a bib store: the fake Google on loopback, a signed-in Drive service
// and the store with its scripted engine.
class DriveIndexSync : public test::BIBStoreTest
{
protected:
    void SetUp() override { ASSERT_TRUE(google.start()); }

    KeychainService keychain() const { return KeychainService(KeychainService::defaultServiceName, keyring); }

    GoogleDriveService &drive(bool signedIn = true)
    {
        if (signedIn) {
            const GoogleDriveTokens tokens{google.issueAccessToken(), google.issueRefreshToken(), QStringLiteral("Bearer"),
                                           google.scope, clock.now().addSecs(3600)};
            keychain().saveData(tokens.encode(), GoogleDriveService::tokensKeychainKey);
        }
        service = std::make_unique<GoogleDriveService>(keychain(), google.configuration(), &defaults);
        return *service;
    }

    // Every status line the coordinator publishes, in order.
    void watch()
    {
        QObject::connect(&sync, &GoogleDriveIndexSyncCoordinator::changed, &sync,
                         [this] { lines.append(sync.status()); });
    }

    bool finished() const
    {
        return test::waitUntil([this] { return !sync.isRunning(); }, 20000);
    }

    int downloads()
    {
        int n = 0;
        for (const auto &r : google.apis().requests())
            n += r.method == "GET" && r.rawQuery == QStringLiteral("alt=media") ? 1 : 0;
        return n;
    }

    test::FakeGoogle google;
    std::shared_ptr<test::InMemoryKeychain> keyring = std::make_shared<test::InMemoryKeychain>();
    std::unique_ptr<GoogleDriveService> service;
    GoogleDriveIndexSyncCoordinator sync;
    QStringList lines;
};

TEST_F(DriveIndexSync, SkipsKnownPhotosDownloadsTheRestOneByOneAndCountsEveryOutcome)
{
    FakeDrive &d = google.drive();
    const QString root = d.addFolder(QStringLiteral("Finish Line"));
    const QString sub = d.addFolder(QStringLiteral("KM 10"), root);
    QStringList known;
    for (int i = 1; i <= 4; ++i)
        known << d.addFile(QStringLiteral("lama-%1.jpg").arg(i), QStringLiteral("image/jpeg"), root, "old");
    const QString fresh = d.addFile(QStringLiteral("baru.jpg"), QStringLiteral("image/jpeg"), root, "new");
    d.file(fresh)->modifiedTime = QStringLiteral("2026-02-28T10:11:12.345Z");
    const QString bare = d.addFile(QStringLiteral("tanpa-ekstensi"), QStringLiteral("image/jpeg"), sub, "bare");
    const QString gif = d.addFile(QStringLiteral("animasi.gif"), QStringLiteral("image/gif"), sub, "gif");
    const QString empty = d.addFile(QStringLiteral("kosong.jpg"), QStringLiteral("image/jpeg"), sub, {});
    const QString refused = d.addFile(QStringLiteral("penolakan.jpg"), QStringLiteral("image/jpeg"), sub, "x");
    d.addFile(QStringLiteral("catatan.txt"), QStringLiteral("text/plain"), sub, "not an image");
    google.apis().on("GET", FakeDrive::filesPath + QStringLiteral("/") + refused,
                     FakeReply::json(403, QJsonObject{{"error", QJsonObject{{"message", "Akses ditolak"}}}}));
    const QString last = d.addFile(QStringLiteral("zz-terakhir.jpg"), QStringLiteral("image/jpeg"), sub, "last");

    auto store = loadedStore();
    for (const QString &id : known)
        upload(*store, QStringLiteral("lama-") + id + QStringLiteral(".jpg"), id.toUpper());
    ASSERT_TRUE(store->containsGoogleDriveFile(QStringLiteral("gdrive:") + known.first()));
    const qsizetype before = store->records().size();
    watch();

    sync.start(QStringLiteral(" ") + root, QStringLiteral(" Finish Line\n"), QStringLiteral(" city-run "),
               QStringLiteral("City Run 2026"), &drive(), store.get());
    EXPECT_TRUE(sync.isRunning());
    EXPECT_EQ(sync.status(), QStringLiteral("Membaca metadata foto dari folder Finish Line…"));
    ASSERT_TRUE(finished());

    EXPECT_EQ(downloads(), 6) << "known photos are never downloaded";
    const QStringList progress = lines.mid(1, 6);
    const QStringList expected{
        QStringLiteral("Sinkronisasi Finish Line • 1/6 file baru • berhasil 1 • dilewati 4 • gagal 0"),
        QStringLiteral("Sinkronisasi Finish Line • 2/6 file baru • berhasil 2 • dilewati 4 • gagal 0"),
        QStringLiteral("Sinkronisasi Finish Line • 3/6 file baru • berhasil 2 • dilewati 4 • gagal 1"),
        QStringLiteral("Sinkronisasi Finish Line • 4/6 file baru • berhasil 2 • dilewati 4 • gagal 2"),
        QStringLiteral("Sinkronisasi Finish Line • 5/6 file baru • berhasil 3 • dilewati 4 • gagal 2"),
        QStringLiteral("Sinkronisasi Finish Line • 6/6 file baru • berhasil 4 • dilewati 4 • gagal 2"),
    };
    // Listing order: the root's files by name, then the subfolder's.
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(sync.status(),
              QStringLiteral("Selesai untuk event City Run 2026. 4 file baru masuk antrean OCR BIB/indeks wajah; 4 foto "
                             "lama/Publish dilewati; gagal 2. Folder asli di Google Drive tetap utuh. Kegagalan terakhir: "
                             "penolakan.jpg: Google API HTTP 403: Akses ditolak"));
    EXPECT_EQ(lines.size(), 8);

    // The gif was downloaded and counted, but the store keeps no record of it.
    EXPECT_EQ(store->records().size(), before + 3);
    const BIBAnalysisRecord *record = find(*store, QStringLiteral("remote:gdrive:") + fresh);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fileName, QStringLiteral("baru.jpg"));
    EXPECT_EQ(record->treeName, QStringLiteral("Finish Line"));
    EXPECT_EQ(record->runnerEventSlug, portalEvent);
    EXPECT_EQ(record->remoteURL, GoogleDriveIndexSyncCoordinator::remoteLink(fresh));
    EXPECT_TRUE(record->remoteURL->endsWith(QStringLiteral("/file/d/") + fresh + QStringLiteral("/view")));
    EXPECT_TRUE(record->previewURL->endsWith(QStringLiteral("/thumbnail?id=") + fresh + QStringLiteral("&sz=w1280")));
    EXPECT_EQ(record->uploadedAt.toSecsSinceEpoch(),
              QDateTime(QDate(2026, 2, 28), QTime(10, 11, 12), QTimeZone::utc()).toSecsSinceEpoch())
        << "Drive's milliseconds do not throw the time away";
    EXPECT_NE(find(*store, QStringLiteral("remote:gdrive:") + bare), nullptr) << "saved as .jpg, so it is read";
    EXPECT_NE(find(*store, QStringLiteral("remote:gdrive:") + last), nullptr);
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:") + gif), nullptr);
    EXPECT_EQ(find(*store, QStringLiteral("remote:gdrive:") + empty), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return idle(*store); }));
    EXPECT_EQ(engine.analysed().size(), 4 + 3);
}

TEST_F(DriveIndexSync, EndsWithOneLineWhenThereIsNothingToFetch)
{
    FakeDrive &d = google.drive();
    const QString emptyFolder = d.addFolder(QStringLiteral("Kosong"));
    d.addFolder(QStringLiteral("Sub tanpa foto"), emptyFolder);
    const QString knownFolder = d.addFolder(QStringLiteral("Sudah"));
    const QString a = d.addFile(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), knownFolder, "a");
    const QString b = d.addFile(QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"), knownFolder, "b");
    auto store = loadedStore();
    upload(*store, QStringLiteral("a.jpg"), a);
    upload(*store, QStringLiteral("b.jpg"), b);

    struct Case
    {
        const char *name;
        QString folderID;
        bool signedIn;
        QString outcome;
    };
    const Case cases[] = {
        {"not signed in", emptyFolder, false,
         QStringLiteral("Sinkronisasi gagal: Login ke Google Drive terlebih dahulu.. Pilihan folder tetap tersimpan dan "
                        "folder asli tidak dihapus.")},
        {"no image anywhere", emptyFolder, true,
         QStringLiteral("Tidak ada foto pada folder yang dipilih. Folder asli di Google Drive tetap aman.")},
        {"every photo known", knownFolder, true,
         QStringLiteral("Selesai. Tidak ada file baru; 2 foto lama/Publish dilewati. Folder asli tidak diubah.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keyring->items.clear();
        sync.start(c.folderID, QString(), QStringLiteral("city-run"), QString(), &drive(c.signedIn), store.get());
        EXPECT_EQ(sync.status(), QStringLiteral("Membaca metadata foto dari folder %1…").arg(c.folderID))
            << "a blank name shows the identifier";
        ASSERT_TRUE(finished());
        EXPECT_EQ(sync.status(), c.outcome);
    }
    EXPECT_EQ(downloads(), 0);
}

TEST_F(DriveIndexSync, OneSyncAtATimeAndNothingWithoutFolderOrEvent)
{
    const QString root = google.drive().addFolder(QStringLiteral("Finish"));
    const QString photo = google.drive().addFile(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), root, "a");
    google.apis().on("GET", FakeDrive::filesPath + QStringLiteral("/") + photo, FakeReply::stall());
    auto store = loadedStore();
    GoogleDriveService &service = drive();

    sync.start(QStringLiteral(" \n"), QStringLiteral("Finish"), QStringLiteral("city-run"), QString(), &service, store.get());
    sync.start(root, QStringLiteral("Finish"), QStringLiteral("  "), QString(), &service, store.get());
    EXPECT_FALSE(sync.isRunning());
    EXPECT_EQ(sync.status(), GoogleDriveIndexSyncCoordinator::initialStatus);

    sync.start(root, QString(), QStringLiteral("city-run"), QString(), &service, store.get());
    ASSERT_TRUE(test::waitUntil([&] { return downloads() == 1; }));
    sync.start(root, QStringLiteral("Lain"), QStringLiteral("other"), QString(), &service, store.get());
    EXPECT_TRUE(sync.isRunning());
    EXPECT_EQ(sync.status(), GoogleDriveIndexSyncCoordinator::stillRunningStatus);
    EXPECT_EQ(google.apis().count("GET", FakeDrive::filesPath), 1) << "the second press lists nothing";
}

TEST_F(DriveIndexSync, AnEmptyEventNameGivesTheSlugInTheOutcome)
{
    const QString root = google.drive().addFolder(QStringLiteral("Finish"));
    google.drive().addFile(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), root, "a");
    auto store = loadedStore();
    sync.start(root, QStringLiteral("Finish"), QStringLiteral("city-run"), QStringLiteral(" "), &drive(), store.get());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(sync.status().startsWith(QStringLiteral("Selesai untuk event city-run. 1 file baru")));
    EXPECT_FALSE(sync.status().contains(QStringLiteral("Kegagalan terakhir")));
}

} // namespace
} // namespace trovara
