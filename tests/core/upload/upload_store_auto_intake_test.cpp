// Photos the watched folder and the camera hand to the queue are kept until they are uploaded: a
// quit, during a hold or in the middle of a slow run, loses none of them, and none goes up twice.
#include "in_memory_keychain.h"
#include "lumora/fake_lumora.h"
#include "open_refusals.h"
#include "upload_test_support.h"

#include "core/common/storage_notices.h"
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
    static QStringList stored() { return storedFoundPaths(); }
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
        ASSERT_TRUE(waitUntil([&] { return stored() == foundPaths; }));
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
                                     "ditutup masuk antrean lagi. Foto ini menunggu sampai Anda menekan "
                                     "Mulai Upload; upload otomatis tidak berjalan sendiri setelah Trovara "
                                     "dibuka lagi."));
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
                             "Foto ini menunggu sampai Anda menekan Mulai Upload; upload otomatis tidak berjalan "
                             "sendiri setelah Trovara dibuka lagi. 1 foto dari upload otomatis tidak ditemukan lagi "
                             "di disk dan dilewati: C.jpg."));
    quit(store);

    store = launch();
    ASSERT_TRUE(waitUntil([&] { return queuedAndRead(*store, 1); }));
    EXPECT_FALSE(store->statusMessage().contains(QStringLiteral("C.jpg"))) << "told once";
    store->clearAll();
    quit(store);
    EXPECT_EQ(stored(), QStringList());
}

