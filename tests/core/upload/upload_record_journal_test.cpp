#include "file_size_limit.h"
#include "pread_faults.h"
#include "upload_test_support.h"

#include "core/common/json_util.h"
#include "core/common/storage_notices.h"
#include "core/upload/upload_record_journal.h"
#include "core/upload/upload_record_map.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <thread>

#include <sys/stat.h>

using namespace trovara;
using namespace trovara::test;

class UploadRecordJournalTest : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        removeSetAside();
    }
    void TearDown() override { removeSetAside(); }

    // The copies kept of stored records that could not be read.
    static QStringList setAside()
    {
        QStringList paths;
        const QDir dir(TrovaraLargeDataStore::directory());
        for (const QString &name : dir.entryList({QStringLiteral("*.unreadable-*")}, QDir::Files, QDir::Name))
            paths.append(dir.filePath(name));
        return paths;
    }
    static void removeSetAside()
    {
        for (const QString &path : setAside())
            QFile::remove(path);
    }

    const QString journalPath = UploadRecordWriter::defaultJournalPath();
};

// A write costs the size of the change: the records stay as they are on disk, the change goes to
// the journal, and the next start reads both.
TEST_F(UploadRecordJournalTest, ChangesGoToTheJournalAndTheNextStartReadsThemOverTheRecords)
{
    AccountStringMaps fingerprints;
    fingerprints[QStringLiteral("acc-1")][QStringLiteral("fp-1")] = QStringLiteral("old.jpg");
    fingerprints[QStringLiteral("acc-1")][QStringLiteral("fp-2")] = QStringLiteral("b.jpg");
    ASSERT_TRUE(TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(fingerprints), UploadRecords::fingerprintDefaultsKey));
    const QByteArray recordsBefore = *TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey);

    UploadedCanopyMetadata canopy;
    canopy.id = QStringLiteral("T-1");
    canopy.name = QStringLiteral("Lari \"Pagi\" \\ Jakarta 🏃");
    canopy.updatedAt = QDateTime::fromMSecsSinceEpoch(1'767'000'000'123, QTimeZone::utc());
    {
        UploadRecordWriter writer;
        writer.load().waitForFinished();
        writer.setFingerprint(QStringLiteral("acc-1"), QStringLiteral("fp-1"), QStringLiteral("new.jpg"));
        writer.setFingerprint(QStringLiteral("acc-2"), QStringLiteral("fp-3"), QStringLiteral("c\n.jpg"));
        writer.setOriginal(QStringLiteral("acc-1"), QStringLiteral("AbC"), QStringLiteral("/foto/é.jpg"));
        writer.setMetadata(QStringLiteral("acc-1"), QStringLiteral("remote:abc"), canopy);
        writer.setMetadata(QStringLiteral("acc-1"), QStringLiteral("tree:gone"), canopy);
        writer.removeMetadata(QStringLiteral("acc-1"), QStringLiteral("tree:gone"));
        writer.schedule();
        writer.waitForDone();
        EXPECT_EQ(writer.statistics().folds, 0);
    }
    EXPECT_EQ(*TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey), recordsBefore);
    EXPECT_GT(QFileInfo(journalPath).size(), 0);

    fingerprints[QStringLiteral("acc-1")][QStringLiteral("fp-1")] = QStringLiteral("new.jpg");
    fingerprints[QStringLiteral("acc-2")][QStringLiteral("fp-3")] = QStringLiteral("c\n.jpg");
    const auto stored = storedRecords();
    EXPECT_EQ(toHash(stored->fingerprints), fingerprints);
    EXPECT_EQ(toHash(stored->originals).value(QStringLiteral("acc-1")).value(QStringLiteral("AbC")), QStringLiteral("/foto/é.jpg"));
    const AccountCanopyMetadata metadata = stored->metadata.toHash();
    EXPECT_EQ(metadata.value(QStringLiteral("acc-1")).keys(), QStringList{QStringLiteral("remote:abc")});
    EXPECT_EQ(metadata.value(QStringLiteral("acc-1")).value(QStringLiteral("remote:abc")), canopy);
}

