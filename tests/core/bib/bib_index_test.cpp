/*
 * Checks the bib index at three levels: date text, JSON coding, and the file on disk with its
 * saver. Records come from one builder with fixed UTC times, so results depend on neither the
 * clock nor the machine's time zone. The disk tests write through the store or the saver into a
 * temporary folder, then compare the raw bytes or the records loaded back. The failure tests plant
 * damaged files, block the folder or cap the file size, and check that earlier data survives.
 */
#include "file_size_limit.h"
#include "test_util.h"

#include "core/bib/bib_dates.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/bib/bib_index_json.h"
#include "core/bib/bib_index_saver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

QDateTime at(int hour, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second, msec), QTimeZone::utc());
}

// Apart from the upload time and status, each value is fixed or built from the id, so two calls
// with the same arguments give equal records. Fields not set here keep their defaults; tests that
// need them fill them in.
BIBAnalysisRecord record(const QString &id, const QDateTime &uploadedAt,
                         BIBAnalysisStatus status = BIBAnalysisStatus::recognized)
{
    BIBAnalysisRecord r;
    r.id = id;
    r.fileName = id + QStringLiteral(".jpg");
    r.filePath = QStringLiteral("/photos/") + id + QStringLiteral(".jpg");
    r.remoteID = QStringLiteral("gdrive:") + id;
    r.uploadedAt = uploadedAt;
    r.fileSize = 2048;
    r.status = status;
    r.candidates = {{QStringLiteral("1234"), QStringLiteral("1234"), 0.9f, 2}};
    return r;
}

// A missing file and an empty one both give empty bytes, so a test that expects empty content must
// check separately that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this one: after a failed open the calling test
// still goes on. The file is closed on return, so its bytes can be read back at once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class BIBIndexFile : public ::testing::Test
{
protected:
    // Nothing creates these folders beforehand, so a first write here also shows that the store
    // makes them itself.
    QString path() const { return dir.filePath(QStringLiteral("Trovara/BIBAnalyzer/index.json")); }
    // Gives bare file names, not paths; put the folder in front before opening or removing one.
    QStringList setAside() const
    {
        return QDir(dir.filePath(QStringLiteral("Trovara/BIBAnalyzer")))
            .entryList({QStringLiteral("index.unreadable-*")}, QDir::Files);
    }

    QTemporaryDir dir;
};

} // namespace

