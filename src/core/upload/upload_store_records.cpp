#include "core/upload/upload_store.h"

#include "core/common/clock.h"
#include "core/common/user_defaults.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/queue_order.h"

#include <QFileInfo>

#include <algorithm>

namespace trovara {

namespace {

constexpr qint64 kDashboardWindowSeconds = 86400;
constexpr qsizetype kDashboardCap = 500;
constexpr int kMetadataWriteEvery = 8;
constexpr qsizetype kCachedCanopiesPerSearch = 100;
constexpr qsizetype kCachedCanopiesPerAccount = 200;

const QString kTreePrefix = QStringLiteral("tree:");
const QString kRemotePrefix = QStringLiteral("remote:");
const QString kPathPrefix = QStringLiteral("path:");
const QString kFilenamePrefix = QStringLiteral("filename:");

// Case- and diacritic-insensitive form: accents are decomposed and dropped, letters folded.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QString normalizedEventName(const QString &name)
{
    QString text = folded(name);
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')).toLower();
}

QDateTime updatedOrDistantPast(const UploadedCanopyMetadata &m)
{
    return m.updatedAt.value_or(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2));
}

// The newest of the records, the first met winning a tie.
std::optional<UploadedCanopyMetadata> newest(const QList<UploadedCanopyMetadata> &records)
{
    std::optional<UploadedCanopyMetadata> best;
    for (const auto &record : records) {
        if (!best || updatedOrDistantPast(record) > updatedOrDistantPast(*best))
            best = record;
    }
    return best;
}

QString lastPathComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || p.size() == 1 ? p : p.mid(slash + 1);
}

} // namespace

// ---- loading and saving

void UploadStore::loadRecords()
{
    TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(UploadRecords::fingerprintDefaultsKey);
    TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(UploadRecords::uploadHistoryDefaultsKey);
    TrovaraLargeDataStore::remove(UploadRecords::legacyDashboardItemsDefaultsKey);
    UserDefaults::standard().remove(UploadRecords::legacyDashboardItemsDefaultsKey);

    if (const auto bytes = TrovaraLargeDataStore::data(UploadRecords::fingerprintDefaultsKey)) {
        if (auto maps = UploadRecords::decodeStringMaps(*bytes))
            m_uploadedFingerprintsByAccount = std::move(*maps);
    }
    if (const auto bytes = TrovaraLargeDataStore::data(UploadRecords::uploadHistoryDefaultsKey)) {
        if (auto history = UploadRecords::decodeHistory(*bytes)) {
            m_uploadHistory = std::move(*history);
            Q_EMIT uploadHistoryChanged();
        }
    }
    if (const auto bytes = TrovaraLargeDataStore::data(UploadRecords::remoteOriginalMapKey)) {
        if (auto maps = UploadRecords::decodeStringMaps(*bytes))
            m_remoteOriginalPathByAccount = std::move(*maps);
    }
    if (const auto bytes = TrovaraLargeDataStore::data(UploadRecords::uploadedCanopyMetadataKey)) {
        if (auto maps = UploadRecords::decodeCanopyMetadata(*bytes))
            m_uploadedCanopyMetadataByAccount = std::move(*maps);
    }
    m_recordWriter.load(m_uploadedFingerprintsByAccount, m_remoteOriginalPathByAccount, m_uploadedCanopyMetadataByAccount);
}

void UploadStore::recordWriteFailed(int pendingCount)
{
    // Counted again so the next forced write retries it.
    m_pendingSuccessfulMetadataPersistenceCount += pendingCount;
}

void UploadStore::waitForPendingRecordWrites()
{
    m_recordWriter.waitForDone();
    // Failures posted by the writer are taken in now, not at some later turn.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void UploadStore::persistSuccessfulUploadMetadataIfNeeded(bool force)
{
    const int n = m_pendingSuccessfulMetadataPersistenceCount;
    if (n <= 0 || (n < kMetadataWriteEvery && !force))
        return;
    m_pendingSuccessfulMetadataPersistenceCount = 0;
    // The store waits for the writer before it goes, so `this` is alive when the failure is posted;
    // a call still undelivered at destruction is dropped with the object.
    QPointer<UploadStore> self(this);
    m_recordWriter.writeMaps([this, self, n] {
        QMetaObject::invokeMethod(
            this, [self, n] {
                if (self)
                    self->recordWriteFailed(n);
            },
            Qt::QueuedConnection);
    });
}

void UploadStore::saveUploadHistory()
{
    m_recordWriter.writeHistory(m_uploadHistory);
}

void UploadStore::setCanopyMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record)
{
    m_uploadedCanopyMetadataByAccount[account].insert(key, record);
    m_recordWriter.setMetadata(account, key, record);
}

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
    const bool anyFailed = std::any_of(m_items.cbegin(), m_items.cend(),
                                       [](const UploadItem &item) { return item.status == UploadStatus::failed; });
    if (!anyFailed)
        return;
    m_retryItemIDs.clear();
    for (auto &item : m_items) {
        if (item.status != UploadStatus::failed)
            continue;
        m_retryItemIDs.insert(item.id);
        resetForRetry(item);
    }
    publishItems();
    setRetryRequested(true);
}

