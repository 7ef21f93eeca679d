// Photos the watched folder and the camera hand to the queue are kept until they are uploaded: a
// quit, during a hold or in the middle of a slow run, loses none of them, and none goes up twice.
#include "in_memory_keychain.h"
#include "lumora/fake_lumora.h"
#include "open_refusals.h"
#include "upload_test_support.h"

#include "core/session/session_store.h"
#include "core/upload/auto_intake_backlog.h"
#include "core/upload/media_fingerprint_service.h"

#include <sys/stat.h>

using namespace trovara;
using namespace trovara::test;

class UploadStoreAutoIntake : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        ASSERT_TRUE(lumora.start());
        lumora.installDefaultRoutes();
        session = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url()),
                                                 KeychainService(QStringLiteral("auto-intake-test"), keyring));
        run(session->loginWithCapturedAccessToken(lumora.accessToken, QString(), std::nullopt, 3600));
        ASSERT_TRUE(session->isLoggedIn());
    }

    // Empty records, a new marketplace client; the session stays.
    void afresh()
    {
        UploadStoreTest::SetUp();
        client = std::make_shared<FakeUploadClient>();
    }

    // The list as the next start reads it.
    static QStringList stored()
    {
        const auto bytes = TrovaraLargeDataStore::data(AutoIntakeBacklog::storageKey);
        return bytes ? AutoIntakeBacklog::decode(*bytes).value_or(QStringList{QStringLiteral("(unreadable)")})
                     : QStringList();
    }
    QStringList pathsOf(const QStringList &names) const
    {
        QStringList paths;
        for (const QString &name : names)
            paths.append(dir.filePath(name));
        return paths;
    }
    static QList<QUrl> urlsOf(const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return urls;
    }

    // A start of the program: the store, then what was found before is queued again.
    std::unique_ptr<UploadStore> launch()
    {
        auto store = makeStore();
        store->queueFoundFilesAgain();
        return store;
    }
    // The end of the program, as the coordinator ends it.
    static void quit(std::unique_ptr<UploadStore> &store)
    {
        store->stopForApplicationTermination();
        store.reset();
    }
    // Once a call queued now has run, an automatic start asked for before it has been decided.
    static void letAutomaticStartDecide(UploadStore &store)
    {
        bool decided = false;
        QMetaObject::invokeMethod(
            &store, [&decided] { decided = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return decided; }));
    }
    static bool queuedAndRead(const UploadStore &store, int count)
    {
        return store.totalCount() == count && !store.isDiscoveringFiles() && settled(store);
    }

    FakeLumora lumora;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    std::unique_ptr<SessionStore> session;
};

// The program quits with found photos not uploaded: held by records that cannot be read, or still
// on their way over a slow network. At the next start they are queued again and, once the
// photographer starts the upload, go up once each: an automatic run still waits while the records
// cannot be read, and what the records know as uploaded (a photo whose leaving the list was not
// written before a kill) is recognised, not uploaded again.
TEST_F(UploadStoreAutoIntake, FoundPhotosNotUploadedAtAQuitGoUpOnceAfterTheRestart)
{
    const QString journal = UploadRecordWriter::defaultJournalPath();
    struct Case
    {
        const char *what;
        bool held;
    };
    for (const Case &c : {Case{"a quit during a hold", true}, Case{"a quit in the middle of a slow run", false}}) {
        SCOPED_TRACE(c.what);
        afresh();
        const QStringList known{QStringLiteral("K1.jpg"), QStringLiteral("K2.jpg")};
        const QStringList fresh{QStringLiteral("N1.jpg"), QStringLiteral("N2.jpg"), QStringLiteral("N3.jpg"),
                                QStringLiteral("N4.jpg")};
        const QList<QUrl> knownURLs = files(known);
        const QList<QUrl> freshURLs = files(fresh);
        std::optional<OpenRefusals> refusal;
        if (c.held) {
            // Uploaded at an earlier start, in records that cannot be read now.
            QByteArray lines;
            for (const QString &name : known) {
                lines += UploadRecords::fingerprintLine(UploadStore::defaultAccountID,
                                                        *MediaFingerprintService::sha256(dir.filePath(name)), name);
            }
            writeFile(journal, lines);
            refusal.emplace(journal);
        }

        auto store = makeStore();
        if (c.held) {
            ASSERT_TRUE(waitUntil([&] { return store->isHeldByUnreadableRecords(); }));
        }
        store->armAutoUpload(options());
        if (!c.held)
            client->state->held = {QStringLiteral("N3.jpg"), QStringLiteral("N4.jpg")};
        const QList<QUrl> found = c.held ? knownURLs + freshURLs : freshURLs;
        store->addFoundFiles(found);
        QStringList foundPaths;
        for (const QUrl &url : found)
            foundPaths.append(url.toLocalFile());
        EXPECT_EQ(stored(), foundPaths) << "on the disk before they are queued";
        if (c.held) {
            ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, 6); }));
            letAutomaticStartDecide(*store);
            EXPECT_FALSE(store->isUploading());
            EXPECT_TRUE(client->state->started.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 2 && client->state->started.size() == 4; }));
        }
        quit(store);
        const QStringList left = c.held ? foundPaths : pathsOf({QStringLiteral("N3.jpg"), QStringLiteral("N4.jpg")});
        EXPECT_EQ(stored(), left);
        if (!c.held) {
            // Killed before the list was written again after N1 went up: the records know it.
            TrovaraLargeDataStore::set(AutoIntakeBacklog::encode(pathsOf({QStringLiteral("N1.jpg")}) + left),
                                       AutoIntakeBacklog::storageKey);
        }

        client = std::make_shared<FakeUploadClient>();
        store = launch();
        const int back = c.held ? 6 : 3;
        ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, back); }));
        if (c.held) {
            ASSERT_TRUE(waitUntil([&] { return store->isHeldByUnreadableRecords(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return store->statusMessage().startsWith(QStringLiteral("Upload otomatis")); }));
            EXPECT_EQ(store->statusMessage(),
                      QStringLiteral("Upload otomatis: 3 foto yang belum ter-upload saat Trovara "
                                     "ditutup masuk antrean lagi. Tekan Mulai Upload untuk "
                                     "melanjutkan."));
        }
        // The photographer starts the upload again, arming the automatic one.
        store->armAutoUpload(options());
        store->startUpload(std::nullopt, options());
        if (c.held) {
            letAutomaticStartDecide(*store);
            EXPECT_TRUE(client->state->started.isEmpty()) << "nothing goes while the records cannot be read";
            refusal.reset();
            ::chmod(QFile::encodeName(journal).constData(), 0644);
        }
        const QStringList expected = c.held ? fresh : QStringList{QStringLiteral("N3.jpg"), QStringLiteral("N4.jpg")};
        ASSERT_TRUE(waitUntil([&] { return store->completedCount() == expected.size() && !store->isUploading(); }, 20000));
        EXPECT_EQ(client->state->started, expected);
        EXPECT_EQ(store->duplicateCount(), back - expected.size());
        ASSERT_TRUE(waitUntil([&] { return stored().isEmpty(); })) << stored().join(u' ').toStdString();
        quit(store);

        // With the list empty nothing is handed on: the start queues nothing, at once.
        store = launch();
        EXPECT_EQ(store->totalCount(), 0);
        quit(store);
    }
}

