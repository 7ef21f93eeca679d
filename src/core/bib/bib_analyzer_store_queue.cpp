// The analysis queue, corrections, the bulk hand-over to the portal and the backfill.
#include "core/bib/bib_analyzer_store.h"

#include "core/bib/bib_code.h"
#include "core/bib/bib_dates.h"
#include "core/bib/bib_search.h"
#include "core/common/async.h"
#include "core/common/clock.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace trovara {

namespace {

// One batch of the bulk hand-over. `runBulkSync` gives control back to the event loop after each,
// so a large event does not hold up the GUI thread.
constexpr qsizetype kBulkBatch = 24;

// Gives an absolute path without "." or ".." parts, so the same file spelled two ways compares
// equal as text: "/photos/a/../b.jpg" becomes "/photos/b.jpg". An empty result means the URL names
// no local file, and the callers that take in photos drop those.
QString standardPath(const QUrl &url)
{
    const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
    return local.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(local).absoluteFilePath());
}

// A blank text counts as absent, so callers that test the optional never use "   " as an
// identifier or a tree name.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Both times are cut to whole seconds before comparing, so 12:00:05.300 read from disk equals
// 12:00:05 kept in the index. Two absent times are equal; one absent and one present are not.
bool sameModification(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || BIBDates::wholeSeconds(*a) == BIBDates::wholeSeconds(*b);
}

// Compares size and time only. A caller for whom the path matters has to compare it separately, as
// `finishAnalysis` and `mergeBackfillRecords` do.
bool matchesFile(const BIBAnalysisRecord &record, const BIBFileFacts &facts)
{
    return record.fileSize == facts.size && sameModification(record.fileModifiedAt, facts.modifiedAt);
}

// The reading no longer stands: the photo is read again from `path`.
void resetReading(BIBAnalysisRecord &record)
{
    // Only the given copy changes. The caller still has to put it back in the list and call
    // `processNextPending`, which picks records by this pending status. A typed correction is
    // cleared along with the recogniser's candidates.
    record.status = BIBAnalysisStatus::pending;
    record.candidates.clear();
    record.analyzedAt.reset();
    record.message.reset();
}

// Builds a pending record that is not yet in the list. The id comes from the remote identifier
// when there is one ("gdrive:abc" gives "remote:gdrive:abc"), otherwise from path, tree, size and
// time. It is set once here: later changes to the file's facts or the remote identifier leave the
// id as it was, so lookups by id keep working.
BIBAnalysisRecord newRecord(const BIBPhotoSeed &seed, const QString &path, const std::optional<QString> &remoteID,
                            const std::optional<QString> &treeName, const BIBFileFacts &facts)
{
    BIBAnalysisRecord record;
    record.id = remoteID
        ? QStringLiteral("remote:") + *remoteID
        : QStringLiteral("local:") + BIBAnalyzerStore::fileIdentityKey(path, treeName, facts.size, facts.modifiedAt);
    record.fileName = seed.fileName;
    record.filePath = path;
    record.remoteURL = seed.remoteURL;
    record.previewURL = seed.previewURL;
    record.remoteID = remoteID;
    record.treeName = treeName;
    record.runnerEventSlug = seed.runnerEventSlug;
    record.uploadedAt = seed.uploadedAt;
    record.fileSize = facts.size;
    record.fileModifiedAt = facts.modifiedAt;
    record.status = BIBAnalysisStatus::pending;
    return record;
}

// The time is cut to whole seconds because the key writes fractions out; without this, a time with
// a fraction and the same time from the index would give two keys for one file.
QString identityKeyOf(const BIBAnalysisRecord &record)
{
    return BIBAnalyzerStore::fileIdentityKey(
        record.filePath, record.treeName, record.fileSize,
        record.fileModifiedAt ? std::optional(BIBDates::wholeSeconds(*record.fileModifiedAt)) : std::nullopt);
}

} // namespace

// ---- intake

