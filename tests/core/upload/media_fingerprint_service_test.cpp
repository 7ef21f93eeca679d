/*
 * Checks file digests against Qt's own SHA-256 on real temporary files, and file name and path
 * ordering on plain strings. The digest tests write a file, hash it through the service and
 * compare the hex text with a hash of the same bytes in memory. The QueueOrder tests need no disk,
 * so each test stands alone.
 */
#include "core/upload/media_fingerprint_service.h"
#include "core/upload/queue_order.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // The file is closed, and its buffer flushed, when `file` goes out of scope, so a caller can
    // hash the path as soon as this returns.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(MediaFingerprintService, DigestsMatchSha256AcrossReadBoundaries)
{
    QTemporaryDir dir;
    const qsizetype chunk = MediaFingerprintService::readChunkSize;
    // The i >> 9 term shifts the bytes by one every 512, so neighbouring 512-byte blocks differ; i
    // * 31 alone would repeat every 256 bytes.
    QByteArray pattern;
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        pattern.append(char(i * 31 + (i >> 9)));
    // Empty, exactly one read piece, one byte past it, several pieces.
    for (const qsizetype size : {qsizetype(0), chunk, chunk + 1, 3 * chunk - 7}) {
        // left() stops at the pattern's 3 MiB, so the largest size is reached in full only while
        // the read piece is no bigger than about 1 MiB.
        const QByteArray bytes = pattern.left(size);
        const QString path = writeFile(dir, QStringLiteral("f%1").arg(size), bytes);
        const auto digest = MediaFingerprintService::sha256(path);
        ASSERT_TRUE(digest.ok()) << size;
        EXPECT_EQ(digest.value(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
            << size;
        EXPECT_EQ(digest.value().size(), 64);
    }
}

TEST(MediaFingerprintService, UnreadableFilesFail)
{
    QTemporaryDir dir;
    EXPECT_FALSE(MediaFingerprintService::sha256(dir.filePath(QStringLiteral("missing.jpg"))).ok());
    // A folder opens but cannot be read as a file.
    EXPECT_FALSE(MediaFingerprintService::sha256(dir.path()).ok());
}

TEST(QueueOrder, NaturalCaseInsensitiveNames)
{
    // In img_10.jpg and IMG_010b.jpg both numbers read as 10, so the next character decides: '.'
    // comes before 'b'.
    const QStringList sorted{QStringLiteral("img_1.jpg"), QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_9.jpg"),
                             QStringLiteral("img_10.jpg"), QStringLiteral("IMG_010b.jpg"), QStringLiteral("IMG_100.jpg"),
                             QStringLiteral("IMG_A.jpg"), QStringLiteral("img_b.jpg")};
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_LT(QueueOrder::compareFileNames(sorted[i], sorted[i + 1]), 0) << sorted[i].toStdString();
        EXPECT_GT(QueueOrder::compareFileNames(sorted[i + 1], sorted[i]), 0) << sorted[i].toStdString();
    }
    EXPECT_EQ(QueueOrder::compareFileNames(QStringLiteral("IMG_7.JPG"), QStringLiteral("img_7.jpg")), 0);
    // Leading zeros, like case, make no difference, so two different names can compare equal.
    EXPECT_EQ(QueueOrder::compareFileNames(QStringLiteral("a07"), QStringLiteral("a7")), 0);
}

TEST(QueueOrder, StandardizedPathsResolveDotComponents)
{
    EXPECT_EQ(QueueOrder::standardizedPath(QUrl::fromLocalFile(QStringLiteral("/a/b/../b/./x.jpg"))),
              QStringLiteral("/a/b/x.jpg"));
    EXPECT_EQ(QueueOrder::standardizedPath(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
}