TEST(BIBDates, WholeSecondsWrittenFractionsAndOffsetsRead)
{
    // The fraction is cut, not rounded: 5.999 seconds is written as 05, not 06.
    EXPECT_EQ(BIBDates::iso8601(at(3, 4, 5, 999)), QStringLiteral("2024-05-01T03:04:05Z"));
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T03:04:05Z"), at(3, 4, 5));
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T03:04:05.123Z"), at(3, 4, 5, 123));
    // 10:04 at +07:00 is 03:04 UTC, and ".5" is half a second, 500 ms rather than 5.
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T10:04:05.5+07:00"), at(3, 4, 5, 500));
    // In turn: no time, no zone, month 13, a point without digits, a space in place of the T, and
    // text after the zone.
    for (const char16_t *bad : {u"2024-05-01", u"2024-05-01T03:04:05", u"2024-13-01T03:04:05Z",
                                u"2024-05-01T03:04:05.Z", u"2024-05-01 03:04:05Z", u"2024-05-01T03:04:05Zjunk"})
        EXPECT_FALSE(BIBDates::parseISO8601(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST_F(BIBIndexFile, WritesCompactSortedJsonAndReadsItBack)
{
    BIBAnalysisRecord full = record(QStringLiteral("a"), at(3, 4, 5, 700));
    full.remoteURL = QStringLiteral("https://drive.google.com/file/d/a/view");
    full.analyzedAt = at(4);
    QList<BIBAnalysisRecord> records{full, record(QStringLiteral("b"), at(2))};
    ASSERT_TRUE(BIBIndexDiskStore::write(records, path()));

    const QByteArray bytes = readFile(path());
    // Pins the exact bytes: keys in alphabetical order, slashes escaped, and the confidence in
    // short form, although 0.9f widened to double is about 0.89999998.
    EXPECT_TRUE(bytes.startsWith("[{\"analyzedAt\":\"2024-05-01T04:00:00Z\",\"candidates\":[{\"appearances\":2,"
                                 "\"bibNumber\":\"1234\",\"confidence\":0.9,\"recognizedText\":\"1234\"}],"
                                 "\"fileName\":\"a.jpg\",\"filePath\":\"\\/photos\\/a.jpg\""))
        << bytes.left(300).toStdString();
    EXPECT_FALSE(bytes.contains('\n'));

    // The time passed in only names a file that is set aside, so it plays no part when the index
    // reads well.
    const BIBIndexDiskStore::Loaded loaded = BIBIndexDiskStore::load(path(), at(9));
    records[0].uploadedAt = at(3, 4, 5); // the fraction of a second is not kept
    EXPECT_EQ(loaded.records, records);
    EXPECT_FALSE(loaded.setAsidePath.has_value());

    // An empty list must still be written as "[]", because a file of zero bytes counts as
    // unreadable and is set aside.
    ASSERT_TRUE(BIBIndexDiskStore::write({}, path()));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));
    EXPECT_TRUE(BIBIndexDiskStore::load(dir.filePath(QStringLiteral("none.json")), at(9)).records.isEmpty());
}

TEST(BIBIndexJson, WritesWhatTheJsonLibraryWouldAndReadsAnyValidForm)
{
    BIBAnalysisRecord tricky = record(QStringLiteral("a"), at(1));
    // Covers a quote, a backslash, a two-byte letter, a character that takes a surrogate pair in
    // UTF-16, a newline and a bare control character. The hex escape ends at the point, which is
    // not a hex digit.
    tricky.fileName = QStringLiteral("\"Lari\" \\ é 😀\n\x01.jpg");
    tricky.message = QStringLiteral("a/b");
    tricky.faceIndexedAt = at(2);
    tricky.candidates.append({QStringLiteral("A1"), QStringLiteral("OCR alternatif: A 1"), 0.65f, 9});
    const QList<BIBAnalysisRecord> records{tricky, record(QStringLiteral("b"), at(0))};
    QJsonArray array;
    for (const BIBAnalysisRecord &r : records)
        array.append(r.toJson());
    // Qt's compact writer also sorts keys but leaves slashes bare, so escaping them in its output
    // should give the same bytes.
    EXPECT_EQ(BIBIndexJson::encode(records), QJsonDocument(array).toJson(QJsonDocument::Compact).replace("/", "\\/"));
    EXPECT_EQ(BIBIndexJson::decode(BIBIndexJson::encode(records)).records, records);

    // Another writer's spacing, key order and escapes, nulls, whole numbers written as 3.0, keys
    // this version does not know.
    const QByteArray foreign = R"( [ { "u\u0070loadedAt" : "2024-05-01T01:00:00.250Z", "status":"review",
        "candidates" : [ {"confidence":1, "appearances":2.0, "bibNumber":"\u0031\u0032\u0033", "recognizedText":"\ud83d\ude00"} ],
        "fileSize": 1e3, "id":"x", "fileName":"f", "filePath":"\/p", "message": null, "extra": {"a":[1,true,null]} } ] )";
    const BIBIndexJson::Decoded decoded = BIBIndexJson::decode(foreign);
    ASSERT_TRUE(decoded.structuralError.isEmpty()) << decoded.structuralError.toStdString();
    ASSERT_EQ(decoded.records.size(), 1);
    const BIBAnalysisRecord &r = decoded.records.first();
    EXPECT_EQ(r.uploadedAt, at(1, 0, 0, 250));
    EXPECT_EQ(r.fileSize, 1000);
    EXPECT_EQ(r.filePath, QStringLiteral("/p"));
    EXPECT_FALSE(r.message.has_value());
    EXPECT_EQ(r.candidates.first(), (BIBNumberCandidate{QStringLiteral("123"), QStringLiteral("😀"), 1.0f, 2}));

    // A record with a value of the wrong type is left out; the others stay.
    const QByteArray mixed = R"([{"id":"bad","fileName":"f","filePath":"p","uploadedAt":"2024-05-01T01:00:00Z",
        "fileSize":"12","status":"review","candidates":[]}, 7,
        {"id":"good","fileName":"f","filePath":"p","uploadedAt":"2024-05-01T01:00:00Z","fileSize":12,"status":"review","candidates":[]}])";
    // Both the text in "fileSize" and the bare 7 count as unreadable records, not as a structural
    // error, so 3 in total less 2 leaves 1.
    const BIBIndexJson::Decoded partly = BIBIndexJson::decode(mixed);
    EXPECT_EQ(partly.totalRecords, 3);
    EXPECT_EQ(partly.unreadableRecords, 2);
    ASSERT_EQ(partly.records.size(), 1);
    EXPECT_EQ(partly.records.first().id, QStringLiteral("good"));

    // Cut anywhere, the file never reads as complete.
    const QByteArray whole = BIBIndexJson::encode(records);
    // Starts with no bytes at all and ends with only the closing bracket missing.
    for (qsizetype n = 0; n < whole.size(); ++n)
        ASSERT_FALSE(BIBIndexJson::decode(whole.left(n)).structuralError.isEmpty()) << n;
    EXPECT_FALSE(BIBIndexJson::decode(whole + "]").structuralError.isEmpty());
}