// A stored list or journal this build cannot read (closed to reading, or damaged) is set aside
// under another name, kept as it was, and the photographer is told where; the list goes on afresh.
TEST_F(UploadStoreAutoIntake, AListThatCannotBeReadIsSetAsideAndTold)
{
    const QString list = AutoIntakeBacklog::listPath();
    const QString journal = AutoIntakeBacklog::journalPath();
    struct Case
    {
        const char *what;
        QString path;
        QByteArray bytes;
        bool refused;
        const char *reason;
    };
    const Case cases[] = {
        {"closed to reading", list, AutoIntakeBacklog::encode({QStringLiteral("/photos/X.jpg")}), true, "izin ditolak"},
        {"damaged", list, QByteArray("[{\"path\":\"/photos/X.jpg\"},{\"pa\x01\xff"), false, "rusak"},
        {"another form", list, QByteArray("{\"paths\":[\"/photos/X.jpg\"]}"), false, "bentuk tidak dikenal"},
        {"a journal closed to reading", journal, AutoIntakeBacklog::line(true, QStringLiteral("/photos/X.jpg")), true,
         "izin ditolak"},
        {"a damaged journal", journal, QByteArray("[\"+\",\"/photos/X\x01\xff\n"), false, "rusak"},
        {"a journal of another form", journal, QByteArray("[\"moved\",\"/photos/X.jpg\",\"/photos/Y.jpg\"]\n"), false,
         "bentuk tidak dikenal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        afresh();
        writeFile(c.path, c.bytes);
        std::optional<OpenRefusals> refusal;
        if (c.refused)
            refusal.emplace(c.path);
        auto store = launch();
        ASSERT_TRUE(waitUntil([&] { return !store->statusMessage().startsWith(QStringLiteral("Siap")); }));
        refusal.reset();
        const QStringList asides = QDir(TrovaraLargeDataStore::directory())
                                       .entryList({QFileInfo(c.path).completeBaseName() + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(asides.size(), 1);
        const QString aside = TrovaraLargeDataStore::directory() + QLatin1Char('/') + asides.first();
        EXPECT_EQ(store->statusMessage(),
                  QStringLiteral("Daftar foto upload otomatis yang belum ter-upload tidak dapat dibaca: %1 (%2); file "
                                 "itu disimpan sebagai %3. Foto di dalamnya tidak masuk antrean lagi: periksa folder "
                                 "pantauan dan folder kamera.")
                      .arg(c.path, QLatin1String(c.reason), aside));
        EXPECT_EQ(readFile(aside), c.bytes) << "kept as it was";

        store->addFoundFiles(files({QStringLiteral("D.jpg")}));
        ASSERT_TRUE(waitUntil([&] { return stored() == pathsOf({QStringLiteral("D.jpg")}); }));
        quit(store);
        QFile::remove(aside);
    }
}

// What the next start reads is what the last write left, whatever moment a crash chose: a list an
// earlier version wrote, the changes appended since the list was written whole, a last line a crash
// cut, a list written whole whose journal was not emptied yet. The next change lands as a whole
// line after any of them.
TEST_F(UploadStoreAutoIntake, TheNextStartReadsWhatTheLastWriteLeft)
{
    const QString a = QStringLiteral("/photos/A.jpg");
    const QString b = QStringLiteral("/photos/B.jpg");
    const QString c = QStringLiteral("/photos/C.jpg");
    const QString d = QStringLiteral("/photos/D.jpg");
    const QByteArray appended = AutoIntakeBacklog::line(true, c) + AutoIntakeBacklog::line(false, a);
    const struct
    {
        const char *what;
        QStringList list;
        QByteArray journal;
        QStringList read;
    } cases[] = {
        {"a list an earlier version wrote", {a, b}, {}, {a, b}},
        {"changes appended to the list", {a, b}, appended, {b, c}},
        {"a last line a crash cut", {a, b}, AutoIntakeBacklog::line(true, c) + AutoIntakeBacklog::line(false, a).left(9), {a, b, c}},
        {"a list written whole, its journal not emptied", {b, c}, appended, {b, c}},
        {"a journal alone", {}, AutoIntakeBacklog::line(true, a), {a}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        afresh();
        if (!k.list.isEmpty())
            writeFile(AutoIntakeBacklog::listPath(), AutoIntakeBacklog::encode(k.list));
        if (!k.journal.isEmpty())
            writeFile(AutoIntakeBacklog::journalPath(), k.journal);
        AutoIntakeBacklog backlog;
        backlog.load();
        EXPECT_EQ(backlog.paths(), k.read);
        EXPECT_TRUE(backlog.unreadable().isEmpty());
        backlog.add({d});
        backlog.waitForWrites();
        const AutoIntakeBacklog::Stored next = AutoIntakeBacklog::readStored();
        EXPECT_EQ(next.paths.ordered(), k.read + QStringList{d});
        EXPECT_TRUE(next.unreadable.isEmpty());
    }
}

// One more photo is one line appended to the journal: the list written whole stays as it was,
// however many photos wait in it.
TEST_F(UploadStoreAutoIntake, OneMorePhotoIsALineAppendedAndTheListStaysAsItWas)
{
    QStringList waiting;
    for (int i = 0; i < 2000; ++i)
        waiting.append(QStringLiteral("/photos/W%1.jpg").arg(i));
    const QString list = AutoIntakeBacklog::listPath();
    writeFile(list, AutoIntakeBacklog::encode(waiting));
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &before), 0);

    auto store = makeStore();
    const QList<QUrl> photos = files({QStringLiteral("N1.jpg"), QStringLiteral("N2.jpg")});
    store->addFoundFiles({photos[0]});
    ASSERT_TRUE(waitUntil([&] { return storedFoundPaths().contains(photos[0].toLocalFile()); }));
    // Written after the first: once it is on the disk, whatever the first one's write set off is done.
    bool stored = false;
    store->keepFoundFiles({photos[1]}, [&stored] { stored = true; });
    ASSERT_TRUE(waitUntil([&] { return stored; }));
    EXPECT_EQ(storedFoundPaths(), waiting + QStringList({photos[0].toLocalFile(), photos[1].toLocalFile()}));
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(list), AutoIntakeBacklog::encode(waiting));
    EXPECT_EQ(readFile(AutoIntakeBacklog::journalPath()),
              AutoIntakeBacklog::line(true, photos[0].toLocalFile()) + AutoIntakeBacklog::line(true, photos[1].toLocalFile()));
    quit(store);
}

// Each change is appended; now and then the list is written whole and the journal emptied. What the
// next start reads is what the program holds after every change, and at the end the list file alone
// holds it, as an earlier version reads it.
TEST_F(UploadStoreAutoIntake, ChangesAppendedAndWrittenWholeNowAndThenLoseNone)
{
    QStringList held;
    {
        AutoIntakeBacklog backlog;
        backlog.load();
        int changes = 0;
        for (int i = 0; i < 1200; ++i) {
            const QString path = QStringLiteral("/photos/P%1.jpg").arg(i);
            backlog.add({path});
            held.append(path);
            ++changes;
            if (i % 3 == 2) {
                backlog.remove({held.takeAt(held.size() / 2)});
                ++changes;
            }
        }
        backlog.waitForWrites();
        EXPECT_EQ(storedFoundPaths(), held);
        EXPECT_TRUE(QFileInfo::exists(AutoIntakeBacklog::listPath())) << "written whole meanwhile";
        EXPECT_LT(readFile(AutoIntakeBacklog::journalPath()).count('\n'), changes);
        backlog.finish();
    }
    EXPECT_EQ(AutoIntakeBacklog::decode(readFile(AutoIntakeBacklog::listPath())), held);
    EXPECT_EQ(readFile(AutoIntakeBacklog::journalPath()), QByteArray());
}

// A photo kept for the next start (a camera download) is told stored only once it is on the disk.
// A write that fails is told to the photographer and tried again with the next change; nothing
// handed in is lost, and the photo is told stored once it is there.
TEST_F(UploadStoreAutoIntake, AKeptPhotoIsToldStoredOnlyOnceItIsOnTheDisk)
{
    auto store = launch();
    const QList<QUrl> photos = files({QStringLiteral("A.jpg"), QStringLiteral("B.jpg"), QStringLiteral("C.jpg")});
    const auto keep = [&](const QUrl &photo, std::optional<QStringList> &told) {
        store->keepFoundFiles({photo}, [&told] { told = storedFoundPaths(); });
    };
    std::optional<QStringList> toldA;
    keep(photos[0], toldA);
    ASSERT_TRUE(waitUntil([&] { return toldA.has_value(); }));
    EXPECT_EQ(*toldA, QStringList{photos[0].toLocalFile()});

    // Every append fails while a folder stands where the journal goes.
    const QString journal = AutoIntakeBacklog::journalPath();
    const QString away = journal + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(journal, away));
    ASSERT_TRUE(QDir().mkpath(journal));
    std::optional<QStringList> toldB;
    keep(photos[1], toldB);
    ASSERT_TRUE(waitUntil([&] {
        const auto failure = StorageNotices::shared().current();
        return failure && failure->path == journal;
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(toldB.has_value());
    EXPECT_TRUE(store->queue().items().isEmpty()) << "kept, not queued";

    ASSERT_TRUE(QDir(journal).removeRecursively());
    ASSERT_TRUE(QFile::rename(away, journal));
    std::optional<QStringList> toldC;
    keep(photos[2], toldC);
    ASSERT_TRUE(waitUntil([&] { return toldB.has_value() && toldC.has_value(); }));
    EXPECT_TRUE(toldB->contains(photos[1].toLocalFile()));
    EXPECT_TRUE(toldC->contains(photos[2].toLocalFile()));
    EXPECT_EQ(storedFoundPaths(),
              (QStringList{photos[0].toLocalFile(), photos[1].toLocalFile(), photos[2].toLocalFile()}));
    EXPECT_FALSE(StorageNotices::shared().current());
    quit(store);
}
