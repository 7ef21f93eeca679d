/*
 * Keeps the list of photo records in memory, loads it from the index file, saves it after changes
 * and derives the search results and counts from it. Seeds held back until the load is done wait
 * in deferred lists, which finishInitialLoad empties. A method that changes a record copies it,
 * stores it back by position, then schedules a save and refreshes the search. Saves and typed
 * searches wait for a quiet time under a cancellation token. The coroutines hold the store through
 * a QPointer, as it may be gone when they resume.
 */
#include "core/bib/bib_analyzer_store.h"

#include "core/bib/bib_dates.h"
#include "core/bib/bib_index_disk_store.h"
#include "core/bib/bib_search.h"
#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"

#include <QFileInfo>
#include <QTimer>
#include <QTimeZone>

#include <charconv>
#include <chrono>

namespace trovara {

namespace {

using namespace std::chrono_literals;

constexpr auto kSaveQuietTime = 350ms;
constexpr auto kSearchQuietTime = 160ms;

// Tells whether the held token is still the one a coroutine was started with. Tokens are compared
// by their shared state, so a newer token differs even when neither is cancelled.
bool sameToken(const std::optional<CancellationToken> &held, const CancellationToken &token)
{
    return held && held->state() == token.state();
}

// Stands for "never cleared" in refreshSearchResults: a moment earlier than the date of any real
// photo.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

} // namespace

// A missing file gives the default facts. The time is cut to whole seconds in UTC, and stays unset
// when the file system reports none.
BIBFileFacts BIBFileFacts::read(const QString &path)
{
    BIBFileFacts facts;
    const QFileInfo info(path);
    if (!info.exists())
        return facts;
    facts.size = info.size();
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    if (modified.isValid())
        facts.modifiedAt = BIBDates::wholeSeconds(modified.toUTC());
    return facts;
}

BIBAnalyzerStore &BIBAnalyzerStore::shared()
{
    // Never deleted, so the destructor does not run for this instance at exit; a save still
    // waiting then reaches the file through flushPendingWrites.
    static auto *store = new BIBAnalyzerStore;
    return *store;
}

BIBAnalyzerStore::BIBAnalyzerStore(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_changes(this, [this] { Q_EMIT changed(); })
    , m_saver(m_environment.indexPath.isEmpty() ? BIBIndexDiskStore::url() : m_environment.indexPath)
{
    if (!m_environment.analyze)
        m_environment.analyze = [](const QString &path) { return BIBAnalyzerEngine::analyze(path); };
    if (const auto slug = defaults().stringValue(eventSlugDefaultsKey))
        m_selectedEventSlugForDisplay = *slug;
    // Begun on the next turn, so the load never finishes inside the constructor, before the
    // coordinator has linked the store to the portal.
    QTimer::singleShot(0, this, [this] { loadIndex(QPointer(this), m_saver.path()); });
}

// Cancels the waits but writes nothing: a change still in its quiet time is lost unless
// flushPendingWrites ran before.
BIBAnalyzerStore::~BIBAnalyzerStore()
{
    if (m_persistenceTask)
        m_persistenceTask->cancel();
    if (m_searchTask)
        m_searchTask->cancel();
}

UserDefaults &BIBAnalyzerStore::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : UserDefaults::standard();
}

// Each function of the link may be empty and is tested before its call, so the store also works
// without a portal; publish then drops the record.
void BIBAnalyzerStore::setPortalLink(BIBPortalLink link)
{
    m_portal = std::move(link);
}

QString BIBAnalyzerStore::portalSelectedEventSlug() const
{
    return m_portal.selectedEventSlug ? m_portal.selectedEventSlug() : QString();
}

void BIBAnalyzerStore::publish(const BIBAnalysisRecord &record)
{
    if (m_portal.enqueue)
        m_portal.enqueue(record);
}

void BIBAnalyzerStore::updateSyncStatusIfSelected(const QString &status, const QString &eventSlug)
{
    // The comparison is exact, while setCurrentEvent keeps the slug trimmed and in lower case: a
    // status for "Run-A" would not show while "run-a" is selected.
    if (eventSlug == m_selectedEventSlugForDisplay && m_portal.setStatusMessage)
        m_portal.setStatusMessage(status);
}

// ---- loading

QCoro::Task<> BIBAnalyzerStore::loadIndex(QPointer<BIBAnalyzerStore> self, QString path)
{
    const QDateTime started = now();
    // The work captures only the path and the time, by value, so the pool thread never touches the
    // store.
    auto work = [path, started] { return BIBIndexDiskStore::load(path, started); };
    BIBIndexDiskStore::Loaded loaded = co_await onPool(std::move(work));
    if (!self)
        co_return;
    // Set before finishInitialLoad, which raises m_isIndexLoaded and so lets saves through.
    self->m_saver.setWritable(loaded.writable);
    self->m_setAsideIndexPath = loaded.setAsidePath;
    self->finishInitialLoad(std::move(loaded.records));
}

void BIBAnalyzerStore::finishInitialLoad(QList<BIBAnalysisRecord> records)
{
    m_records = std::move(records);
    rebuildRemoteRecordIndex();
    m_isIndexLoaded = true;
    markChanged();
    refreshSearchResults();
    // Taken out of the member before the loop, so the list being walked cannot change under it and
    // no seed is handled twice. The loaded flag is already set here.
    const QList<BIBPhotoSeed> uploads = std::exchange(m_deferredUploadedPhotos, {});
    for (const BIBPhotoSeed &seed : uploads)
        enqueuePreparedUpload(seed);
    const QList<BIBPhotoSeed> backfill = std::exchange(m_deferredBackfillSeeds, {});
    if (!backfill.isEmpty())
        prepareBackfillRecords(QPointer(this), backfill);
    processNextPending();
}

// The map holds positions in m_records, so it must be rebuilt whenever records move: after the
// record at 0 is removed, the one at 1 sits at 0. Records without a remote ID are left out.
void BIBAnalyzerStore::rebuildRemoteRecordIndex()
{
    m_recordIndexByRemoteID.clear();
    m_recordIndexByRemoteID.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const std::optional<QString> &remoteID = m_records.at(i).remoteID;
        if (remoteID && !remoteID->isEmpty())
            m_recordIndexByRemoteID.insert(*remoteID, i);
    }
}

