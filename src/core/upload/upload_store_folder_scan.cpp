// The folder scan of the upload screen, kept by the store so it outlives the screen.
#include "core/upload/upload_store.h"

#include "core/common/async.h"
#include "core/common/local_files.h"
#include "core/upload/queue_order.h"

#include <QFileInfo>

#include <QCoroTimer>

#include <algorithm>

namespace trovara {

namespace {

constexpr qsizetype kScanBatchSize = 30;

} // namespace

struct UploadStore::Listing
{
    QStringList files;
    QList<QUrl> urls;
    QSet<QString> paths;
};

QStringList UploadStore::listFolder(const QString &path, const QStringList &allowedTypes)
{
    QList<LocalFiles::Entry> kept;
    for (LocalFiles::Entry &entry : LocalFiles::list(path)) {
        if (entry.isHidden || !entry.isFile)
            continue;
        const qsizetype dot = entry.fileName.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || !allowedTypes.contains(entry.fileName.mid(dot + 1).toLower()))
            continue;
        kept.append(std::move(entry));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const LocalFiles::Entry &a, const LocalFiles::Entry &b) {
        return QueueOrder::fileNameLess(a.fileName, b.fileName);
    });
    QStringList files;
    files.reserve(kept.size());
    for (const LocalFiles::Entry &entry : std::as_const(kept))
        files.append(entry.path);
    return files;
}

void UploadStore::scanFolder(const QUrl &folder, const QStringList &allowedTypes, QJMediaKind kind)
{
    if (m_folderScan)
        m_folderScan->stop.cancel();
    const FolderScan scan{QUuid::createUuid(), CancellationToken(), CancellationToken()};
    m_folderScan = scan;
    const QUuid discoveryID = beginFileDiscovery();
    markChanged();
    folderScanTask(QPointer<UploadStore>(this), scan, discoveryID, folder, allowedTypes, kind);
}

void UploadStore::stopFolderScan()
{
    if (!m_folderScan)
        return;
    m_folderScan->stop.cancel();
    m_folderScan->withdraw.cancel();
}

QCoro::Task<> UploadStore::folderScanTask(QPointer<UploadStore> self, FolderScan scan, QUuid discoveryID, QUrl folder,
                                          QStringList allowedTypes, QJMediaKind kind)
{
    const auto isCurrent = [&] {
        return self && !scan.stop.isCancelled() && self->m_folderScan && self->m_folderScan->id == scan.id;
    };
    const QString path = folder.toLocalFile();
    // The paths in the queue's form, and as a set for the count at the end, made on the pool: for
    // a folder of 100,000 files either would hold up the interface.
    auto listing = [path, allowedTypes] {
        auto listed = std::make_shared<Listing>();
        listed->files = listFolder(path, allowedTypes);
        listed->paths.reserve(listed->files.size());
        listed->urls.reserve(listed->files.size());
        for (QString &file : listed->files) {
            file = QueueOrder::standardizedPath(file);
            listed->paths.insert(file);
            listed->urls.append(QUrl::fromLocalFile(file));
        }
        return listed;
    };
    // Start on the next turn, so the caller's "Membaca folder..." never lands after this scan's
    // result (a listing that is ready at once would otherwise finish the whole scan inside the call).
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const std::shared_ptr<Listing> listed = co_await onPool(std::move(listing));
    const QStringList &files = listed->files;
    const QList<QUrl> &urls = listed->urls;

    if (isCurrent()) {
        if (files.isEmpty()) {
            self->setStatusMessage(kind == QJMediaKind::video ? QStringLiteral("Tidak ada video ditemukan")
                                                              : QStringLiteral("Tidak ada foto ditemukan"));
        } else {
            self->reserveForAdding(files.size());
            const bool announced = co_await announceInSteps(self, files, discoveryID);
            if (!announced)
                co_return;
            bool finished = true;
            for (qsizetype start = 0; start < urls.size(); start += kScanBatchSize) {
                if (!isCurrent()) {
                    finished = false;
                    break;
                }
                const QList<QUrl> batch = urls.mid(start, kScanBatchSize);
                co_await addFilesBatchTask(self, batch, scan.withdraw);
                if (!self)
                    co_return;
                if (scan.withdraw.isCancelled()) {
                    finished = false;
                    break;
                }
                if (!self->m_isUploading)
                    self->setStatusMessage(QStringLiteral("Membaca file %1 dari %2 • siap upload sambil memindai")
                                               .arg(std::min(start + kScanBatchSize, urls.size()))
                                               .arg(urls.size()));
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!self)
                    co_return;
            }
            if (finished && !self->m_isUploading) {
                // Files of the folder that were uploaded before (it is read again each time the
                // upload screen is shown) are not ready: only those still waiting are counted.
                qsizetype waiting = 0;
                for (qsizetype index = 0; index < self->m_queue.size(); ++index) {
                    waiting += self->m_queue.statusAt(index) == UploadStatus::pending &&
                        listed->paths.contains(self->m_queue.at(index).filePath);
                }
                self->setStatusMessage(QStringLiteral("%1 file siap • pemindaian selesai").arg(waiting));
            }
        }
    }
    if (!self)
        co_return;
    self->finishFileDiscovery(discoveryID);
    if (self->m_folderScan && self->m_folderScan->id == scan.id) {
        self->m_folderScan.reset();
        self->markChanged();
    }
}

} // namespace trovara