void UploadStore::requestRetry(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || m_items.at(index).status != UploadStatus::failed)
        return;
    m_retryItemIDs.insert(id);
    resetForRetry(m_items[index]);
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

// ---- dashboard list

void UploadStore::archiveTerminalItemsForDashboard(const QList<UploadItem> &items)
{
    if (items.isEmpty())
        return;
    purgeExpiredDashboardItems(now());
    QHash<QUuid, UploadItem> byID;
    for (const auto &item : std::as_const(m_dashboardItems))
        byID.insert(item.id, item);
    const QDateTime cutoff = now().addSecs(-kDashboardWindowSeconds);
    for (const auto &item : items) {
        if (isFinished(item.status) && item.updatedAt >= cutoff)
            byID.insert(item.id, item);
    }
    QList<UploadItem> sorted = byID.values();
    std::sort(sorted.begin(), sorted.end(),
              [](const UploadItem &a, const UploadItem &b) { return a.updatedAt > b.updatedAt; });
    setDashboardItems(sorted);
    if (m_dashboardItems.size() > kDashboardCap)
        setDashboardItems(m_dashboardItems.first(kDashboardCap));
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
    QList<UploadItem> result;
    QHash<QUuid, qsizetype> position;
    for (const auto &item : m_dashboardItems) {
        if (item.updatedAt < cutoff)
            continue;
        position.insert(item.id, result.size());
        result.append(item);
    }
    for (const auto &item : m_items) {
        if (item.updatedAt < cutoff)
            continue;
        const auto at = position.constFind(item.id);
        if (at != position.cend()) {
            result[*at] = item;
        } else {
            position.insert(item.id, result.size());
            result.append(item);
        }
    }
    return result;
}

void UploadStore::clearAll()
{
    QList<UploadItem> finished;
    for (const auto &item : std::as_const(m_items)) {
        if (isFinished(item.status))
            finished.append(item);
    }
    archiveTerminalItemsForDashboard(finished);
    // Items being prepared or uploaded stay: their outcome still has to be recorded.
    QList<UploadItem> kept;
    for (const auto &item : std::as_const(m_items)) {
        if (item.status == UploadStatus::preparing || item.status == UploadStatus::uploading)
            kept.append(item);
    }
    setItems(std::move(kept));
    m_expectedPathsNotYetQueued.clear();
    m_expectedPathsByDiscovery.clear();
    recomputeExpectedTotalCount();
}

// ---- remote originals and Canopy metadata

