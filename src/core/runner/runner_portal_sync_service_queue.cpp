// The publishing queue of the runner portal sync.
#include "core/runner/runner_portal_sync_service.h"

#include "core/runner/runner_face_descriptor_extractor.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

namespace trovara {

namespace {

// Whether a photo carries a certain BIB. In enqueue this only decides if a missing event or token
// is worth a status message; it doesn't decide what gets published.
bool hasHighConfidenceCandidate(const BIBAnalysisRecord &record)
{
    return std::any_of(record.candidates.cbegin(), record.candidates.cend(),
                       [](const BIBNumberCandidate &c) { return c.isHighConfidence(); });
}

// Seconds since 1970 in the shortest form that reads back the same, always with a decimal point.
QString secondsText(const std::optional<QDateTime> &date)
{
    // A missing or invalid date still yields a value, so the signature always keeps the same
    // number of fields.
    if (!date || !date->isValid())
        return QStringLiteral("0.0");
    // 1700000000500 ms gives "1700000000.5", while 1700000000000 ms first gives "1700000000" and
    // gets ".0" appended below.
    const double seconds = double(date->toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Joins the facts whose change should cause a new publish. The text is hashed and compared with
// the stored hash, so altering the field order, the separator or a number format makes every
// stored signature mismatch and sends those photos again.
QString signatureText(const QString &kind, const QString &slug, const BIBAnalysisRecord &record, qint64 size,
                      const std::optional<QDateTime> &modified, const QString &last)
{
    return QStringList{kind,
                       slug,
                       record.id,
                       record.remoteID.value_or(QString()),
                       record.remoteURL.value_or(QString()),
                       record.previewURL.value_or(QString()),
                       QString::number(size),
                       secondsText(modified),
                       last}
        .join(QLatin1Char('|'));
}

} // namespace

// Face indexing needs three things at once: the event is in the loaded list, its face search is
// on, and consent was confirmed for that slug. An event list that isn't loaded yet therefore
// counts as a no.
bool RunnerPortalSyncService::automaticFaceIndexingAllowed(const QString &eventSlug) const
{
    if (eventSlug.isEmpty())
        return false;
    const auto event = std::find_if(m_availableEvents.cbegin(), m_availableEvents.cend(),
                                    [&](const RunnerPortalEvent &e) { return e.slug == eventSlug; });
    if (event == m_availableEvents.cend())
        return false;
    return event->faceSearchEnabled == true && faceConsentConfirmed(eventSlug);
}

// Decides whether a photo needs publishing and hands it to prepare, which queues it for pumpQueue
// and publish. Calling it again for an unchanged photo is cheap, because matching signatures end
// the call before any work is started.
void RunnerPortalSyncService::enqueue(const BIBAnalysisRecord &given)
{
    if (!given.remoteID.value_or(QString()).trimmed().toLower().startsWith(QLatin1String("gdrive:")))
        return;
    const QString endpoint = m_defaults.stringValue(endpointKey).value_or(defaultEndpoint());
    // The event stored on the record wins over the one selected at the moment, so switching events
    // doesn't move photos that are already assigned.
    const QString slug = given.runnerEventSlug && !given.runnerEventSlug->isEmpty() ? *given.runnerEventSlug : m_selectedEventSlug;
    const bool certain = hasHighConfidenceCandidate(given);
    if (slug.isEmpty()) {
        if (certain)
            setStatusMessage(QStringLiteral("Foto BIB ") + given.fileName
                             + QStringLiteral(" sudah masuk indeks lokal. Pilih event Fotografer dan simpan token untuk "
                                              "menyinkronkannya ke Runner."));
        return;
    }
    const std::optional<QString> token = readToken(slug);
    if (!token || !isUsableToken(*token) || endpoint.isEmpty()) {
        // Without a usable token nothing can be sent. The user is told only if the photo had
        // something to offer: a certain BIB or permitted face indexing.
        if (certain || automaticFaceIndexingAllowed(slug))
            setStatusMessage(QStringLiteral("Foto ") + given.fileName
                             + QStringLiteral(" sudah dianalisis lokal, tetapi token event belum tersimpan. Pilih event, "
                                              "masukkan token, lalu Simpan & Aktifkan."));
        return;
    }
    RunnerPortalQueueItem item;
    item.configuration = RunnerPortalConfiguration{endpoint, slug, *token};
    std::optional<BIBAnalysisRecord> stored;
    // The sink may hand back its own version of the record. Everything from here on uses
    // item.record rather than the given one, so signatures and request describe the same data.
    if (m_sink.associateRecordWithEventIfUnassigned)
        stored = m_sink.associateRecordWithEventIfUnassigned(given.id, slug);
    item.record = stored.value_or(given);
    const BIBAnalysisRecord &record = item.record;

    for (const BIBNumberCandidate &candidate : record.candidates) {
        if (!candidate.isHighConfidence())
            continue;
        // Candidates are compared by search key, so two readings that reduce to the same key count
        // as one code.
        const QString key = BIBCode::searchKey(candidate.bibNumber);
        if (!item.bibCodes.contains(key))
            item.bibCodes.append(key);
    }
    // Sorting keeps the signature independent of candidate order: keys 87 and 102 give "102,87"
    // whichever was found first, as the sort is by text.
    item.bibCodes.sort();

    const QFileInfo file(record.filePath);
    const bool faceCandidate = automaticFaceIndexingAllowed(slug) && file.exists();
    if (faceCandidate)
        extractor().prewarm();
    // The file on disk takes precedence over the record's stored size and date, so an edited local
    // file changes both signatures. With no local file the stored values stand in.
    const qint64 size = file.exists() ? file.size() : record.fileSize;
    const std::optional<QDateTime> modified = file.exists() ? std::optional<QDateTime>(file.lastModified().toUTC())
                                                            : record.fileModifiedAt;

    // One key per kind, event and photo. A later signature overwrites the earlier one under the
    // same key, and the same photo in another event is tracked separately.
    item.metadataSyncKey = QStringLiteral("metadata|") + slug + QLatin1Char('|') + record.id;
    item.faceSyncKey = QStringLiteral("face|") + slug + QLatin1Char('|') + record.id;
    // The two signatures differ in their last field: BIB codes here, the model version below. A
    // corrected BIB thus resends metadata without renewing the face index, and a new model version
    // does the reverse.
    item.metadataSignature = RunnerPortalSyncTransport::sha256Hex(
        signatureText(QStringLiteral("metadata"), slug, record, size, modified, item.bibCodes.join(QLatin1Char(','))));
    item.faceSignature = RunnerPortalSyncTransport::sha256Hex(
        signatureText(QStringLiteral("face"), slug, record, size, modified, faceModelVersion));

    const QVariantMap synced = syncedSignatures();
    const bool needsMetadata = synced.value(item.metadataSyncKey).toString() != item.metadataSignature;
    const bool wantsFace = faceCandidate && synced.value(item.faceSyncKey).toString() != item.faceSignature;
    if (!needsMetadata && !wantsFace)
        return;

    // Checked before the costly face work, since the transport's ingestBody would refuse the same
    // record later for lack of links.
    const Result<RunnerSourceLinks, RunnerSyncError> links = RunnerPortalSyncTransport::sourceURLs(record);
    if (!links) {
        setStatusMessage(QStringLiteral("Foto ") + record.fileName + QStringLiteral(" belum dapat disinkronkan: ")
                         + links.error().description());
        return;
    }
    // A record being prepared or published isn't started twice. Its newest state is parked,
    // replacing any earlier parked one, and returnToIdle enqueues it afterwards. A record merely
    // waiting in m_queue is in neither set, so it is prepared again and replaces its queued entry.
    if (m_inFlight.contains(record.id) || m_preparing.contains(record.id)) {
        m_latestRecordsWhileInFlight.insert(record.id, record);
        return;
    }
    m_preparing.insert(record.id);
    if (wantsFace)
        setStatusMessage(QStringLiteral("Menyiapkan indeks wajah lokal untuk ") + record.fileName
                         + QStringLiteral("; foto tidak diunggah ke Cloudflare."));
    prepare(QPointer(this), std::move(item), wantsFace, needsMetadata);
}

// Gathers face descriptors if wanted, then queues the item. The service may be destroyed while the
// coroutine is suspended, so it works through a QPointer and owns its item by value.
QCoro::Task<> RunnerPortalSyncService::prepare(QPointer<RunnerPortalSyncService> self, RunnerPortalQueueItem item,
                                               bool wantsFace, bool needsMetadata)
{
    if (!self)
        co_return;
    if (wantsFace) {
        const std::optional<RunnerSyncError> notReady = co_await self->ensureFaceIndexReady(item.configuration);
        // This check must follow every co_await before self is touched again.
        if (!self)
            co_return;
        if (notReady) {
            // Face problems are only noted on the item. They don't stop the metadata, and publish
            // reports them in its final status.
            item.faceIndexError = notReady->description();
        } else {
            RunnerFaceDescriptorExtractor &extractor = self->extractor();
            const QString path = item.record.filePath;
            const Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError> faces = co_await extractor.descriptors(path);
            if (!self)
                co_return;
            if (!faces)
                item.faceIndexError = faces.error().description();
            else if (faces->isEmpty())
                item.faceIndexError = QStringLiteral("Tidak ada wajah terdeteksi pada foto ini. Foto tetap diterbitkan ke "
                                                     "galeri; pencarian wajah memerlukan indeks wajah.");
            else
                item.faceEmbeddings = *faces;
        }
    }
    const QString id = item.record.id;
    self->m_preparing.remove(id);
    // A photo whose metadata is already synced is queued only if faces were found; otherwise there
    // is nothing new to send.
    if (needsMetadata || (item.faceEmbeddings && !item.faceEmbeddings->isEmpty())) {
        // Replacing in place keeps one entry per record and its position in the queue.
        const auto queued = std::find_if(self->m_queue.begin(), self->m_queue.end(),
                                         [&](const RunnerPortalQueueItem &q) { return q.record.id == id; });
        if (queued != self->m_queue.end())
            *queued = item;
        else
            self->m_queue.append(item);
        self->setQueuedUploads(int(self->m_queue.size()));
        self->setStatusMessage(QStringLiteral("Metadata foto dan BIB masuk antrean sinkronisasi (")
                               + QString::number(self->m_queuedUploads) + QStringLiteral(" menunggu; maksimal ")
                               + QString::number(maxConcurrentPublishes) + QStringLiteral(" permintaan bersamaan)."));
        self->pumpQueue();
        co_return;
    }
    // Reached only when faces were the sole reason for the run and none were obtained, since
    // enqueue returns early if neither part is needed. The error text is therefore set.
    self->setStatusMessage(QStringLiteral("Indeks wajah ") + item.record.fileName + QStringLiteral(" belum berhasil: ")
                           + item.faceIndexError.value_or(QString()));
    self->returnToIdle(id);
}

// Fills free publishing slots from the front of the queue. It runs after an item is queued and
// again when a publish ends, which keeps the queue moving without a timer.
void RunnerPortalSyncService::pumpQueue()
{
    if (m_inFlight.size() >= maxConcurrentPublishes)
        return;
    while (!m_queue.isEmpty()) {
        RunnerPortalQueueItem item = m_queue.takeFirst();
        // Must precede publish: enqueue relies on this set to park newer versions, and the slot
        // limit counts it. A publish that ends without suspending calls pumpQueue again from
        // inside this loop, so the queue and the limit are read afresh each round.
        m_inFlight.insert(item.record.id);
        setActiveUploads(int(m_inFlight.size()));
        setQueuedUploads(int(m_queue.size()));
        setStatusMessage(QStringLiteral("Menyinkronkan metadata foto ") + item.record.fileName + QStringLiteral(" (")
                         + QString::number(m_activeUploads) + QStringLiteral(" aktif, ") + QString::number(m_queuedUploads)
                         + QStringLiteral(" menunggu)…"));
        publish(QPointer(this), std::move(item));
        if (m_inFlight.size() >= maxConcurrentPublishes)
            break;
    }
}

// Sends one item and records the outcome. Success and failure both reach the cleanup at the end,
// which frees the slot.
QCoro::Task<> RunnerPortalSyncService::publish(QPointer<RunnerPortalSyncService> self, RunnerPortalQueueItem item)
{
    if (!self)
        co_return;
    const Result<RunnerPublishResult, RunnerSyncError> result = co_await RunnerPortalSyncTransport::publish(
        item.record, item.configuration, item.bibCodes, item.faceEmbeddings);
    if (!self)
        co_return;
    const QString &name = item.record.fileName;
    const QString &slug = item.configuration.eventSlug;
    std::optional<RunnerSyncError> failure;
    // A successful reply that doesn't confirm the gallery counts as a failure. No signature is
    // written then, so the next enqueue of this photo tries again.
    if (!result)
        failure = result.error();
    else if (result->galleryPublished != true)
        failure = RunnerSyncError::of(RunnerSyncError::Kind::server,
                                      QStringLiteral("Worker belum mengonfirmasi foto masuk Foto Online Event dan Foto "
                                                     "Publik. Sinkronisasi akan dicoba kembali."));
    if (failure) {
        self->setStatusMessage(QStringLiteral("Sinkronisasi Runner gagal untuk ") + name + QStringLiteral(": ")
                               + failure->description());
    } else {
        if (self->m_sink.markPublishedForEvent)
            self->m_sink.markPublishedForEvent(item.record.id, slug);
        // Read after the await and written back with no suspension in between, so publishes
        // running side by side don't overwrite each other's entries.
        QVariantMap synced = self->syncedSignatures();
        synced.insert(item.metadataSyncKey, item.metadataSignature);
        const qint64 stored = result->faceEmbeddingsStoredEncrypted;
        // The face signature is kept only if the server reports stored descriptors. With 0 the
        // metadata counts as synced, but the face part is tried again at the next enqueue.
        if (stored > 0) {
            synced.insert(item.faceSyncKey, item.faceSignature);
            if (self->m_sink.markFaceIndexed)
                self->m_sink.markFaceIndexed(item.record.id, slug);
        }
        // The greatest keys stay; "metadata|" sorts after "face|", so faces go first.
        while (synced.size() > maximumSyncedSignatures)
            synced.erase(synced.begin());
        self->writeSyncedSignatures(std::move(synced));

        QString status;
        if (stored > 0)
            status = QStringLiteral("Foto ") + name + QStringLiteral(" berhasil disinkronkan; ") + QString::number(stored)
                   + QStringLiteral(" descriptor wajah tersimpan terenkripsi di Runner. Foto asli tetap di provider sumber.");
        else if (item.faceIndexError && !item.bibCodes.isEmpty())
            status = QStringLiteral("BIB ") + name + QStringLiteral(" berhasil disinkronkan; indeks wajah belum berhasil: ")
                   + *item.faceIndexError;
        else if (item.faceIndexError)
            status = QStringLiteral("Metadata foto tersimpan, tetapi indeks wajah belum berhasil: ") + *item.faceIndexError;
        else if (!item.bibCodes.isEmpty())
            status = QStringLiteral("Metadata BIB ") + name
                   + QStringLiteral(" berhasil disinkronkan ke Trovara Runner; file tetap di provider sumber.");
        else
            status = QStringLiteral("Metadata foto ") + name + QStringLiteral(" berhasil disinkronkan ke Trovara Runner.");
        self->setStatusMessage(status);
    }
    // The id has to leave the set before returnToIdle, or enqueue would park the waiting record
    // again instead of starting it.
    self->m_inFlight.remove(item.record.id);
    self->setActiveUploads(int(self->m_inFlight.size()));
    self->setQueuedUploads(int(self->m_queue.size()));
    self->returnToIdle(item.record.id);
    self->pumpQueue();
}

// Picks up the version parked while the record was busy, if there is one, and sends it through
// enqueue, where the signatures decide whether it still needs work.
void RunnerPortalSyncService::returnToIdle(const QString &recordID)
{
    const auto parked = m_latestRecordsWhileInFlight.constFind(recordID);
    if (parked == m_latestRecordsWhileInFlight.constEnd())
        return;
    // Copied and erased before enqueue, which may itself write to this map and would invalidate
    // the iterator.
    const BIBAnalysisRecord record = *parked;
    m_latestRecordsWhileInFlight.erase(parked);
    enqueue(record);
}

} // namespace trovara