// A crash in the middle of an append leaves a cut line at the end: the start reads the whole lines
// before it, and the next append replaces the cut one instead of running on from it.
TEST_F(UploadRecordJournalTest, ALineCutByACrashIsLeftOutAndTheNextLineTakesItsPlace)
{
    const QByteArray whole = UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-1"), QStringLiteral("a.jpg"));
    writeFile(journalPath, whole + whole.left(20));
    EXPECT_EQ(toHash(storedRecords()->fingerprints).value(QStringLiteral("default")).size(), 1);

    UploadRecordJournal journal(journalPath);
    const QByteArray next = UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-2"), QStringLiteral("b.jpg"));
    ASSERT_TRUE(journal.append(next));
    EXPECT_EQ(readFile(journalPath), whole + next);

    // A disk that fills up halfway through a line takes nothing of it.
    const QByteArray third = UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-3"), QStringLiteral("c.jpg"));
    {
        FileSizeLimit full(rlim_t(whole.size() + next.size() + 10));
        const auto appended = journal.append(third);
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.error().kind, StorageFailure::Kind::full);
    }
    EXPECT_EQ(readFile(journalPath), whole + next);
    ASSERT_TRUE(journal.append(third));
    EXPECT_EQ(toHash(storedRecords()->fingerprints).value(QStringLiteral("default")).size(), 3);
}

// Lines a newer build wrote, or a damaged journal or record: nothing that cannot be read is dropped
// or written over. A copy of it is kept at once, and the photographer learns which file, why and
// where the copy is; what can be read still counts. Until the photographer lets it go, every start
// holds as the first did, and names the same copy. Once let go, it leaves the records and the next
// start finds nothing more to hold for.
TEST_F(UploadRecordJournalTest, WhatCannotBeReadIsSetAsideAndStandsUntilThePhotographerLetsItGo)
{
    const auto line = [](const char *fingerprint) {
        return UploadRecords::fingerprintLine(QStringLiteral("default"), QString::fromLatin1(fingerprint),
                                              QStringLiteral("a.jpg"));
    };
    QByteArray newer;
    for (int i = 0; i < 30; ++i)
        newer += "[\"f\",\"default\",\"fp-n" + QByteArray::number(i) + "\",\"IMG_" + QByteArray::number(i) +
            ".jpg\",{\"bytes\":1200}]\n";
    QByteArray garbage(4096, Qt::Uninitialized);
    QRandomGenerator random(43);
    for (char &c : garbage)
        c = char(random.bounded(256));
    garbage.replace('\n', ' ');
    QByteArray garbageLines = garbage;
    for (qsizetype at = 100; at < garbageLines.size(); at += 300)
        garbageLines[at] = '\n';
    garbageLines += '\n';
    const QByteArray damaged = "[\"f\",\"default\",\"fp-2\"\x01\x02\xff]\n";

    struct Case
    {
        const char *name;
        QByteArray journal;
        QByteArray fingerprints;
        // What must be found in the copies kept, why it could not be read, and how many
        // fingerprints still read.
        QByteArray unread;
        const char *reason;
        qsizetype understood;
    };
    const QList<Case> cases{
        {"every line a newer build's", newer, {}, newer, "bentuk tidak dikenal", 0},
        {"lines of garbage", garbageLines, {}, garbageLines, "rusak", 0},
        {"garbage without a line feed", garbage, {}, garbage, "rusak", 0},
        {"one damaged line among others", line("fp-1") + damaged + line("fp-3"), {}, damaged, "rusak", 2},
        {"a record file cut short", line("fp-1"), R"({"default":{"fp-0":"x.jpg","fp-)",
         R"({"default":{"fp-0":"x.jpg","fp-)", "rusak", 1},
        {"a record file of another form", line("fp-1"), R"({"default":[{"fp":"fp-0","name":"x.jpg"}]})",
         R"({"default":[{"fp":"fp-0","name":"x.jpg"}]})", "bentuk tidak dikenal", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeFile(journalPath, c.journal);
        if (!c.fingerprints.isEmpty())
            writeFile(TrovaraLargeDataStore::filePath(UploadRecords::fingerprintDefaultsKey), c.fingerprints);
        QStringList copies;
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(testing::Message() << "start " << start);
            UploadStore store;
            ASSERT_TRUE(waitUntil([&] { return store.isHeldByUnreadableRecords(); }));
            EXPECT_TRUE(store.statusMessage().contains(QStringLiteral("(") + QLatin1String(c.reason)));
            if (start == 1)
                copies = setAside();
            ASSERT_FALSE(copies.isEmpty());
            EXPECT_EQ(setAside(), copies) << "kept once, whatever the starts";
            QByteArray kept;
            for (const QString &copy : std::as_const(copies)) {
                EXPECT_TRUE(store.statusMessage().contains(copy)) << copy.toStdString();
                kept += readFile(copy);
            }
            EXPECT_TRUE(kept.contains(c.unread));
            EXPECT_EQ(store.uploadedFingerprintsByAccount().value(QStringLiteral("default")).size(), c.understood);
            if (start == 2) {
                store.uploadUnrecognisedAgain();
                EXPECT_FALSE(store.isHeldByUnreadableRecords());
                EXPECT_TRUE(waitUntil([&] { return !store.statusMessage().contains(QStringLiteral("tidak dapat dibaca")); }));
            }
            store.stopForApplicationTermination();
        }
        UploadStore next;
        next.waitForPendingRecordWrites();
        spin();
        EXPECT_FALSE(next.isHeldByUnreadableRecords());
        EXPECT_FALSE(next.statusMessage().contains(QStringLiteral("tidak dapat dibaca")));
        EXPECT_EQ(setAside(), copies);
        EXPECT_EQ(next.uploadedFingerprintsByAccount().value(QStringLiteral("default")).size(), c.understood);
    }
}

