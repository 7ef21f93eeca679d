#include "core/upload/upload_record_book.h"

#include "core/common/clock.h"
#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"
#include "core/common/user_defaults.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace trovara {

namespace {

constexpr qsizetype kHistoryLimit = 100;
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

// ---- loading and writing

namespace {

// How often a record that could not be read is looked at: a look is a stat of the file.
constexpr std::chrono::milliseconds kUnreadableCheck{2000};
// A read error that passes (a card reader or USB disk that resets, a network mount that recovers)
// changes nothing a stat shows, so a file that could not be read at all is read again on a timer
// too; the pause doubles up to the longest, as each reading reads every record.
constexpr std::chrono::milliseconds kFirstReread{4000};
constexpr std::chrono::milliseconds kLongestReread{32000};

bool readsNotAtAll(const UnreadableRecord &record)
{
    return record.reason == UnreadableRecord::Reason::refused || record.reason == UnreadableRecord::Reason::readError;
}

} // namespace

UploadRecordBook::UploadRecordBook()
{
    m_writer.setFoldHandler([this](const UploadRecordWriter::FoldOutcome &outcome) {
        QMetaObject::invokeMethod(
            &m_guiThread, [this, outcome] { foldFinished(outcome); }, Qt::QueuedConnection);
    });
    // The retry service hands failed writes and folds back to the writer, on this thread, for as
    // long as the book is there.
    m_writer.setRetry([this, book = QPointer<QObject>(&m_guiThread)] {
        if (!book)
            return false;
        const bool writes = m_writer.hasFailedWrite();
        const bool fold = m_writer.foldOwed();
        if (writes)
            m_writer.schedule();
        if (fold)
            m_writer.retryOwedFold();
        return writes || fold;
    });
}

UploadRecordBook::~UploadRecordBook()
{
    if (m_unreadableWatch)
        m_unreadableWatch->cancel();
    if (m_unreadableTaken)
        rememberLetGo();
    StorageNotices::shared().setHold(QStringLiteral("upload-records-%1").arg(quintptr(this), 0, 16), {});
}

void UploadRecordBook::foldFinished(const UploadRecordWriter::FoldOutcome &outcome)
{
    if (outcome.unreadableChanged && m_unreadableTaken)
        takeUnreadable();
}

void UploadRecordBook::load()
{
    TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(UploadRecords::fingerprintDefaultsKey);
    TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(UploadRecords::uploadHistoryDefaultsKey);
    TrovaraLargeDataStore::remove(UploadRecords::legacyDashboardItemsDefaultsKey);
    UserDefaults::standard().remove(UploadRecords::legacyDashboardItemsDefaultsKey);

    if (const auto bytes = TrovaraLargeDataStore::data(UploadRecords::uploadHistoryDefaultsKey)) {
        if (auto history = UploadRecords::decodeHistory(*bytes))
            m_history = std::move(*history);
    }
    m_maps.reset();
    m_unreadableTaken = false;
    m_loading = m_writer.load();
    // The photographer hears at once of what could not be read, whether anything waits for the
    // records or not.
    m_loading.then(&m_guiThread, [this](const std::shared_ptr<UploadRecordMaps> &) {
        if (!m_unreadableTaken)
            takeUnreadable();
    });
}

const QList<UnreadableRecord> &UploadRecordBook::unreadable()
{
    if (!m_unreadableTaken) {
        maps();
        takeUnreadable();
    }
    return m_unreadable;
}

bool UploadRecordBook::holdsUploads()
{
    const QList<UnreadableRecord> &records = unreadable();
    return std::any_of(records.cbegin(), records.cend(),
                       [this](const UnreadableRecord &record) { return !m_letGo.contains(record); });
}

void UploadRecordBook::letGoOfUnreadable()
{
    const QList<UnreadableRecord> records = unreadable();
    if (records.isEmpty() || records == m_letGo)
        return;
    m_letGo = records;
    rememberLetGo();
    m_writer.letGo(records);
    publishHold();
    if (m_onUnreadable)
        m_onUnreadable();
}

bool UploadRecordBook::takeUnreadable()
{
    m_unreadableTaken = true;
    const QList<UnreadableRecord> now = m_writer.unreadable();
    if (!m_letGoRecalled) {
        m_letGoRecalled = true;
        recallLetGo(now);
    }
    // What was let go stays so while it stands as it was.
    const qsizetype letGo = m_letGo.size();
    m_letGo.removeIf([&now](const UnreadableRecord &record) { return !now.contains(record); });
    rememberLetGo();
    const bool changed = now != m_unreadable || m_letGo.size() != letGo;
    m_unreadable = now;
    // The watch takes its first look at the files as they stand now.
    if (!now.isEmpty() && !m_unreadableWatch) {
        m_unreadableWatch = CancellationToken();
        watchUnreadable(this, *m_unreadableWatch);
    }
    publishHold();
    if (!changed)
        return false;
    if (m_onUnreadable)
        m_onUnreadable();
    return true;
}

void UploadRecordBook::recallLetGo(const QList<UnreadableRecord> &now)
{
    const QByteArray text = UploadSettings::unreadableRecordsLetGo.value().toUtf8();
    for (const UploadRecords::LetGo &stored : UploadRecords::decodeLetGo(text)) {
        const auto record = std::find_if(now.cbegin(), now.cend(), [&](const UnreadableRecord &r) {
            return r.path == stored.path && readsNotAtAll(r) && r.reasonText() == stored.reason;
        });
        if (record == now.cend() || m_letGo.contains(*record) || stored.state.isEmpty() ||
            stateOnDisk(stored.path) != stored.state)
            continue;
        m_letGo.append(*record);
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Catatan upload masih tidak dapat dibaca, tidak berubah "
                                                   "sejak dijawab Lanjutkan:"),
                                    stored.path);
    }
}