void BIBAnalyzerStore::enqueueUploadedPhoto(const QUrl &fileURL, const QString &fileName,
                                            const std::optional<QString> &remoteURL,
                                            const std::optional<QString> &previewURL,
                                            const std::optional<QString> &remoteID,
                                            const std::optional<QString> &treeName, const QDateTime &uploadedAt)
{
    if (!remoteID)
        return;
    const QString trimmedID = remoteID->trimmed();
    // The prefix is tested without regard to case, but the identifier is kept in its own case,
    // since `m_recordIndexByRemoteID` is looked up by exact text.
    if (!trimmedID.toLower().startsWith(QStringLiteral("gdrive:")))
        return;
    const QString path = standardPath(fileURL);
    if (path.isEmpty() || !BIBAnalyzerEngine::hasSupportedExtension(path))
        return;
    BIBPhotoSeed seed;
    seed.fileURL = QUrl::fromLocalFile(path);
    seed.fileName = fileName;
    seed.remoteURL = remoteURL;
    seed.previewURL = previewURL;
    seed.remoteID = trimmedID;
    seed.treeName = treeName;
    seed.uploadedAt = uploadedAt;
    // The event is fixed on arrival, so a photo that waits for the index keeps the event selected
    // when it came in, not one chosen later.
    const QString slug = portalSelectedEventSlug();
    if (!slug.isEmpty())
        seed.runnerEventSlug = slug;
    // Until the index is loaded there are no earlier records to match against, and a photo known
    // from a previous run would be added a second time. It waits in the deferred list instead.
    if (m_isIndexLoaded)
        enqueuePreparedUpload(seed);
    else
        m_deferredUploadedPhotos.append(seed);
}

void BIBAnalyzerStore::enqueuePreparedUpload(const BIBPhotoSeed &seed)
{
    const QString path = standardPath(seed.fileURL);
    const BIBFileFacts facts = BIBFileFacts::read(path);
    const std::optional<QString> remoteID = trimmedOrNone(seed.remoteID);

    // The remote identifier is tried first. `at` stays -1 until a record is found.
    qsizetype at = -1;
    if (remoteID) {
        const auto found = m_recordIndexByRemoteID.constFind(*remoteID);
        if (found != m_recordIndexByRemoteID.constEnd())
            at = *found;
    }
    // Without a usable position, the list is searched for the same path, tree, size and time. This
    // finds a photo that was first recorded without a remote identifier, which is then filled in
    // below.
    if (at < 0 || at >= m_records.size()) {
        at = -1;
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            const BIBAnalysisRecord &r = m_records.at(i);
            if (r.filePath == path && r.treeName == seed.treeName && matchesFile(r, facts)) {
                at = i;
                break;
            }
        }
    }

    if (at < 0) {
        const BIBAnalysisRecord record = newRecord(seed, path, remoteID, seed.treeName, facts);
        m_records.append(record);
        // The map holds positions in `m_records`. Appending leaves the existing positions valid,
        // so one insert is enough; a reordering needs `rebuildRemoteRecordIndex`.
        if (remoteID)
            m_recordIndexByRemoteID.insert(*remoteID, m_records.size() - 1);
        markChanged();
        schedulePersistence();
        refreshSearchResults();
        publish(record);
        processNextPending();
        return;
    }

    // Values present in the seed replace those of the record, and absent ones leave it alone. An
    // upload without a preview therefore does not erase a preview already known.
    BIBAnalysisRecord record = m_records.at(at);
    if (seed.remoteURL)
        record.remoteURL = seed.remoteURL;
    if (seed.previewURL)
        record.previewURL = seed.previewURL;
    if (seed.treeName)
        record.treeName = seed.treeName;
    if (seed.runnerEventSlug)
        record.runnerEventSlug = seed.runnerEventSlug;
    if (remoteID)
        record.remoteID = remoteID;
    // The later time wins, so a repeated delivery with an older time does not move the photo back.
    record.uploadedAt = std::max(record.uploadedAt, seed.uploadedAt);
    // An unchanged file keeps its reading and any typed correction. A record marked unavailable is
    // read again even with equal facts, because that status says its file could not be reached
    // last time.
    const bool readingStands = matchesFile(record, facts) && record.status != BIBAnalysisStatus::unavailable;
    if (!readingStands) {
        record.filePath = path;
        record.fileName = seed.fileName;
        record.fileSize = facts.size;
        record.fileModifiedAt = facts.modifiedAt;
        resetReading(record);
    }
    storeRecord(at, record);
    if (record.remoteID && !record.remoteID->isEmpty())
        m_recordIndexByRemoteID.insert(*record.remoteID, at);
    schedulePersistence();
    refreshSearchResults();
    publish(record);
    if (!readingStands)
        processNextPending();
}

