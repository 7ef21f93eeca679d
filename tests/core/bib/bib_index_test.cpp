#include "test_util.h"

#include "core/bib/bib_dates.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/bib/bib_index_saver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

QDateTime at(int hour, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second, msec), QTimeZone::utc());
}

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QString path() const { return dir.filePath(QStringLiteral("Trovara/BIBAnalyzer/index.json")); }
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
    EXPECT_EQ(BIBDates::iso8601(at(3, 4, 5, 999)), QStringLiteral("2024-05-01T03:04:05Z"));
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T03:04:05Z"), at(3, 4, 5));
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T03:04:05.123Z"), at(3, 4, 5, 123));
    EXPECT_EQ(BIBDates::parseISO8601(u"2024-05-01T10:04:05.5+07:00"), at(3, 4, 5, 500));
    for (const char16_t *bad : {u"2024-05-01", u"2024-05-01T03:04:05", u"2024-13-01T03:04:05Z", u"2024-05-01T03:04:05.Z",
                                u"2024-05-01 03:04:05Z", u"2024-05-01T03:04:05Zjunk"})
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
    EXPECT_TRUE(bytes.startsWith("[{\"analyzedAt\":\"2024-05-01T04:00:00Z\",\"candidates\":[{\"appearances\":2,"
                                 "\"bibNumber\":\"1234\",\"confidence\":0.9,\"recognizedText\":\"1234\"}],"
                                 "\"fileName\":\"a.jpg\",\"filePath\":\"\\/photos\\/a.jpg\""))
        << bytes.left(300).toStdString();
    EXPECT_FALSE(bytes.contains('\n'));

    const BIBIndexDiskStore::Loaded loaded = BIBIndexDiskStore::load(path(), at(9));
    records[0].uploadedAt = at(3, 4, 5); // the fraction of a second is not kept
    EXPECT_EQ(loaded.records, records);
    EXPECT_FALSE(loaded.setAsidePath.has_value());

    ASSERT_TRUE(BIBIndexDiskStore::write({}, path()));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));
    EXPECT_TRUE(BIBIndexDiskStore::load(dir.filePath(QStringLiteral("none.json")), at(9)).records.isEmpty());
}

TEST_F(BIBIndexFile, CleanUpDropsRepeatsResumesAnalysesAndSortsNewestFirst)
{
    BIBAnalysisRecord repeated = record(QStringLiteral("a"), at(9));
    repeated.fileName = QStringLiteral("second copy");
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
    ASSERT_TRUE(BIBIndexDiskStore::write({record(QStringLiteral("a"), at(1)), record(QStringLiteral("b"), at(2))}, path()));
    const QByteArray good = readFile(path());
    QByteArray oneBad = good;
    const QByteArray status("\"status\":\"recognized\"");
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
        for (const QString &old : setAside())
            QFile::remove(dir.filePath(QStringLiteral("Trovara/BIBAnalyzer/") + old));
        writeFile(path(), c.bytes);
        const BIBIndexDiskStore::Loaded loaded = BIBIndexDiskStore::load(path(), at(9));
        EXPECT_EQ(loaded.records.size(), c.kept);
        ASSERT_TRUE(loaded.setAsidePath.has_value());
        EXPECT_TRUE(loaded.writable);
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
}

TEST_F(BIBIndexFile, TheNewestSnapshotIsTheOneThatRemains)
{
    QList<BIBAnalysisRecord> large;
    for (int i = 0; i < 20000; ++i)
        large.append(record(QString::number(i), at(1)));
    BIBIndexSaver saver(path());
    QFuture<bool> first = saver.write(large);
    QFuture<bool> second = saver.write({record(QStringLiteral("newest"), at(2))});
    // Waiting runs a write that has not started on the waiting thread: out of turn, on purpose.
    second.waitForFinished();
    EXPECT_TRUE(first.result());
    EXPECT_EQ(BIBIndexDiskStore::load(path(), at(9)).records.size(), 1);

    // The final write waits for one still running, then lands last.
    saver.write(large);
    ASSERT_TRUE(saver.writeNow({}));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));

    saver.setWritable(false);
    EXPECT_FALSE(saver.writeNow(large));
    EXPECT_EQ(readFile(path()), QByteArray("[]"));
}
