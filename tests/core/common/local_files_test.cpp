#include "test_util.h"

#include "core/common/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trovara;

namespace {

// A file whose name is not valid UTF-8; returns its raw path.
QByteArray writeRawName(const QString &folder, const QByteArray &rawName)
{
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder) + '/' + rawName;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "photo", 5), 5);
    ::close(fd);
    return path;
}

// QDir cannot remove names that are not UTF-8; the standard library takes the bytes as they are.
void removeTree(const QString &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), ignored);
}

QStringList linkFolders()
{
    return QDir(LocalFiles::linkDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Listings of one folder at the same time, each making the link where there is none: every one
// reaches the file.
TEST(LocalFiles, ListingsAtTheSameTimeAllReachAFileThroughItsLink)
{
    QTemporaryDir dir;
    writeRawName(dir.path(), "IMG\xff.jpg");
    QString link;
    int failures = 0;
    for (int round = 0; round < 50; ++round) {
        if (!link.isEmpty())
            QFile::remove(link);
        std::atomic<int> ready = 0;
        std::atomic<int> failed = 0;
        std::vector<std::thread> listings;
        for (int i = 0; i < 4; ++i) {
            listings.emplace_back([&] {
                ++ready;
                while (ready < 4) {}
                for (const LocalFiles::Entry &entry : LocalFiles::list(dir.path())) {
                    if (!entry.failure.isEmpty())
                        ++failed;
                }
            });
        }
        for (std::thread &listing : listings)
            listing.join();
        failures += failed;
        link = LocalFiles::list(dir.path()).value(0).path;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    removeTree(dir.path());
}

// Links whose file is gone, and links a kill left half made, are removed with their empty folders;
// a link whose file is there stays.
TEST(LocalFiles, StaleLinksAreRemovedAndLiveOnesKept)
{
    QDir(LocalFiles::linkDirectory()).removeRecursively();
    QTemporaryDir gone;
    QTemporaryDir kept;
    writeRawName(gone.path(), "a\xff.jpg");
    writeRawName(gone.path(), "b\xff.jpg");
    writeRawName(kept.path(), "c\xff.jpg");
    const QString live = LocalFiles::list(kept.path()).value(0).path;
    ASSERT_EQ(LocalFiles::list(gone.path()).size(), 2);
    ASSERT_EQ(linkFolders().size(), 3);
    // Left between the making of a link and its rename, an hour ago and just now.
    const QString folder = QFileInfo(live).path();
    const QByteArray old = QFile::encodeName(folder + QStringLiteral("/c\uFFFD.jpg.tmp-1x"));
    const QByteArray fresh = QFile::encodeName(folder + QStringLiteral("/c\uFFFD.jpg.tmp-2y"));
    ASSERT_EQ(::symlink("/nowhere", old.constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(kept.path()).constData(), fresh.constData()), 0);
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.constData(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0);
    removeTree(gone.path());

    EXPECT_EQ(LocalFiles::removeStaleLinks(), 3);
    EXPECT_EQ(linkFolders(), QStringList{QFileInfo(folder).fileName()});
    EXPECT_TRUE(QFileInfo(live).isSymLink());
    EXPECT_TRUE(QFileInfo(QFile::decodeName(fresh)).isSymLink());
    EXPECT_EQ(LocalFiles::removeStaleLinks(), 0);
    removeTree(kept.path());
}