// ---- one analysis at a time

void BIBAnalyzerStore::processNextPending()
{
    // Can be called after any change: it does nothing while a photo is being read, and
    // `finishAnalysis` calls it again when that reading ends. This flag is what keeps the queue to
    // one photo at a time.
    if (!m_isIndexLoaded || m_isAnalyzing)
        return;
    // Takes the first pending record in list order, so after a backfill has sorted the list the
    // latest upload is read first.
    const auto pending = std::find_if(m_records.cbegin(), m_records.cend(), [](const BIBAnalysisRecord &record) {
        return record.status == BIBAnalysisStatus::pending;
    });
    if (pending == m_records.cend())
        return;
    const qsizetype at = pending - m_records.cbegin();
    BIBAnalysisRecord record = *pending;
    record.status = BIBAnalysisStatus::analyzing;
    record.message.reset();
    storeRecord(at, record);
    // Copies the path and facts as they are at the start. `finishAnalysis` compares them with the
    // record to tell whether the outcome still belongs to it.
    AnalysisInput input{record.id, record.filePath, {record.fileSize, record.fileModifiedAt}};
    // Set before the coroutine starts, so that a further call to `processNextPending` cannot start
    // a second reading.
    m_isAnalyzing = true;
    markChanged();
    schedulePersistence();
    refreshSearchResults();
    runAnalysis(QPointer(this), m_environment.analyze, std::move(input));
}

QCoro::Task<> BIBAnalyzerStore::runAnalysis(QPointer<BIBAnalyzerStore> self,
                                            std::function<BIBAnalysisOutcome(const QString &)> analyze,
                                            AnalysisInput input)
{
    // The work captures copies and never the store, which belongs to the GUI thread and may be
    // destroyed while the photo is read.
    auto work = [analyze, path = input.filePath] {
        try {
            return analyze(path);
        } catch (...) {
            // Whatever the decoders or the recogniser threw, the photo ends as unreadable, not lost.
            BIBAnalysisOutcome outcome;
            outcome.message = BIBAnalyzerEngine::undecodableMessage;
            return outcome;
        }
    };
    const BIBAnalysisOutcome outcome = co_await onPool(std::move(work));
    // The pointer is null if the store was destroyed during the reading; the outcome is then
    // dropped.
    if (self)
        self->finishAnalysis(input, outcome);
}