// The photographer lets go of a damaged line, but the records cannot be written whole (the disk is
// full): the fold is owed at every start, and each start keeps the one copy made at the first, not
// another under a new number.
TEST_F(UploadRecordJournalTest, AFoldThatKeepsFailingAcrossStartsKeepsOneCopy)
{
    AccountStringMaps fingerprints;
    for (int i = 0; i < 3000; ++i)
        fingerprints[QStringLiteral("default")][QStringLiteral("fp-%1").arg(i)] = QString(80, QLatin1Char('n'));
    const QByteArray records = UploadRecords::encodeStringMaps(fingerprints);
    writeFile(TrovaraLargeDataStore::filePath(UploadRecords::fingerprintDefaultsKey), records);
    writeFile(journalPath, UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-x"), QStringLiteral("x.jpg"))
                               + "[\"f\",\"default\",\"fp-y\"\x01\xff]\n");
    // Room for the copy of the journal, none for the records written whole.
    FileSizeLimit full(rlim_t(records.size() / 2));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        UploadStore store;
        ASSERT_TRUE(waitUntil([&] { return store.isHeldByUnreadableRecords(); }));
        store.uploadUnrecognisedAgain();
        store.waitForPendingRecordWrites();
        EXPECT_EQ(setAside().size(), 1);
        EXPECT_EQ(*TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey), records) << "not written over";
    }
}

// A card or disk that fails to give bytes back: the append that has to read the journal's end
// fails as a write that cannot be made (the run holds), and neither it nor a fold ever shortens
// the journal.
TEST_F(UploadRecordJournalTest, AReadThatFailsNeverShortensTheJournal)
{
    const QByteArray line = UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-1"),
                                                           QStringLiteral("a.jpg"));
    const QByteArray next = UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("fp-2"),
                                                           QStringLiteral("b.jpg"));
    for (const auto fault : {PreadFaults::Fault::error, PreadFaults::Fault::end}) {
        SCOPED_TRACE(fault == PreadFaults::Fault::error ? "error" : "short");
        SetUp();
        // A line cut by a crash at the end: the append reads back to the last whole line.
        const QByteArray before = line + line + line.left(20);
        writeFile(journalPath, before);
        UploadRecordWriter writer;
        writer.load().waitForFinished();
        UploadRecordJournal journal(journalPath);
        {
            const PreadFaults failing(journalPath, fault);
            const auto appended = journal.append(next);
            ASSERT_FALSE(appended);
            EXPECT_EQ(appended.error().errorNumber, EIO);
            EXPECT_EQ(readFile(journalPath), before);
            {
                const UploadRecordJournal::Lock lock(journal, true);
                EXPECT_FALSE(journal.dropBefore(line.size()));
            }
            EXPECT_EQ(readFile(journalPath), before);
            writer.foldIfSmall();
            EXPECT_GT(PreadFaults::faults(), 2);
            EXPECT_EQ(readFile(journalPath), before);
        }
        ASSERT_TRUE(journal.append(next));
        EXPECT_EQ(readFile(journalPath), line + line + next);
    }
}

