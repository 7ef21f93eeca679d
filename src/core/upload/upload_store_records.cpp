#include "core/upload/upload_store.h"

#include "core/common/clock.h"
#include "core/upload/queue_order.h"

#include <algorithm>
#include <utility>

namespace trovara {

namespace {

constexpr qint64 kDashboardWindowSeconds = 86400;
constexpr qsizetype kDashboardCap = 500;

} // namespace

// ---- retry

namespace {

// Back to pending for another try; the fingerprint stays so the file is not read again.
void resetForRetry(UploadItem &item)
{
    item.status = UploadStatus::pending;
    item.progress = 0;
    item.errorMessage.reset();
    item.updatedAt = now();
    item.uploadStartedAt.reset();
    item.uploadDuration.reset();
}

} // namespace

void UploadStore::requestRetryFailed()
{
    if (failedCount() == 0)
        return;
    m_retryItemIDs.clear();
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.statusAt(i) != UploadStatus::failed)
            continue;
        m_retryItemIDs.insert(m_queue.at(i).id);
        m_queue.editAt(i, resetForRetry);
        watchRetriedItem(m_queue.at(i).id);
    }
    publishItems();
    setRetryRequested(true);
}

void UploadStore::requestRetry(const QUuid &id)
{
    const qsizetype index = m_queue.indexOf(id);
    if (index < 0 || m_queue.statusAt(index) != UploadStatus::failed)
        return;
    m_retryItemIDs.insert(id);
    m_queue.editAt(index, resetForRetry);
    watchRetriedItem(id);
    publishItems();
    setRetryRequested(true);
}


bool UploadStore::consumeRetryRequest()
{
    if (!m_retryRequested)
        return false;
    setRetryRequested(false);
    return true;
}

QSet<QUuid> UploadStore::consumeRetryItemIDs()
{
    return std::exchange(m_retryItemIDs, {});
}

void UploadStore::setRetryRequested(bool requested)
{
    if (m_retryRequested == requested)
        return;
    m_retryRequested = requested;
    Q_EMIT retryRequestedChanged(requested);
    markChanged();
}

// ---- files whose registration may have made a creation the list could not settle

QList<UploadItem> UploadStore::itemsOfUnknownOutcome() const
{
    QList<UploadItem> items;
    for (auto it = m_undecidedRegistrations.cbegin(); it != m_undecidedRegistrations.cend(); ++it) {
        const UploadItem *item = m_queue.find(it.key());
        if (item && item->status == UploadStatus::failed)
            items.append(*item);
    }
    std::sort(items.begin(), items.end(),
              [](const UploadItem &a, const UploadItem &b) { return QueueOrder::fileNameLess(a.fileName, b.fileName); });
    return items;
}

QString UploadStore::recordsQuestion() const
{
    QStringList parts;
    if (!m_recordReadNotice.isEmpty())
        parts.append(m_recordReadNotice);
    const QList<UploadItem> unknown = itemsOfUnknownOutcome();
    if (!unknown.isEmpty()) {
        QStringList names;
        qsizetype videos = 0;
        for (const UploadItem &item : unknown) {
            names.append(item.fileName);
            if (m_undecidedRegistrations.value(item.id) == QJMediaKind::video)
                ++videos;
        }
        const qsizetype photos = unknown.size() - videos;
        // The list may not have been read to its end, or it lists a video that cannot be told
        // apart from an older one of the same title: each item's own message says which.
        QString counted = QStringLiteral("%1 foto dan %2 video").arg(photos).arg(videos);
        QString those = QStringLiteral("file itu");
        if (videos == 0) {
            counted = QStringLiteral("%1 foto").arg(photos);
            those = QStringLiteral("foto itu");
        } else if (photos == 0) {
            counted = QStringLiteral("%1 video").arg(videos);
            those = QStringLiteral("video itu");
        }
        parts.append(counted +
                     QStringLiteral(" mungkin sudah ada di Canopy: Trovara tidak dapat memastikannya dari daftar "
                                    "creation Lumora, jadi %1 belum didaftarkan lagi (%2). Periksa Canopy; bila %1 "
                                    "belum ada, pilih Lanjutkan untuk mendaftarkannya lagi.")
                         .arg(those, names.join(QStringLiteral(", "))));
    }
    return parts.join(QLatin1Char(' '));
}

void UploadStore::uploadUnrecognisedAgain()
{
    m_records.letGoOfUnreadable();
    QList<UnsettledRegistrations::Entry> settled;
    bool changed = false;
    for (const UploadItem &item : itemsOfUnknownOutcome()) {
        settled.append({m_records.account(), item.fingerprint.value_or(QString()), item.filePath, {}});
        m_undecidedRegistrations.remove(item.id);
        changed = m_queue.edit(item.id, resetForRetry) || changed;
        watchRetriedItem(item.id);
    }
    // Registered without another look: the photographer has looked at the Canopy.
    m_unsettledRegistrations.remove(settled);
    if (!changed)
        return;
    publishItems();
    recordWritesChanged();
    scheduleAutoUploadIfNeeded();
}

// ---- dashboard list