// Keys written with escapes are read from the file's own bytes. Such an index once crashed the
// start-up read (a use after free, seen under AddressSanitizer).
TEST_F(BIBIndexFile, KeysWrittenWithEscapesReadLikePlainOnes)
{
    writeFile(path(), R"([{"\u0069d":"0F9E5B52-7B3E-4C55-9C7C-5E8A3E3B1A10"}])");
    const BIBIndexDiskStore::Loaded lacking = BIBIndexDiskStore::load(path(), at(9));
    EXPECT_TRUE(lacking.records.isEmpty());
    EXPECT_TRUE(lacking.setAsidePath.has_value()); // the record lacks every other required key

    BIBAnalysisRecord full = record(QStringLiteral("a"), at(3));
    full.message = QStringLiteral("m");
    const QList<BIBAnalysisRecord> records{full, record(QStringLiteral("b"), at(2))};
    // Each key's first letter written as \u00XX.
    const QString plain = QString::fromUtf8(BIBIndexJson::encode(records));
    // Matches keys only: a string value is followed by a comma or a closing brace, never by a
    // colon.
    static const QRegularExpression key(QStringLiteral("\"[a-zA-Z]\\w*\":"));
    QString text;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &m : key.globalMatch(plain)) {
        text += plain.mid(done, m.capturedStart() + 1 - done);
        text += QStringLiteral("\\u%1").arg(plain[m.capturedStart() + 1].unicode(), 4, 16, QLatin1Char('0'));
        done = m.capturedStart() + 2;
    }
    const QByteArray escaped = (text + plain.mid(done)).toUtf8();
    // Without this check, a pattern that matched nothing would leave plain keys and the test would
    // still pass.
    ASSERT_TRUE(escaped.contains(R"("\u0069d":)")) << escaped.left(200).toStdString();
    const BIBIndexJson::Decoded decoded = BIBIndexJson::decode(escaped);
    EXPECT_TRUE(decoded.structuralError.isEmpty()) << decoded.structuralError.toStdString();
    EXPECT_EQ(decoded.records, records);
}