// A fold reads every record, 37 MB at 100,000 uploads; completions are written meanwhile. A record
// file that is a pipe holds the fold in its reading for as long as the test wants.
TEST_F(UploadRecordJournalTest, AppendsGoOnWhileAFoldReadsTheRecords)
{
    UploadRecordWriter writer;
    writer.load().waitForFinished();
    writer.setFingerprint(QStringLiteral("default"), QStringLiteral("fp-1"), QStringLiteral("a.jpg"));
    writer.schedule();
    writer.waitForDone();
    const QByteArray records = QFile::encodeName(TrovaraLargeDataStore::filePath(UploadRecords::fingerprintDefaultsKey));
    ASSERT_EQ(::mkfifo(records.constData(), 0600), 0);
    std::thread fold([&writer] { writer.foldIfSmall(); });
    int pipe = -1;
    // The pipe opens for writing once the fold is reading it.
    EXPECT_TRUE(waitUntil([&] { return (pipe = ::open(records.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, 60000));

    writer.setFingerprint(QStringLiteral("default"), QStringLiteral("fp-2"), QStringLiteral("b.jpg"));
    const quint64 ticket = writer.schedule();
    EXPECT_TRUE(waitUntil([&] { return writer.isWritten(ticket); }, 60000));

    if (pipe >= 0) {
        EXPECT_EQ(::write(pipe, "{}", 2), 2);
        ::close(pipe);
    }
    fold.join();
    writer.waitForDone();
    EXPECT_EQ(writer.statistics().folds, 1);
    const AccountStringMaps stored = toHash(storedRecords()->fingerprints);
    EXPECT_EQ(stored.value(QStringLiteral("default")).keys().size(), 2);
}

// A fold that failed for want of room leaves the red notice standing only until there is room:
// it is done again then, also when nothing else is being written.
TEST_F(UploadRecordJournalTest, AFoldThatFailedForWantOfRoomIsDoneOnceThereIsRoomAgain)
{
    const QString name(150, QLatin1Char('n'));
    AccountStringMaps fingerprints;
    for (int i = 0; i < 7000; ++i)
        fingerprints[QStringLiteral("default")][QStringLiteral("fp-%1").arg(i)] = name;
    ASSERT_TRUE(TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(fingerprints),
                                           UploadRecords::fingerprintDefaultsKey));
    // Just short of a fold.
    QByteArray journal;
    for (int i = 0; journal.size() < (1 << 20) - 100; ++i)
        journal += UploadRecords::fingerprintLine(QStringLiteral("default"), QStringLiteral("j-%1").arg(i), name);
    writeFile(journalPath, journal);

    UploadStore store;
    run(store.addFilesBatch(files({QStringLiteral("a.jpg")})));
    ASSERT_TRUE(waitUntil([&] { return settled(store); }));
    const QString recordPath = TrovaraLargeDataStore::filePath(UploadRecords::fingerprintDefaultsKey);
    {
        // Room for the completion's line, none for the records written whole.
        FileSizeLimit full(rlim_t(journal.size() + (300 << 10)));
        store.markCompleted(store.items().first().id, std::nullopt, QStringLiteral("p1"), std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto failure = StorageNotices::shared().current();
                return failure && failure->path == recordPath;
            },
            60000));
        EXPECT_EQ(StorageNotices::shared().current()->kind, StorageFailure::Kind::full);
        EXPECT_FALSE(store.recordWriteFailure()) << "the journal holds everything: nothing waits for the fold";
    }
    EXPECT_TRUE(waitUntil([] { return !StorageNotices::shared().current(); }, 60000));
    EXPECT_EQ(UploadRecords::decodeStringMaps(*TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey))
                  ->value(QStringLiteral("default"))
                  .size(),
              fingerprints.value(QStringLiteral("default")).size() + journal.count('\n') + 1);
    EXPECT_LT(QFileInfo(journalPath).size(), 1000);
}

// Once the journal has grown, it is folded into the records, in the form earlier versions read,
// and only the lines that came after the fold stay in it.
TEST_F(UploadRecordJournalTest, AGrownJournalIsFoldedIntoTheRecords)
{
    AccountStringMaps expected;
    UploadRecordWriter writer;
    writer.load().waitForFinished();
    const QString longName = QString(150, QLatin1Char('n'));
    for (int i = 0; i < 7000; ++i) {
        const QString fingerprint = QStringLiteral("fp-%1").arg(i);
        writer.setFingerprint(QStringLiteral("default"), fingerprint, longName);
        expected[QStringLiteral("default")][fingerprint] = longName;
    }
    writer.schedule();
    writer.waitForDone();
    writer.setFingerprint(QStringLiteral("default"), QStringLiteral("after"), QStringLiteral("a.jpg"));
    expected[QStringLiteral("default")][QStringLiteral("after")] = QStringLiteral("a.jpg");
    writer.schedule();
    writer.waitForDone();

    EXPECT_EQ(writer.statistics().folds, 1);
    const auto folded = UploadRecords::decodeStringMaps(*TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->value(QStringLiteral("default")).size(), 7000);
    EXPECT_LT(QFileInfo(journalPath).size(), 200);
    EXPECT_EQ(toHash(storedRecords()->fingerprints), expected);
}