// What leaves the list: a photo the photographer takes out of the queue, and the queue cleared;
// a file deleted while the program was not running is dropped with a word, once.
TEST_F(UploadStoreAutoIntake, APhotoTakenOutOfTheQueueOrDeletedLeavesTheList)
{
    const QStringList photos{QStringLiteral("A.jpg"), QStringLiteral("B.jpg"), QStringLiteral("C.jpg")};
    auto store = launch();
    store->addFoundFiles(files(photos));
    ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, 3); }));
    store->remove(*find(*store, QStringLiteral("B.jpg")));
    quit(store);
    EXPECT_EQ(stored(), pathsOf({QStringLiteral("A.jpg"), QStringLiteral("C.jpg")}));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("C.jpg"))));

    store = launch();
    ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, 1) && stored().size() == 1; }));
    EXPECT_EQ(names(store->items()), QStringList{QStringLiteral("A.jpg")});
    EXPECT_EQ(store->statusMessage(),
              QStringLiteral("Upload otomatis: 1 foto yang belum ter-upload saat Trovara ditutup masuk antrean lagi. "
                             "Tekan Mulai Upload untuk melanjutkan. 1 foto dari upload otomatis tidak ditemukan lagi "
                             "di disk dan dilewati: C.jpg."));
    quit(store);

    store = launch();
    ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, 1); }));
    EXPECT_FALSE(store->statusMessage().contains(QStringLiteral("C.jpg"))) << "told once";
    store->clearAll();
    quit(store);
    EXPECT_EQ(stored(), QStringList());
}

// A stored list this build cannot read (closed to reading, or damaged) is set aside under another
// name, kept as it was, and the photographer is told where; the list goes on afresh.
TEST_F(UploadStoreAutoIntake, AListThatCannotBeReadIsSetAsideAndTold)
{
    const QString path = TrovaraLargeDataStore::filePath(AutoIntakeBacklog::storageKey);
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool refused;
        const char *reason;
    };
    const Case cases[] = {
        {"closed to reading", AutoIntakeBacklog::encode({QStringLiteral("/photos/X.jpg")}), true, "izin ditolak"},
        {"damaged", QByteArray("[{\"path\":\"/photos/X.jpg\"},{\"pa\x01\xff"), false, "rusak"},
        {"another form", QByteArray("{\"paths\":[\"/photos/X.jpg\"]}"), false, "bentuk tidak dikenal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        afresh();
        writeFile(path, c.bytes);
        std::optional<OpenRefusals> refusal;
        if (c.refused)
            refusal.emplace(path);
        auto store = launch();
        ASSERT_TRUE(waitUntil([&] { return !store->statusMessage().startsWith(QStringLiteral("Siap")); }));
        refusal.reset();
        const QStringList asides = QDir(TrovaraLargeDataStore::directory())
                                       .entryList({QFileInfo(path).completeBaseName() + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(asides.size(), 1);
        const QString aside = TrovaraLargeDataStore::directory() + QLatin1Char('/') + asides.first();
        EXPECT_EQ(store->statusMessage(),
                  QStringLiteral("Daftar foto upload otomatis yang belum ter-upload tidak dapat dibaca: %1 (%2); file "
                                 "itu disimpan sebagai %3. Foto di dalamnya tidak masuk antrean lagi: periksa folder "
                                 "pantauan dan folder kamera.")
                      .arg(path, QLatin1String(c.reason), aside));
        EXPECT_EQ(readFile(aside), c.bytes) << "kept as it was";

        store->addFoundFiles(files({QStringLiteral("D.jpg")}));
        EXPECT_EQ(stored(), pathsOf({QStringLiteral("D.jpg")}));
        quit(store);
        QFile::remove(aside);
    }
}