void UploadRecordBook::rememberLetGo()
{
    // The state kept is the latest seen: what the program appends to a journal it cannot read
    // is no change of the photographer's.
    QList<UploadRecords::LetGo> letGo;
    for (const UnreadableRecord &record : std::as_const(m_letGo)) {
        if (readsNotAtAll(record))
            letGo.append({record.path, record.reasonText(), stateOnDisk(record.path)});
    }
    const QString text = letGo.isEmpty() ? QString() : QString::fromUtf8(UploadRecords::encodeLetGo(letGo));
    if (text == UploadSettings::unreadableRecordsLetGo.value())
        return;
    if (text.isEmpty())
        UploadSettings::unreadableRecordsLetGo.remove();
    else
        UploadSettings::unreadableRecordsLetGo.set(text);
}

void UploadRecordBook::publishHold()
{
    QStringList files;
    for (const UnreadableRecord &record : std::as_const(m_unreadable)) {
        if (!m_letGo.contains(record))
            files.append(record.path + QStringLiteral(": ") + record.reasonText());
    }
    const QString message =
        files.isEmpty()
            ? QString()
            : QStringLiteral("Upload ditahan: catatan upload tidak dapat dibaca (%1). Jawab pertanyaannya di layar "
                             "Antrean, atau perbaiki file itu; upload lanjut sendiri begitu file terbaca.")
                  .arg(files.join(QStringLiteral(", ")));
    StorageNotices::shared().setHold(QStringLiteral("upload-records-%1").arg(quintptr(this), 0, 16), message);
}

bool UploadRecordBook::holdsUnreadFile() const
{
    return std::any_of(m_unreadable.cbegin(), m_unreadable.cend(),
                       [this](const UnreadableRecord &record) { return readsNotAtAll(record) && !m_letGo.contains(record); });
}

QByteArray UploadRecordBook::stateOnDisk(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArrayLiteral("missing");
    return QByteArray::number(quint64(st.st_ino)) + ',' + QByteArray::number(qint64(st.st_size)) + ','
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ','
        + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + ','
        + QByteArray::number(quint32(st.st_mode));
}

QByteArray UploadRecordBook::unreadableOnDisk() const
{
    QByteArray state;
    for (const UnreadableRecord &record : m_unreadable)
        state += stateOnDisk(record.path) + ';';
    return state;
}