// Gives -1 for an unknown ID. The position holds only until the list changes, so callers use it at
// once.
qsizetype BIBAnalyzerStore::indexOfRecord(const QString &id) const
{
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).id == id)
            return i;
    }
    return -1;
}

// The index must be a valid position. The remote ID map is left alone, so the new record must keep
// the old one's remoteID, as the callers here do. Saving and refreshing the search are left to the
// caller.
void BIBAnalyzerStore::storeRecord(qsizetype index, const BIBAnalysisRecord &record)
{
    m_records[index] = record;
    markChanged();
}

// ---- events and marks

void BIBAnalyzerStore::setCurrentEvent(const QString &slug, const QString &name)
{
    m_selectedEventSlugForDisplay = slug.trimmed().toLower();
    m_selectedEventNameForDisplay = name.trimmed();
    markChanged();
    refreshSearchResults();
}

void BIBAnalyzerStore::clearSuccessfulUploadList()
{
    if (m_selectedEventSlugForDisplay.isEmpty())
        return;
    // No record is deleted: only the moment of clearing is kept, under a key of its own for each
    // event, and refreshSearchResults reads it back as the clear mark.
    const double secondsSince1970 = double(now().toMSecsSinceEpoch()) / 1000.0;
    defaults().set(recentListClearedAtPrefix + QLatin1Char('.') + m_selectedEventSlugForDisplay, secondsSince1970);
    refreshSearchResults();
}

void BIBAnalyzerStore::refreshRecentUploads()
{
    refreshSearchResults();
}

// Replaces an event the record already had, unlike associateRecordWithEventIfUnassigned. An
// unknown ID is ignored.
void BIBAnalyzerStore::markPublishedForEvent(const QString &recordID, const QString &eventSlug)
{
    const qsizetype at = indexOfRecord(recordID);
    if (at < 0)
        return;
    BIBAnalysisRecord record = m_records.at(at);
    record.runnerEventSlug = eventSlug;
    storeRecord(at, record);
    schedulePersistence();
    refreshSearchResults();
}

void BIBAnalyzerStore::markFaceIndexed(const QString &recordID, const QString &eventSlug)
{
    const qsizetype at = indexOfRecord(recordID);
    if (at < 0)
        return;
    BIBAnalysisRecord record = m_records.at(at);
    record.faceIndexedEventSlug = eventSlug;
    record.faceIndexedAt = now();
    // Being face-indexed for an event also assigns the record to that event, whatever it was
    // assigned to before.
    record.runnerEventSlug = eventSlug;
    storeRecord(at, record);
    schedulePersistence();
    refreshSearchResults();
}