void BIBAnalyzerStore::finishAnalysis(const AnalysisInput &input, const BIBAnalysisOutcome &outcome)
{
    // Looked up again by id, because the list may have been sorted or the record removed while the
    // photo was being read.
    const qsizetype at = indexOfRecord(input.recordID);
    bool applied = false;
    if (at >= 0) {
        const BIBAnalysisRecord &current = m_records.at(at);
        // Reset or corrected while being read, or its file replaced: this outcome is of another
        // file, or would undo the photographer's correction. The record keeps what it has now.
        const bool stillThisReading = current.status == BIBAnalysisStatus::analyzing &&
            current.filePath == input.filePath && matchesFile(current, input.facts);
        if (stillThisReading) {
            BIBAnalysisRecord record = current;
            record.candidates = outcome.candidates;
            record.analyzedAt = now();
            record.message = outcome.message;
            // A missing source comes before any candidates. Otherwise one high-confidence
            // candidate is enough for recognized, and a reading with none, including an empty one,
            // goes to review.
            if (!outcome.sourceAvailable)
                record.status = BIBAnalysisStatus::unavailable;
            else
                record.status = record.hasHighConfidenceCandidate() ? BIBAnalysisStatus::recognized
                                                                    : BIBAnalysisStatus::review;
            storeRecord(at, record);
            applied = true;
        } else if (current.status == BIBAnalysisStatus::analyzing) {
            // Left at analyzing, the record would never be read again, since `processNextPending`
            // takes pending records only.
            BIBAnalysisRecord record = current;
            record.status = BIBAnalysisStatus::pending; // read again below, as it now stands
            storeRecord(at, record);
        }
    }
    // Cleared even when the record is gone or the outcome was discarded; otherwise the queue would
    // stop here. It must come before the call to `processNextPending` below.
    m_isAnalyzing = false;
    markChanged();
    schedulePersistence();
    refreshSearchResults();
    // A discarded outcome or a missing file is not published.
    if (applied && outcome.sourceAvailable)
        publish(m_records.at(at));
    processNextPending();
}

// ---- corrections

void BIBAnalyzerStore::reanalyze(const QString &recordID)
{
    const qsizetype at = indexOfRecord(recordID);
    // The file is checked before the reset, so a photo whose file is gone keeps the reading it
    // has.
    if (at < 0 || !QFileInfo::exists(m_records.at(at).filePath))
        return;
    BIBAnalysisRecord record = m_records.at(at);
    // If this photo is being read right now, its status is no longer analyzing, so
    // `finishAnalysis` discards that outcome and the queue reads the photo afresh.
    resetReading(record);
    storeRecord(at, record);
    schedulePersistence();
    refreshSearchResults();
    processNextPending();
}

void BIBAnalyzerStore::setManualBIB(const QString &recordID, const QString &number)
{
    const std::optional<QString> key = BIBCode::normalizedUserEntry(number);
    if (!key)
        return;
    const qsizetype at = indexOfRecord(recordID);
    if (at < 0)
        return;
    BIBAnalysisRecord record = m_records.at(at);
    // The typed number becomes the only candidate; the recogniser's suggestions are dropped.
    record.candidates = {BIBNumberCandidate{*key, BIBNumberCandidate::manualCorrectionText, 1.0f, 1}};
    // This status also protects the correction: a pending photo leaves the queue, and a reading
    // still under way is discarded by `finishAnalysis` because the record is no longer analyzing.
    record.status = BIBAnalysisStatus::recognized;
    record.analyzedAt = now();
    record.message = manualCorrectionMessage;
    storeRecord(at, record);
    schedulePersistence();
    refreshSearchResults();
    publish(record);
}

// ---- publishing a whole event

void BIBAnalyzerStore::syncAllRecognizedPhotos()
{
    const QString slug = m_selectedEventSlugForDisplay;
    if (slug.isEmpty()) {
        if (m_portal.setStatusMessage)
            m_portal.setStatusMessage(QStringLiteral("Pilih event Fotografer terlebih dahulu."));
        return;
    }
    // Asked once for the whole run. An unset callback counts as not allowed.
    const bool face = m_portal.automaticFaceIndexingAllowed && m_portal.automaticFaceIndexingAllowed(slug);
    if (m_portal.setStatusMessage)
        m_portal.setStatusMessage(QStringLiteral("Menyiapkan sinkronisasi BIB dan indeks wajah di background…"));
    // The run works on the list as it is now; photos added later are not part of it.
    runBulkSync(QPointer(this), slug, m_selectedEventNameForDisplay, face, m_records);
}