QCoro::Task<> UploadRecordBook::watchUnreadable(UploadRecordBook *self, CancellationToken token)
{
    QByteArray seen = self->unreadableOnDisk();
    std::chrono::milliseconds rereadPause = kFirstReread;
    std::chrono::milliseconds sinceReread{0};
    for (;;) {
        const bool slept = co_await Clock::current().sleep(kUnreadableCheck, token);
        if (!slept || token.isCancelled())
            co_return;
        if (self->m_unreadable.isEmpty()) {
            self->m_unreadableWatch.reset();
            co_return;
        }
        sinceReread += kUnreadableCheck;
        const QByteArray now = self->unreadableOnDisk();
        const bool changed = now != seen;
        const bool due = sinceReread >= rereadPause && self->holdsUnreadFile();
        if ((!changed && !due) || self->m_rereading)
            continue;
        seen = now;
        sinceReread = std::chrono::milliseconds(0);
        rereadPause = changed ? kFirstReread : std::min(rereadPause * 2, kLongestReread);
        self->m_rereading = true;
        self->m_writer.reread().then(&self->m_guiThread, [self](std::shared_ptr<UploadRecordMaps> reread) {
            self->m_rereading = false;
            self->takeReread(std::move(reread));
        });
    }
}

void UploadRecordBook::takeReread(std::shared_ptr<UploadRecordMaps> reread)
{
    // Everything recorded since the first reading is on top: written or not, it is newer.
    const UploadRecordMaps &known = maps();
    for (auto [from, to] : {std::pair{&known.fingerprints, &reread->fingerprints}, std::pair{&known.originals, &reread->originals}}) {
        for (auto account = from->cbegin(); account != from->cend(); ++account) {
            UploadRecordMap &inner = (*to)[account.key()];
            account->forEach([&inner](QByteArrayView key, QByteArrayView value) { inner.insert(key, value); });
        }
    }
    for (const QString &account : known.metadata.accounts()) {
        known.metadata.forEach(account, [&](QByteArrayView key, const UploadedCanopyMetadata &value) {
            reread->metadata.insert(account, QString::fromUtf8(key), value);
        });
    }
    m_maps = std::move(reread);
    // The records may know more photos now, also when what cannot be read stayed as it was.
    if (!takeUnreadable() && m_onUnreadable)
        m_onUnreadable();
}

UploadRecordMaps &UploadRecordBook::maps() const
{
    if (!m_maps) {
        if (!m_loading.isValid())
            m_maps = std::make_shared<UploadRecordMaps>();
        else
            m_maps = m_loading.result();
    }
    return *m_maps;
}

qsizetype UploadRecordBook::memoryBytes() const
{
    const UploadRecordMaps &records = maps();
    qsizetype bytes = records.metadata.memoryBytes();
    for (const AccountRecordMaps *maps : {&records.fingerprints, &records.originals}) {
        for (const UploadRecordMap &inner : *maps)
            bytes += inner.memoryBytes();
    }
    return bytes;
}

std::optional<QString> UploadRecordBook::uploadedFileName(const QString &fingerprint) const
{
    const AccountRecordMaps &fingerprints = maps().fingerprints;
    const auto inner = fingerprints.constFind(m_account);
    if (inner == fingerprints.cend())
        return std::nullopt;
    const auto name = inner->find(fingerprint.toUtf8());
    return name ? std::optional<QString>(QString::fromUtf8(*name)) : std::nullopt;
}

bool UploadRecordBook::isKnownRemoteID(const QString &id) const
{
    const QByteArray key = id.toUtf8();
    const AccountRecordMaps &originals = maps().originals;
    return std::any_of(originals.cbegin(), originals.cend(), [&key](const UploadRecordMap &inner) { return inner.contains(key); });
}