// The compact map against a plain hash, through inserts, overwrites and removals that make it
// grow, reuse removed slots and compact its buffer.
TEST(UploadRecordMap, HoldsWhatAHashHolds)
{
    UploadRecordMap map;
    QHash<QByteArray, QByteArray> model;
    QRandomGenerator random(7);
    for (int step = 0; step < 60'000; ++step) {
        const QByteArray key = "key-" + QByteArray::number(random.bounded(5000));
        const quint32 action = random.bounded(10);
        if (action < 6) {
            const QByteArray value = QByteArray(int(random.bounded(300)), char('a' + step % 26));
            map.insert(key, value);
            model.insert(key, value);
        } else if (action < 9) {
            EXPECT_EQ(map.remove(key), model.remove(key) > 0);
        } else {
            const auto found = map.find(key);
            ASSERT_EQ(found.has_value(), model.contains(key));
            if (found) {
                EXPECT_EQ(*found, model.value(key));
            }
        }
    }
    EXPECT_EQ(map.size(), model.size());
    QHash<QByteArray, QByteArray> seen;
    map.forEach([&seen](QByteArrayView key, QByteArrayView value) { seen.insert(key.toByteArray(), value.toByteArray()); });
    EXPECT_EQ(seen, model);
    map.insert("", "");
    EXPECT_EQ(map.find(""), QByteArrayView(""));
}

// The stored records are read without a JSON document: every form a JSON writer may have used is
// read as one, and anything that is not such a record is refused whole.
TEST(UploadRecordsReading, ReadsAnyJsonFormAndRefusesTheRest)
{
    struct Case
    {
        const char *name;
        QByteArray json;
        std::optional<AccountStringMaps> maps;
    };
    const auto one = [](const char *account, const char *key, const QString &value) {
        AccountStringMaps maps;
        maps[QString::fromUtf8(account)][QString::fromUtf8(key)] = value;
        return maps;
    };
    const QList<Case> cases{
        {"spaces and line breaks", " {\n \"a\" : { \"k\" :\t\"v\" } }\r\n", one("a", "k", QStringLiteral("v"))},
        {"escapes", R"({"a\u0062":{"\"\\\/\b\f\n\r\t":"\u00e9\ud83c\udfc3"}})", one("ab", "\"\\/\b\f\n\r\t", QStringLiteral("é🏃"))},
        {"lone surrogate", R"({"a":{"k":"\ud83c"}})", one("a", "k", QString(QChar(0xFFFD)))},
        {"empty account", R"({"a":{}})", AccountStringMaps{{QStringLiteral("a"), {}}}},
        {"empty", "{}", AccountStringMaps{}},
        {"a number value", R"({"a":{"k":1}})", std::nullopt},
        {"an array", R"([])", std::nullopt},
        {"trailing text", R"({"a":{}} x)", std::nullopt},
        {"cut", R"({"a":{"k":"v")", std::nullopt},
        {"raw line feed in a string", "{\"a\":{\"k\":\"v\nw\"}}", std::nullopt},
        {"invalid UTF-8", "{\"a\":{\"k\":\"\xC3\x28\"}}", std::nullopt},
        {"unknown escape", R"({"a":{"k":"\x41"}})", std::nullopt},
        {"trailing comma", R"({"a":{"k":"v",}})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadRecords::decodeStringMaps(c.json), c.maps);
    }

    // Canopy metadata: null optionals are absent, unknown keys are passed over, a missing name
    // or a name of another type refuses the record.
    const auto metadata = UploadRecords::decodeCanopyMetadata(
        R"({"a":{"tree:x":{"id":"X","name":"N","coverURL":null,"extra":[1,{"b":[true,false,null]}],"updatedAt":10.5}}})");
    ASSERT_TRUE(metadata);
    const UploadedCanopyMetadata record = metadata->value(QStringLiteral("a")).value(QStringLiteral("tree:x"));
    EXPECT_EQ(record.name, QStringLiteral("N"));
    EXPECT_FALSE(record.coverURL);
    EXPECT_EQ(record.updatedAt, json::fromReferenceSeconds(10.5));
    EXPECT_FALSE(UploadRecords::decodeCanopyMetadata(R"({"a":{"t":{"id":"X"}}})"));
    EXPECT_FALSE(UploadRecords::decodeCanopyMetadata(R"({"a":{"t":{"id":"X","name":null}}})"));
    EXPECT_FALSE(UploadRecords::decodeCanopyMetadata(R"({"a":{"t":{"id":"X","name":"N","updatedAt":"x"}}})"));
}
