#include "file_size_limit.h"
#include "upload_test_support.h"

#include "core/common/json_util.h"
#include "core/upload/upload_record_journal.h"
#include "core/upload/upload_record_map.h"

#include <QRandomGenerator>
#include <QTimeZone>

using namespace trovara;
using namespace trovara::test;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class UploadRecordJournalTest : public UploadStoreTest
{
protected:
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