void UploadRecordBook::recordCompletion(const UploadItem &item, const std::optional<Canopy> &tree)
{
    UploadRecordMaps &records = maps();
    if (item.fingerprint && !item.fingerprint->isEmpty()) {
        records.fingerprints[m_account].insert(item.fingerprint->toUtf8(), item.fileName.toUtf8());
        m_writer.setFingerprint(m_account, *item.fingerprint, item.fileName);
    }

    QStringList remoteIDs;
    for (const auto &value : {item.remotePhotoID, item.remoteCreationID, item.remoteFileID}) {
        if (!value)
            continue;
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            remoteIDs.append(trimmed);
    }
    if (!remoteIDs.isEmpty()) {
        UploadRecordMap &originals = records.originals[m_account];
        const QByteArray path = item.filePath.toUtf8();
        for (const QString &remoteID : std::as_const(remoteIDs)) {
            originals.insert(remoteID.toUtf8(), path);
            m_writer.setOriginal(m_account, remoteID, item.filePath);
        }
    }

    if (tree && !tree->id.trimmed().isEmpty() && !tree->name.trimmed().isEmpty()) {
        const UploadedCanopyMetadata metadata = UploadedCanopyMetadata::forCanopy(*tree, now());
        for (const QString &remoteID : std::as_const(remoteIDs))
            setCanopyMetadata(kRemotePrefix + remoteID.toLower(), metadata);
        setCanopyMetadata(kPathPrefix + QueueOrder::standardizedPath(item.filePath), metadata);
        const QString stem = normalizedRecapFilename(item.fileName);
        if (!stem.isEmpty())
            setCanopyMetadata(kFilenamePrefix + stem, metadata);
    }
    // Each completion is on its way to the disk at once, so a crash loses at most what the write
    // in flight had not saved yet.
    m_writer.schedule();
}

void UploadRecordBook::addHistoryEntry(const UploadHistoryEntry &entry)
{
    m_history.prepend(entry);
    if (m_history.size() > kHistoryLimit)
        m_history.resize(kHistoryLimit);
    m_writer.setHistory(m_history);
    m_writer.schedule();
}

void UploadRecordBook::setCanopyMetadata(const QString &key, const UploadedCanopyMetadata &record)
{
    maps().metadata.insert(m_account, key, record);
    m_writer.setMetadata(m_account, key, record);
}

// ---- lookups

QString UploadRecordBook::normalizedRecapFilename(const QString &fileName)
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

std::optional<QString> UploadRecordBook::findOriginalFile(const QString &remoteID, const QList<UploadItem> &queue) const
{
    const QString id = remoteID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const AccountRecordMaps &originals = maps().originals;
    if (const auto inner = originals.constFind(m_account); inner != originals.cend()) {
        if (const auto stored = inner->find(id.toUtf8())) {
            const QString path = QString::fromUtf8(*stored);
            if (QFileInfo::exists(path))
                return path;
        }
    }
    const auto matches = [&id](const std::optional<QString> &value) {
        return value && id.compare(*value, Qt::CaseInsensitive) == 0;
    };
    for (const auto &item : queue) {
        if (item.status != UploadStatus::completed)
            continue;
        if (matches(item.remotePhotoID) || matches(item.remoteCreationID) || matches(item.remoteFileID))
            return item.filePath;
    }
    return std::nullopt;
}

std::optional<UploadedCanopyMetadata> UploadRecordBook::canopyMetadataForRemoteID(const QString &remoteID,
                                                                                  const QList<UploadItem> &queue) const
{
    const QString id = remoteID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    if (auto record = maps().metadata.find(m_account, kRemotePrefix + id.toLower()))
        return record;
    if (const auto path = findOriginalFile(id, queue))
        return canopyMetadataForOriginalPath(*path, queue);
    return std::nullopt;
}

