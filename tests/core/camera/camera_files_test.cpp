#include "test_util.h"

#include "core/camera/camera_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace trovara::test {

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(CameraFiles, DeviceNamesAreReducedToOneSafeComponent)
{
    const struct
    {
        QString raw;
        std::optional<QString> safe;
    } cases[] = {
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG")},
        {QStringLiteral("DCIM/100CANON/IMG_0001.JPG"), QStringLiteral("IMG_0001.JPG")},
        {QStringLiteral("..\\..\\win.jpg"), QStringLiteral("win.jpg")},
        {QStringLiteral("tab\there.jpg"), QStringLiteral("tabhere.jpg")},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("a/.."), std::nullopt},
        {QStringLiteral("IMG") + QChar(0) + QStringLiteral(".JPG"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(CameraFiles::safeName(c.raw), c.safe);
    }
    // A rejected name still saves the photo, under a fresh name that keeps its kind.
    EXPECT_TRUE(CameraFiles::downloadName(QStringLiteral("..")).startsWith(QStringLiteral("IMG_")));
    EXPECT_TRUE(CameraFiles::downloadName(QStringLiteral("X") + QChar(0) + QStringLiteral(".png")).endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(CameraFiles::downloadName(QString()).endsWith(QStringLiteral(".JPG")));
}

TEST(CameraFiles, FreeNamesAreNumberedAndNeverReplaceAFile)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const struct
    {
        QString name;
        QChar separator;
        QStringList taken;
        QString expected;
    } cases[] = {
        {QStringLiteral("DSC_0001.JPG"), u'-', {}, QStringLiteral("DSC_0001.JPG")},
        {QStringLiteral("DSC_0001.JPG"), u'-', {QStringLiteral("DSC_0001.JPG"), QStringLiteral("DSC_0001-1.JPG")},
         QStringLiteral("DSC_0001-2.JPG")},
        {QStringLiteral("IMG_0001.JPG"), u'_', {QStringLiteral("IMG_0001.JPG")}, QStringLiteral("IMG_0001_1.JPG")},
        // No extension: no trailing dot.
        {QStringLiteral("clip"), u'_', {QStringLiteral("clip")}, QStringLiteral("clip_1")},
        {QStringLiteral("archive.tar.gz"), u'-', {QStringLiteral("archive.tar.gz")}, QStringLiteral("archive.tar-1.gz")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QDir(d).removeRecursively();
        QDir().mkpath(d);
        for (const QString &name : c.taken)
            touch(d + QLatin1Char('/') + name);
        EXPECT_EQ(CameraFiles::uniqueDestinationPath(d, c.name, c.separator, 9999), d + QLatin1Char('/') + c.expected);
    }
    // Past the limit: a UUID in front of the name.
    touch(d + QStringLiteral("/x.jpg"));
    touch(d + QStringLiteral("/x-1.jpg"));
    const QString overflow = CameraFiles::uniqueDestinationPath(d, QStringLiteral("x.jpg"), u'-', 1);
    EXPECT_TRUE(overflow.endsWith(QStringLiteral("-x.jpg")));
    EXPECT_EQ(QFileInfo(overflow).fileName().size(), 36 + 6);

    const CameraFiles::Written first = CameraFiles::writeExclusively(d, QStringLiteral("x.jpg"), "new", u'-', 9999);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.path, d + QStringLiteral("/x-2.jpg"));
    QFile original(d + QStringLiteral("/x.jpg"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.size(), 0);
}

TEST(CameraFiles, AFullDiskLeavesNoPartialFileAndSaysSo)
{
    QTemporaryDir dir;
    const QByteArray point = QFile::encodeName(dir.path());
    if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    const auto unmount = qScopeGuard([&] { ::umount2(point.constData(), MNT_DETACH); });

    const CameraFiles::Written written =
        CameraFiles::writeExclusively(dir.path(), QStringLiteral("big.jpg"), QByteArray(256 * 1024, 'x'), u'-', 9999);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.error, QStringLiteral("ruang disk penuh"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The next, smaller photo still fits.
    EXPECT_TRUE(CameraFiles::writeExclusively(dir.path(), QStringLiteral("small.jpg"), "ok", u'-', 9999).ok());
}

} // namespace trovara::test