QString UploadStore::normalizedRecapFilename(const QString &fileName)
{
    QString name = fileName;
    const qsizetype query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name.truncate(query);
    name = lastPathComponent(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return folded(name).trimmed().toLower();
}

std::optional<QString> UploadStore::findOriginalFile(const QString &remoteID) const
{
    const QString id = remoteID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const auto map = m_remoteOriginalPathByAccount.constFind(m_activeRemoteAccountID);
    if (map != m_remoteOriginalPathByAccount.cend()) {
        const auto path = map->constFind(id);
        if (path != map->cend() && QFileInfo::exists(*path))
            return *path;
    }
    const auto matches = [&id](const std::optional<QString> &value) {
        return value && id.compare(*value, Qt::CaseInsensitive) == 0;
    };
    for (const auto &item : m_items) {
        if (item.status != UploadStatus::completed)
            continue;
        if (matches(item.remotePhotoID) || matches(item.remoteCreationID) || matches(item.remoteFileID))
            return item.filePath;
    }
    return std::nullopt;
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForRemoteID(const QString &remoteID) const
{
    const QString id = remoteID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const auto map = m_uploadedCanopyMetadataByAccount.constFind(m_activeRemoteAccountID);
    if (map != m_uploadedCanopyMetadataByAccount.cend()) {
        const auto record = map->constFind(kRemotePrefix + id.toLower());
        if (record != map->cend())
            return *record;
    }
    if (const auto path = findOriginalFile(id))
        return canopyMetadataForOriginalPath(*path);
    return std::nullopt;
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForOriginalPath(const QString &path) const
{
    const QString standardized = QueueOrder::standardizedPath(path);
    const auto map = m_uploadedCanopyMetadataByAccount.constFind(m_activeRemoteAccountID);
    if (map != m_uploadedCanopyMetadataByAccount.cend()) {
        const auto record = map->constFind(kPathPrefix + standardized);
        if (record != map->cend())
            return *record;
    }
    // Otherwise the run whose time window holds the item's completion names the Canopy.
    const UploadItem *latest = nullptr;
    for (const auto &item : m_items) {
        if (item.status != UploadStatus::completed || QueueOrder::standardizedPath(item.filePath) != standardized)
            continue;
        if (!latest || item.updatedAt > latest->updatedAt)
            latest = &item;
    }
    if (!latest)
        return std::nullopt;
    const QDateTime t = latest->updatedAt;
    QSet<QString> names;
    QString name;
    for (const auto &entry : m_uploadHistory) {
        const QString treeName = entry.treeName.trimmed();
        if (treeName.isEmpty())
            continue;
        if (entry.startedAt.addMSecs(-2000) <= t && t <= entry.finishedAt.addMSecs(5000)) {
            names.insert(treeName);
            name = treeName;
        }
    }
    if (names.size() != 1)
        return std::nullopt;
    UploadedCanopyMetadata record;
    record.name = name;
    return record;
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForTreeID(const QString &treeID) const
{
    const QString id = treeID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const auto map = m_uploadedCanopyMetadataByAccount.constFind(m_activeRemoteAccountID);
    if (map == m_uploadedCanopyMetadataByAccount.cend())
        return std::nullopt;
    const auto record = map->constFind(kTreePrefix + id.toLower());
    if (record != map->cend())
        return *record;
    QList<UploadedCanopyMetadata> matching;
    for (const auto &m : *map) {
        if (m.id.compare(id, Qt::CaseInsensitive) == 0 && !m.name.trimmed().isEmpty())
            matching.append(m);
    }
    return newest(matching);
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForOriginalFilename(const QString &fileName)
{
    const QString n = normalizedRecapFilename(fileName);
    if (n.isEmpty())
        return std::nullopt;
    const QString key = kFilenamePrefix + n;
    const auto map = m_uploadedCanopyMetadataByAccount.constFind(m_activeRemoteAccountID);
    if (map != m_uploadedCanopyMetadataByAccount.cend()) {
        const auto record = map->constFind(key);
        if (record != map->cend() && !record->name.trimmed().isEmpty())
            return *record;
    }

    QList<const UploadItem *> sameName;
    for (const auto &item : std::as_const(m_items)) {
        if (normalizedRecapFilename(item.fileName) == n)
            sameName.append(&item);
    }
    std::stable_sort(sameName.begin(), sameName.end(),
                     [](const UploadItem *a, const UploadItem *b) { return a->updatedAt > b->updatedAt; });
    for (const UploadItem *item : std::as_const(sameName)) {
        if (const auto record = canopyMetadataForOriginalPath(item->filePath)) {
            setCanopyMetadata(m_activeRemoteAccountID, key, *record);
            m_recordWriter.writeMetadata();
            return record;
        }
    }

    if (map == m_uploadedCanopyMetadataByAccount.cend())
        return std::nullopt;
    // Grouped by Canopy: one Canopy answers, two are ambiguous.
    QHash<QString, QList<UploadedCanopyMetadata>> groups;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (!it.key().startsWith(kPathPrefix))
            continue;
        const QString path = it.key().mid(kPathPrefix.size());
        if (normalizedRecapFilename(lastPathComponent(path)) != n)
            continue;
        groups[it->id.toLower() + QLatin1Char('|') + folded(it->name)].append(*it);
    }
    if (groups.size() != 1)
        return std::nullopt;
    return newest(groups.cbegin().value());
}

std::optional<UploadedCanopyMetadata> UploadStore::canopyMetadataForEventName(const QString &eventName) const
{
    const QString wanted = normalizedEventName(eventName);
    if (wanted.isEmpty())
        return std::nullopt;
    const auto map = m_uploadedCanopyMetadataByAccount.constFind(m_activeRemoteAccountID);
    if (map == m_uploadedCanopyMetadataByAccount.cend())
        return std::nullopt;
    QList<UploadedCanopyMetadata> matching;
    for (const auto &m : *map) {
        if (normalizedEventName(m.name) == wanted || normalizedEventName(m.alias.value_or(QString())) == wanted)
            matching.append(m);
    }
    return newest(matching);
}

void UploadStore::cacheSearchedCanopies(const QList<Canopy> &canopies)
{
    if (m_activeRemoteAccountID == defaultAccountID || canopies.isEmpty())
        return;
    const QString account = m_activeRemoteAccountID;
    const QDateTime time = now();
    for (const Canopy &canopy : canopies.first(std::min(canopies.size(), kCachedCanopiesPerSearch))) {
        const UploadedCanopyMetadata record = UploadedCanopyMetadata::forCanopy(canopy, time);
        if (record.id.isEmpty() || record.name.isEmpty())
            continue;
        setCanopyMetadata(account, kTreePrefix + record.id.toLower(), record);
    }
    QHash<QString, UploadedCanopyMetadata> &inner = m_uploadedCanopyMetadataByAccount[account];
    QList<QPair<QString, QDateTime>> trees;
    for (auto it = inner.cbegin(); it != inner.cend(); ++it) {
        if (it.key().startsWith(kTreePrefix))
            trees.append({it.key(), updatedOrDistantPast(*it)});
    }
    if (trees.size() > kCachedCanopiesPerAccount) {
        std::stable_sort(trees.begin(), trees.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (qsizetype i = kCachedCanopiesPerAccount; i < trees.size(); ++i) {
            inner.remove(trees.at(i).first);
            m_recordWriter.removeMetadata(account, trees.at(i).first);
        }
    }
    m_recordWriter.writeMetadata();
}

} // namespace trovara