TEST_F(BIBIndexFile, CleanUpDropsRepeatsResumesAnalysesAndSortsNewestFirst)
{
    BIBAnalysisRecord repeated = record(QStringLiteral("a"), at(9));
    repeated.fileName = QStringLiteral("second copy");
    // The first "a" wins although its repeat is newer, so "a" sorts by hour 1, not 9. The hours 7,
    // 5, 1, 1 then give d, b, a, c, with the tie left in input order.
    const QList<BIBAnalysisRecord> cleaned = BIBIndexDiskStore::normalized(
        {record(QStringLiteral("a"), at(1)), record(QStringLiteral("b"), at(5), BIBAnalysisStatus::analyzing), repeated,
         record(QStringLiteral("c"), at(1)), record(QStringLiteral("d"), at(7))});
    QStringList order;
    for (const BIBAnalysisRecord &r : cleaned)
        order << r.id;
    EXPECT_EQ(order, (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(cleaned[2].fileName, QStringLiteral("a.jpg"));
    EXPECT_EQ(cleaned[1].status, BIBAnalysisStatus::pending);
    EXPECT_EQ(cleaned[1].candidates.size(), 1) << "old reading stays until the new one";
}

TEST_F(BIBIndexFile, AFileThatDoesNotReadIsMovedAsideNeverLost)
{
    ASSERT_TRUE(
        BIBIndexDiskStore::write({record(QStringLiteral("a"), at(1)), record(QStringLiteral("b"), at(2))}, path()));
    const QByteArray good = readFile(path());
    QByteArray oneBad = good;
    const QByteArray status("\"status\":\"recognized\"");
    // The JSON stays well formed and only one status is unknown, so the other record is kept. The
    // cut file loses both, even though its first record is complete.
    oneBad.replace(oneBad.indexOf(status), status.size(), "\"status\":\"finished\""); // the first record only
    const struct
    {
        const char *name;
        QByteArray bytes;
        int kept;
    } cases[] = {
        {"cut short", good.left(good.size() - 40), 0},
        {"another version", QByteArray("{\"version\":2,\"records\":[]}"), 0},
        {"one record of another shape", oneBad, 1},
        {"empty", QByteArray(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads with the same time and so gets the same set-aside name; the previous
        // case's file has to go first.
        for (const QString &old : setAside())
            QFile::remove(dir.filePath(QStringLiteral("Trovara/BIBAnalyzer/") + old));
        writeFile(path(), c.bytes);
        const BIBIndexDiskStore::Loaded loaded = BIBIndexDiskStore::load(path(), at(9));
        EXPECT_EQ(loaded.records.size(), c.kept);
        ASSERT_TRUE(loaded.setAsidePath.has_value());
        EXPECT_TRUE(loaded.writable);
        // The whole file is kept byte for byte, even when some of its records were loaded.
        EXPECT_EQ(readFile(*loaded.setAsidePath), c.bytes);
        EXPECT_EQ(setAside(), QStringList{QStringLiteral("index.unreadable-20240501-090000.json")});
        EXPECT_FALSE(QFile::exists(path()));
    }
}

TEST_F(BIBIndexFile, AFailedWriteLeavesTheOldFile)
{
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    writeFile(blocked, "x");
    EXPECT_FALSE(BIBIndexDiskStore::write({record(QStringLiteral("a"), at(1))}, blocked + QStringLiteral("/index.json")));
    EXPECT_EQ(readFile(blocked), QByteArray("x"));

    // A disk that fills up during the write.
    ASSERT_TRUE(BIBIndexDiskStore::write({record(QStringLiteral("a"), at(1))}, path()));
    const QByteArray before = readFile(path());
    {
        // The cap equals the size of the one-record file, so two records cannot fit. The block
        // ends the limit's life before the file is read back.
        trovara::test::FileSizeLimit limit(before.size());
        EXPECT_FALSE(BIBIndexDiskStore::write({record(QStringLiteral("a"), at(1)), record(QStringLiteral("b"), at(2))}, path()));
    }
    EXPECT_EQ(readFile(path()), before);
}

TEST_F(BIBIndexFile, TheNewestSnapshotIsTheOneThatRemains)
{
    QList<BIBAnalysisRecord> large;
    // A long list makes it likely that the first write is still running when the second is asked
    // for.
    for (int i = 0; i < 20000; ++i)
        large.append(record(QString::number(i), at(1)));
    BIBIndexSaver saver(path());
    QFuture<bool> first = saver.write(large);
    QFuture<bool> second = saver.write({record(QStringLiteral("newest"), at(2))});
    // Waiting runs a write that has not started on the waiting thread: out of turn, on purpose.
    second.waitForFinished();
    // The older write reports success too, yet the single record found below shows that its
    // snapshot does not replace the newer one.
    EXPECT_TRUE(first.result());
    EXPECT_EQ(BIBIndexDiskStore::load(path(), at(9)).records.size(), 1);

    // The final write waits for one still running, then lands last.
    saver.write(large);
    ASSERT_TRUE(saver.writeNow({}));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));

    // With writing turned off, the call reports failure and leaves the file as it was.
    saver.setWritable(false);
    EXPECT_FALSE(saver.writeNow(large));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));
}

// A snapshot the disk refused is written again by the saver once there is room, without another
// save to carry it.
TEST_F(BIBIndexFile, ASnapshotTheDiskRefusedIsWrittenAgainOnceThereIsRoom)
{
    BIBIndexSaver saver(path());
    ASSERT_TRUE(saver.writeNow({record(QStringLiteral("a"), at(1))}));
    const QByteArray before = readFile(path());
    {
        trovara::test::FileSizeLimit limit(before.size());
        EXPECT_FALSE(saver.writeNow({record(QStringLiteral("a"), at(1)), record(QStringLiteral("b"), at(2))}));
    }
    EXPECT_EQ(readFile(path()), before);
    // The saver must stay alive during this wait, since nothing else here writes the second
    // record. Each poll is a real load, which would move an unreadable file aside, so the retry
    // must never expose a half-written index.
    EXPECT_TRUE(
        trovara::test::waitUntil([&] { return BIBIndexDiskStore::load(path(), at(9)).records.size() == 2; }, 65'000));
}