std::optional<UploadedCanopyMetadata> UploadRecordBook::canopyMetadataForOriginalPath(const QString &path,
                                                                                      const QList<UploadItem> &queue) const
{
    const QString standardized = QueueOrder::standardizedPath(path);
    if (auto record = maps().metadata.find(m_account, kPathPrefix + standardized))
        return record;
    // Otherwise the run whose time window holds the item's completion names the Canopy.
    const UploadItem *latest = nullptr;
    for (const auto &item : queue) {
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
    for (const auto &entry : m_history) {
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

std::optional<UploadedCanopyMetadata> UploadRecordBook::canopyMetadataForTreeID(const QString &treeID) const
{
    const QString id = treeID.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const CanopyMetadataRecord &metadata = maps().metadata;
    if (auto record = metadata.find(m_account, kTreePrefix + id.toLower()))
        return record;
    return metadata.newest(m_account, [&id](const UploadedCanopyMetadata &m) {
        return m.id.compare(id, Qt::CaseInsensitive) == 0 && !m.name.trimmed().isEmpty();
    });
}

std::optional<UploadedCanopyMetadata> UploadRecordBook::canopyMetadataForOriginalFilename(const QString &fileName,
                                                                                          const QList<UploadItem> &queue)
{
    const QString n = normalizedRecapFilename(fileName);
    if (n.isEmpty())
        return std::nullopt;
    const QString key = kFilenamePrefix + n;
    const auto known = maps().metadata.find(m_account, key);
    if (known && !known->name.trimmed().isEmpty())
        return known;

    QList<const UploadItem *> sameName;
    for (const auto &item : queue) {
        if (normalizedRecapFilename(item.fileName) == n)
            sameName.append(&item);
    }
    std::stable_sort(sameName.begin(), sameName.end(),
                     [](const UploadItem *a, const UploadItem *b) { return a->updatedAt > b->updatedAt; });
    for (const UploadItem *item : std::as_const(sameName)) {
        if (const auto record = canopyMetadataForOriginalPath(item->filePath, queue)) {
            setCanopyMetadata(key, *record);
            m_writer.schedule();
            return record;
        }
    }

    // Grouped by Canopy: one Canopy answers, two are ambiguous.
    QHash<QString, QList<UploadedCanopyMetadata>> groups;
    const QByteArray pathPrefix = kPathPrefix.toUtf8();
    maps().metadata.forEachWithPrefix(m_account, pathPrefix, [&](QByteArrayView key, const auto &value) {
        const QString path = QString::fromUtf8(key.sliced(pathPrefix.size()));
        if (normalizedRecapFilename(lastPathComponent(path)) != n)
            return;
        const UploadedCanopyMetadata m = value();
        groups[m.id.toLower() + QLatin1Char('|') + folded(m.name)].append(m);
    });
    if (groups.size() != 1)
        return std::nullopt;
    return newest(groups.cbegin().value());
}

std::optional<UploadedCanopyMetadata> UploadRecordBook::canopyMetadataForEventName(const QString &eventName) const
{
    const QString wanted = normalizedEventName(eventName);
    if (wanted.isEmpty())
        return std::nullopt;
    return maps().metadata.newest(m_account, [&wanted](const UploadedCanopyMetadata &m) {
        return normalizedEventName(m.name) == wanted || normalizedEventName(m.alias.value_or(QString())) == wanted;
    });
}

void UploadRecordBook::cacheSearchedCanopies(const QList<Canopy> &canopies)
{
    if (m_account == defaultAccountID || canopies.isEmpty())
        return;
    const QDateTime time = now();
    for (const Canopy &canopy : canopies.first(std::min(canopies.size(), kCachedCanopiesPerSearch))) {
        const UploadedCanopyMetadata record = UploadedCanopyMetadata::forCanopy(canopy, time);
        if (record.id.isEmpty() || record.name.isEmpty())
            continue;
        setCanopyMetadata(kTreePrefix + record.id.toLower(), record);
    }
    CanopyMetadataRecord &metadata = maps().metadata;
    QList<QPair<QString, QDateTime>> trees;
    metadata.forEachWithPrefix(m_account, kTreePrefix.toUtf8(), [&trees](QByteArrayView key, const auto &value) {
        trees.append({QString::fromUtf8(key), updatedOrDistantPast(value())});
    });
    if (trees.size() > kCachedCanopiesPerAccount) {
        std::stable_sort(trees.begin(), trees.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        for (qsizetype i = kCachedCanopiesPerAccount; i < trees.size(); ++i) {
            metadata.remove(m_account, trees.at(i).first);
            m_writer.removeMetadata(m_account, trees.at(i).first);
        }
    }
    m_writer.schedule();
}

} // namespace trovara