void UploadStore::archiveTerminalItemsForDashboard(const QList<UploadItem> &items)
{
    if (items.isEmpty())
        return;
    // One pass over the archive for any number of items: expired ones leave, an item archived
    // before gives way to its newer self, newest first, at most 500.
    const QDateTime cutoff = now().addSecs(-kDashboardWindowSeconds);
    QList<UploadItem> fresh;
    fresh.reserve(items.size());
    QHash<QUuid, qsizetype> placed;
    placed.reserve(items.size());
    for (const auto &item : items) {
        if (!isFinished(item.status) || item.updatedAt < cutoff)
            continue;
        if (const auto at = placed.constFind(item.id); at != placed.cend()) {
            fresh[*at] = item;
            continue;
        }
        placed.insert(item.id, fresh.size());
        fresh.append(item);
    }
    // The archive kept is moved, not copied, and stays in its own room: a full one is rebuilt for
    // every slice of duplicates a long list brings.
    QList<UploadItem> archive = std::exchange(m_dashboardItems, {});
    archive.removeIf([&cutoff, &placed](const UploadItem &item) {
        return item.updatedAt < cutoff || placed.contains(item.id);
    });
    // Newest first; among equal times the new items go before the archived ones.
    const auto newerFirst = [](const UploadItem &a, const UploadItem &b) { return a.updatedAt > b.updatedAt; };
    std::stable_sort(fresh.begin(), fresh.end(), newerFirst);
    if (!std::is_sorted(archive.cbegin(), archive.cend(), newerFirst))
        std::stable_sort(archive.begin(), archive.end(), newerFirst);
    const qsizetype kept = archive.size();
    for (UploadItem &item : fresh)
        archive.append(std::move(item));
    std::rotate(archive.begin(), archive.begin() + kept, archive.end());
    std::inplace_merge(archive.begin(), archive.begin() + fresh.size(), archive.end(), newerFirst);
    if (archive.size() > kDashboardCap)
        archive.resize(kDashboardCap);
    setDashboardItems(std::move(archive));
}

void UploadStore::purgeExpiredDashboardItems(const QDateTime &now)
{
    const QDateTime cutoff = now.addSecs(-kDashboardWindowSeconds);
    QList<UploadItem> kept = m_dashboardItems;
    kept.removeIf([&cutoff](const UploadItem &item) { return item.updatedAt < cutoff; });
    if (kept.size() > kDashboardCap) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const UploadItem &a, const UploadItem &b) { return a.updatedAt > b.updatedAt; });
        kept = kept.first(kDashboardCap);
    }
    setDashboardItems(std::move(kept));
}

QList<UploadItem> UploadStore::dashboardVisibleItems() const
{
    const QDateTime cutoff = now().addSecs(-kDashboardWindowSeconds);
    const QList<UploadItem> &queued = m_queue.items();
    QList<UploadItem> result;
    result.reserve(m_dashboardItems.size() + queued.size());
    // Only archived items can come again from the queue; queued ids are unique among themselves.
    QHash<QUuid, qsizetype> archived;
    for (const auto &item : m_dashboardItems) {
        if (item.updatedAt < cutoff)
            continue;
        archived.insert(item.id, result.size());
        result.append(item);
    }
    for (const auto &item : queued) {
        if (item.updatedAt < cutoff)
            continue;
        const auto at = archived.constFind(item.id);
        if (at != archived.cend())
            result[*at] = item;
        else
            result.append(item);
    }
    return result;
}

void UploadStore::clearAll()
{
    QList<UploadItem> finished;
    for (const auto &item : m_queue.items()) {
        if (isFinished(item.status))
            finished.append(item);
    }
    archiveTerminalItemsForDashboard(finished);
    // Items being prepared or uploaded stay: their outcome still has to be recorded.
    m_queue.retain([](const UploadItem &item) {
        return item.status == UploadStatus::preparing || item.status == UploadStatus::uploading;
    });
    publishItems();
    m_expectedPaths.clear();
    m_pathsExpectedByMore.clear();
    recomputeExpectedTotalCount();
}

// ---- remote originals and Canopy metadata: the records answer, the live queue backs them

std::optional<QString> UploadStore::findOriginalFile(const QString &remoteID) const
{
    return m_records.findOriginalFile(remoteID, m_queue.items());
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForRemoteID(const QString &remoteID) const
{
    return m_records.canopyMetadataForRemoteID(remoteID, m_queue.items());
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForOriginalPath(const QString &path) const
{
    return m_records.canopyMetadataForOriginalPath(path, m_queue.items());
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForTreeID(const QString &treeID) const
{
    return m_records.canopyMetadataForTreeID(treeID);
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForOriginalFilename(const QString &fileName)
{
    return m_records.canopyMetadataForOriginalFilename(fileName, m_queue.items());
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForEventName(const QString &eventName) const
{
    return m_records.canopyMetadataForEventName(eventName);
}

void UploadStore::cacheSearchedCanopies(const QList<Canopy> &canopies)
{
    m_records.cacheSearchedCanopies(canopies);
}

} // namespace trovara