QCoro::Task<> BIBAnalyzerStore::runBulkSync(QPointer<BIBAnalyzerStore> self, QString slug, QString name, bool face,
                                            QList<BIBAnalysisRecord> records)
{
    // Selected on the thread pool, because the face check may touch the disk for each record.
    auto select = [records = std::move(records), slug, name, face] {
        const QSet<QString> keys = bibEventKeys(slug, name);
        QList<BIBAnalysisRecord> selected;
        for (const BIBAnalysisRecord &record : records) {
            if (!isBIBEventRecord(record, slug, keys))
                continue;
            // There are two ways in. A high-confidence candidate is enough by itself, even when
            // the local file is gone. Face indexing needs the file, and also takes photos still in
            // review. A review photo without a confident number is thus selected only when `face`
            // is true and its file exists.
            const bool faceWork = face &&
                (record.status == BIBAnalysisStatus::recognized || record.status == BIBAnalysisStatus::review) &&
                QFileInfo::exists(record.filePath);
            if (record.hasHighConfidenceCandidate() || faceWork)
                selected.append(record);
        }
        return selected;
    };
    const QList<BIBAnalysisRecord> selected = co_await onPool(std::move(select));
    if (!self)
        co_return;
    if (selected.isEmpty()) {
        const QString status = face
            ? QStringLiteral("Tidak ada foto lokal yang perlu disinkronkan atau diindeks wajah untuk event ini.")
            : QStringLiteral("Belum ada foto BIB yakin yang perlu disinkronkan. Untuk indeks wajah otomatis, "
                             "aktifkan pencarian wajah event dan konfirmasi izin pemrosesan.");
        self->updateSyncStatusIfSelected(status, slug);
        co_return;
    }
    // With 50 photos the batches are 0–23, 24–47 and 48–49, and the status line shows 24/50, 48/50
    // and 50/50.
    for (qsizetype start = 0; start < selected.size(); start += kBulkBatch) {
        // Checked in each round, since the store may be destroyed while the loop is suspended at
        // the end of the previous one.
        if (!self)
            co_return;
        const qsizetype end = std::min(start + kBulkBatch, selected.size());
        // The photographer has moved to another event: its photos are not handed over any more.
        if (self->m_selectedEventSlugForDisplay == slug) {
            for (qsizetype i = start; i < end; ++i)
                self->publish(selected[i]);
            if (self->m_portal.setStatusMessage)
                self->m_portal.setStatusMessage(QStringLiteral("Sinkronisasi dimulai: %1/%2 foto disiapkan; indeks "
                                                               "wajah berjalan di background.")
                                                    .arg(end)
                                                    .arg(selected.size()));
        }
        // A sleep of zero lets waiting GUI events run before the next batch.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

// ---- backfill

void BIBAnalyzerStore::enqueuePreviouslyUploadedPhotos(const QList<BIBPhotoSeed> &seeds)
{
    if (seeds.isEmpty())
        return;
    // Merging needs the loaded records to recognise photos already known, so the seeds wait until
    // then.
    if (!m_isIndexLoaded) {
        m_deferredBackfillSeeds.append(seeds);
        return;
    }
    prepareBackfillRecords(QPointer(this), seeds);
}

QCoro::Task<> BIBAnalyzerStore::prepareBackfillRecords(QPointer<BIBAnalyzerStore> self, QList<BIBPhotoSeed> seeds)
{
    // Runs on the thread pool, because every seed costs file system queries. Seeds without a
    // supported local file that exists are skipped.
    auto prepare = [seeds = std::move(seeds)] {
        QList<BIBAnalysisRecord> records;
        QSet<QString> keys;
        for (const BIBPhotoSeed &seed : seeds) {
            const QString path = standardPath(seed.fileURL);
            if (path.isEmpty() || !BIBAnalyzerEngine::hasSupportedExtension(path))
                continue;
            const QFileInfo info(path);
            if (!info.exists())
                continue;
            const BIBFileFacts facts = BIBFileFacts::read(path);
            const std::optional<QString> remoteID = trimmedOrNone(seed.remoteID);
            const std::optional<QString> treeName = trimmedOrNone(seed.treeName);
            const QString key = BIBAnalyzerStore::fileIdentityKey(path, treeName, facts.size, facts.modifiedAt);
            // Two seeds for the same file and tree count as one, and the first is kept, even if
            // their remote identifiers differ.
            if (keys.contains(key))
                continue;
            keys.insert(key);
            BIBAnalysisRecord record = newRecord(seed, path, remoteID, treeName, facts);
            if (seed.fileName.isEmpty())
                record.fileName = info.fileName();
            records.append(std::move(record));
        }
        return records;
    };
    const QList<BIBAnalysisRecord> records = co_await onPool(std::move(prepare));
    if (self)
        self->mergeBackfillRecords(records);
}

void BIBAnalyzerStore::mergeBackfillRecords(const QList<BIBAnalysisRecord> &records)
{
    if (records.isEmpty())
        return;
    // Both maps are built once, so each incoming photo is matched without going through the list
    // again. Their positions hold during the loop because records are only replaced or appended;
    // the sort comes afterwards.
    QHash<QString, qsizetype> byRemote;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const BIBAnalysisRecord &r = m_records.at(i);
        if (r.remoteID && !r.remoteID->isEmpty())
            byRemote.insert(*r.remoteID, i);
        byKey.insert(identityKeyOf(r), i);
    }
    for (const BIBAnalysisRecord &incoming : records) {
        qsizetype at = -1;
        // A known remote identifier decides first. Failing that, the same path, tree, size and
        // time mark the same photo, which lets a record without a remote identifier gain one.
        if (incoming.remoteID && byRemote.contains(*incoming.remoteID))
            at = byRemote.value(*incoming.remoteID);
        else
            at = byKey.value(identityKeyOf(incoming), -1);
        if (at < 0 || at >= m_records.size()) {
            m_records.append(incoming);
            at = m_records.size() - 1;
        } else {
            BIBAnalysisRecord record = m_records.at(at);
            // Here a different path alone forces a new reading, as do changed facts or a file that
            // was unavailable.
            const bool redo = record.filePath != incoming.filePath ||
                !matchesFile(record, {incoming.fileSize, incoming.fileModifiedAt}) ||
                record.status == BIBAnalysisStatus::unavailable;
            // Unlike a fresh upload, the backfill only fills gaps: links, tree and event already
            // on the record are kept, and so is its upload time.
            if (!record.remoteURL)
                record.remoteURL = incoming.remoteURL;
            if (!record.previewURL)
                record.previewURL = incoming.previewURL;
            if (!record.remoteID)
                record.remoteID = incoming.remoteID;
            if (!record.treeName)
                record.treeName = incoming.treeName;
            if (!record.runnerEventSlug)
                record.runnerEventSlug = incoming.runnerEventSlug;
            if (redo) {
                record.filePath = incoming.filePath;
                record.fileName = incoming.fileName;
                record.fileSize = incoming.fileSize;
                record.fileModifiedAt = incoming.fileModifiedAt;
                resetReading(record);
            }
            m_records[at] = record;
        }
        // Entered under its present identifier and key, so a later photo in the same batch meets
        // this record instead of adding a duplicate.
        const BIBAnalysisRecord &stored = m_records.at(at);
        if (stored.remoteID && !stored.remoteID->isEmpty())
            byRemote.insert(*stored.remoteID, at);
        byKey.insert(identityKeyOf(stored), at);
    }
    // Latest upload first; records with equal times keep their order.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const BIBAnalysisRecord &a, const BIBAnalysisRecord &b) { return a.uploadedAt > b.uploadedAt; });
    markChanged();
    // The sort has moved records, so the positions stored by remote identifier must be rebuilt
    // before the next upload looks one up.
    rebuildRemoteRecordIndex();
    schedulePersistence();
    refreshSearchResults();
    processNextPending();
}

} // namespace trovara