std::optional<BIBAnalysisRecord> BIBAnalyzerStore::associateRecordWithEventIfUnassigned(const QString &recordID,
                                                                                        const QString &eventSlug)
{
    const qsizetype at = indexOfRecord(recordID);
    if (at < 0)
        return std::nullopt;
    // An existing assignment wins, even to another event, so the caller must read the slug from
    // the returned record rather than assume its own. Nothing is saved in this case.
    if (m_records.at(at).runnerEventSlug && !m_records.at(at).runnerEventSlug->isEmpty())
        return m_records.at(at);
    BIBAnalysisRecord record = m_records.at(at);
    record.runnerEventSlug = eventSlug;
    storeRecord(at, record);
    schedulePersistence();
    refreshSearchResults();
    return record;
}

bool BIBAnalyzerStore::containsGoogleDriveFile(const QString &remoteID) const
{
    // The lookups run from cheap to dear: the exact ID in the map, then the case-folded set, then
    // the deferred uploads. An ID without the "gdrive:" prefix, in upper or lower case, is
    // answered with false at once.
    const QString trimmed = remoteID.trimmed();
    if (!trimmed.toLower().startsWith(QStringLiteral("gdrive:")))
        return false;
    if (m_recordIndexByRemoteID.contains(trimmed))
        return true;
    // Built when first needed, so an exact match never pays for folding every ID, and reused while
    // the flag stays set.
    if (!m_foldedRemoteIDsValid) {
        m_foldedRemoteIDs.clear();
        m_foldedRemoteIDs.reserve(m_records.size());
        for (const BIBAnalysisRecord &record : m_records) {
            if (record.remoteID)
                m_foldedRemoteIDs.insert(record.remoteID->toCaseFolded());
        }
        m_foldedRemoteIDsValid = true;
    }
    if (m_foldedRemoteIDs.contains(trimmed.toCaseFolded()))
        return true;
    // Uploads waiting for the index to load are not in m_records yet, but must count as present.
    for (const BIBPhotoSeed &seed : m_deferredUploadedPhotos) {
        if (seed.remoteID && seed.remoteID->compare(trimmed, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void BIBAnalyzerStore::removeRecord(const QString &id)
{
    if (m_records.removeIf([&](const BIBAnalysisRecord &record) { return record.id == id; }) > 0)
        markChanged();
    // The records after the removed one have moved up, so their mapped positions are stale.
    rebuildRemoteRecordIndex();
    schedulePersistence();
    refreshSearchResults();
}

// ---- saving

void BIBAnalyzerStore::schedulePersistence()
{
    // Before the index has loaded the list is empty, and saving it would replace the file.
    if (!m_isIndexLoaded)
        return;
    // Each change restarts the wait: with changes at 0, 200 and 400 ms, a single save starts at
    // about 750 ms.
    if (m_persistenceTask)
        m_persistenceTask->cancel();
    m_persistenceTask = CancellationToken();
    persistAfterQuietTime(QPointer(this), *m_persistenceTask);
}

QCoro::Task<> BIBAnalyzerStore::persistAfterQuietTime(QPointer<BIBAnalyzerStore> self, CancellationToken token)
{
    const bool quiet = co_await Clock::current().sleep(kSaveQuietTime, token);
    // The store and the token are checked after the wait, as either may have changed while the
    // coroutine slept.
    if (!quiet || !self || token.isCancelled())
        co_return;
    // Queued behind any write still running, so the file ends with the newest list.
    QFuture<bool> written = self->m_saver.write(self->m_records);
    co_await written;
    // A change made during the write has put a new token in place; resetting that one would leave
    // its save beyond the reach of a later cancel.
    if (self && sameToken(self->m_persistenceTask, token))
        self->m_persistenceTask.reset();
}

void BIBAnalyzerStore::flushPendingWrites()
{
    ServiceCallLog::record(QStringLiteral("BIBAnalyzerStore.flushPendingWrites"));
    // The waiting save is cancelled first, as the write below already covers its changes. The list
    // is written even when no save was waiting.
    if (m_persistenceTask) {
        m_persistenceTask->cancel();
        m_persistenceTask.reset();
    }
    if (!m_isIndexLoaded)
        return;
    m_saver.writeNow(m_records);
}

// ---- search

void BIBAnalyzerStore::setSearchText(const QString &text)
{
    m_searchText = text;
    markChanged();
    scheduleSearch();
}

void BIBAnalyzerStore::scheduleSearch()
{
    if (m_searchTask)
        m_searchTask->cancel();
    m_searchTask = CancellationToken();
    searchAfterQuietTime(QPointer(this), *m_searchTask);
}

QCoro::Task<> BIBAnalyzerStore::searchAfterQuietTime(QPointer<BIBAnalyzerStore> self, CancellationToken token)
{
    const bool quiet = co_await Clock::current().sleep(kSearchQuietTime, token);
    if (!quiet || !self || token.isCancelled())
        co_return;
    // Needs no sameToken check: scheduleSearch cancels the old token before replacing it, and
    // nothing suspends between the check above and this line.
    self->m_searchTask.reset();
    self->refreshSearchResults();
}

void BIBAnalyzerStore::refreshSearchResults()
{
    // Numbers each refresh so that a slow one cannot overwrite a newer: if 7 finishes after 8 has
    // started, buildSearch drops 7.
    const quint64 generation = ++m_searchGeneration;
    const QDateTime current = now();
    const QDateTime cutoff = current.addSecs(-BIBSearchSnapshot::recentWindowSeconds);
    QDateTime clearedAt = current;
    if (!m_selectedEventSlugForDisplay.isEmpty()) {
        const double seconds = defaults().doubleValue(recentListClearedAtPrefix + QLatin1Char('.') +
                                                      m_selectedEventSlugForDisplay);
        // The mark is stored in seconds and read back in milliseconds, so 1700000000.5 becomes
        // 1700000000500. Zero or less counts as never cleared.
        clearedAt = seconds > 0 ? QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc())
                                : distantPast();
    }
    buildSearch(QPointer(this), generation, m_records, m_selectedEventSlugForDisplay, m_selectedEventNameForDisplay,
                m_searchText, cutoff, clearedAt);
}

// The parameters are taken by value because the coroutine outlives the call that started it. QList
// shares its data until written to, so passing the records is cheap and later changes do not reach
// the pool's copy.
QCoro::Task<> BIBAnalyzerStore::buildSearch(QPointer<BIBAnalyzerStore> self, quint64 generation,
                                            QList<BIBAnalysisRecord> records, QString slug, QString name, QString query,
                                            QDateTime recentCutoff, QDateTime recentClearedAt)
{
    auto work = [records = std::move(records), slug, name, query, recentCutoff, recentClearedAt] {
        return buildBIBSearchSnapshot(records, slug, name, query, recentCutoff, recentClearedAt);
    };
    BIBSearchSnapshot snapshot = co_await onPool(std::move(work));
    // A later refresh has started meanwhile: its result is the one to show.
    if (!self || self->m_searchGeneration != generation)
        co_return;
    // Results and counts come from one snapshot and are replaced together, so they agree when the
    // change is announced.
    self->m_searchResults = std::move(snapshot.results);
    self->m_totalCount = snapshot.totalCount;
    self->m_analyzedCount = snapshot.analyzedCount;
    self->m_recognizedCount = snapshot.recognizedCount;
    self->m_reviewCount = snapshot.reviewCount;
    self->m_pendingCount = snapshot.pendingCount;
    self->markChanged();
}

// ---- identity

QString BIBAnalyzerStore::fileIdentityKey(const QString &path, const std::optional<QString> &treeName, qint64 size,
                                          const std::optional<QDateTime> &modifiedAt)
{
    // Stands in when the time is missing or invalid, so the key keeps its four parts.
    QString time = QStringLiteral("0.0");
    if (modifiedAt && modifiedAt->isValid()) {
        const double seconds = double(modifiedAt->toMSecsSinceEpoch()) / 1000.0;
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
        time = QString::fromLatin1(buffer, result.ptr - buffer);
        // The shortest form of a whole number has no point, so one is added: 1700000000 becomes
        // "1700000000.0", while 1700000000.25 stays as it is.
        if (!time.contains(QLatin1Char('.')))
            time += QStringLiteral(".0");
    }
    // A file "/a.jpg" of 2048 bytes without a tree name, changed at 1700000000, gives
    // "/a.jpg||2048|1700000000.0". A change to this format would stop new keys from matching older
    // ones.
    return path + QLatin1Char('|') + treeName.value_or(QString()) + QLatin1Char('|') + QString::number(size) +
        QLatin1Char('|') + time;
}

} // namespace trovara
