/*
 * Keeps one JSON array of delivery records per owner, plus a second array of hidden recap keys. A
 * merge decodes the stored array, drops old settled records, turns each request into a record,
 * folds it in by trimmed contentID, then sorts, caps and writes the whole list back. A plain load
 * takes the same pruning path, so a read can also write. The damaged flag travels from decoding to
 * the next write, which copies the stored file aside before replacing it.
 */
#include "core/hires/hi_res_event_recap_ledger_store.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/hires/hi_res_persistence.h"
#include "core/session/trovara_large_data_store.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace trovara {

using json::ObjectReader;
using json::ObjectWriter;
using Status = HiResRequest::Status;

QDateTime HiResEventRecapLedgerRecord::activityTime() const
{
    if (status == Status::completed && completedAt)
        return *completedAt;
    return requestedAt;
}

QJsonObject HiResEventRecapLedgerRecord::toJson() const
{
    ObjectWriter w;
    w.set(QStringLiteral("contentID"), contentID)
        .setOptional(QStringLiteral("fileName"), fileName)
        .setOptional(QStringLiteral("treeEventName"), treeEventName)
        .setOptional(QStringLiteral("treeEventID"), treeEventID)
        .setOptional(QStringLiteral("treeEventCoverURL"), treeEventCoverURL)
        .set(QStringLiteral("requestedAt"), requestedAt)
        .setOptional(QStringLiteral("completedAt"), completedAt)
        .set(QStringLiteral("status"), rawValue(status))
        .set(QStringLiteral("updatedAt"), updatedAt);
    return w.object();
}

std::optional<HiResEventRecapLedgerRecord> HiResEventRecapLedgerRecord::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    HiResEventRecapLedgerRecord out;
    out.contentID = r.string(QStringLiteral("contentID"));
    out.fileName = r.optString(QStringLiteral("fileName"));
    out.treeEventName = r.optString(QStringLiteral("treeEventName"));
    out.treeEventID = r.optString(QStringLiteral("treeEventID"));
    out.treeEventCoverURL = r.optString(QStringLiteral("treeEventCoverURL"));
    out.requestedAt = r.date(QStringLiteral("requestedAt"));
    out.completedAt = r.optDate(QStringLiteral("completedAt"));
    const QString status = r.string(QStringLiteral("status"));
    out.updatedAt = r.date(QStringLiteral("updatedAt"));
    // Asked once after the last field, so a failed read of any of them rejects the whole record. A
    // status text that matches no known case is rejected too, and decode counts both as damage.
    if (!r.ok())
        return std::nullopt;
    const auto parsed = fromRawValue<Status>(status);
    if (!parsed)
        return std::nullopt;
    out.status = *parsed;
    return out;
}

namespace HiResEventRecapLedgerStore {

namespace {

// Folds the owner before it becomes part of a storage key, so "ABC " and "abc" reach the same
// stored list.
QString ownerPart(const QString &owner)
{
    return json::trimmed(owner).toLower();
}

struct Loaded
{
    QList<HiResEventRecapLedgerRecord> records;
    // Something stored could not be read: the file is copied aside before it is written again.
    bool damaged = false;
};

// Keeps whatever can be read: one bad element sets damaged and is skipped while its neighbours
// survive. Bytes that are not a JSON array give an empty list with damaged set, which callers can
// tell from an owner with nothing stored.
Loaded decode(const QByteArray &bytes)
{
    Loaded out;
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isArray()) {
        out.damaged = true;
        return out;
    }
    const QJsonArray array = parsed->toArray();
    for (const QJsonValue &element : array) {
        auto record = element.isObject() ? HiResEventRecapLedgerRecord::fromJson(element.toObject()) : std::nullopt;
        if (record)
            out.records.append(std::move(*record));
        else
            out.damaged = true;
    }
    return out;
}

void write(const QString &key, const QList<HiResEventRecapLedgerRecord> &records, bool damaged)
{
    // The copy has to come first, since the set below replaces the stored bytes, and the
    // unreadable records are not in the list being written.
    if (damaged)
        HiResStoredValues::keepUnreadableCopy(key);
    QJsonArray array;
    for (const HiResEventRecapLedgerRecord &record : records)
        array.append(record.toJson());
    TrovaraLargeDataStore::set(json::compact(array), key);
}

QDateTime oneMonthBefore(const QDateTime &moment)
{
    // Calendar month in local time, where addMonths clamps to the last valid day: 31 March gives
    // 28 or 29 February. If the result is not a valid time, 30 days (2,592,000 seconds) are taken
    // off instead.
    const QDateTime cutoff = moment.toLocalTime().addMonths(-1);
    return cutoff.isValid() ? cutoff : moment.addSecs(-2'592'000);
}

// Shared by load and merge. Returns an undamaged empty list when the owner has no ledger or
// nothing is stored, otherwise the decoded records after pruning.
Loaded loadPruned(const QString &owner)
{
    if (!hasLedger(owner))
        return {};
    const QString key = storageKey(owner);
    const auto bytes = TrovaraLargeDataStore::data(key);
    if (!bytes)
        return {};
    Loaded loaded = decode(*bytes);
    if (loaded.damaged)
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Recap ledger holds unreadable records:"), key);
    const QDateTime cutoff = oneMonthBefore(now());
    const qsizetype before = loaded.records.size();
    // Drops records with a blank contentID, and settled ones whose activity is older than the
    // cutoff. A completed record requested 40 days ago but completed 5 days ago stays, because its
    // activity time is the completion.
    loaded.records.removeIf([&cutoff](const HiResEventRecapLedgerRecord &record) {
        if (json::isBlank(record.contentID))
            return true;
        return record.activityTime() < cutoff && !HiResRequest::isPending(record.status);
    });
    if (loaded.records.size() != before) {
        write(key, loaded.records, loaded.damaged);
        // The write just made has already set the damaged file aside. Leaving the flag on would
        // make merge copy again, this time from the cleaned list.
        loaded.damaged = false;
    }
    return loaded;
}

HiResEventRecapLedgerRecord incomingRecord(const HiResRequest &request, const QString &key, const QDateTime &moment)
{
    HiResEventRecapLedgerRecord in;
    in.contentID = key;
    in.fileName = request.fileName;
    in.treeEventName = request.treeEventName;
    in.treeEventID = request.treeEventID;
    in.treeEventCoverURL = request.treeEventCoverURL;
    in.requestedAt = request.requestedAt;
    in.completedAt = request.completedAt;
    // A completed request without a completion time borrows its request time, so its record still
    // carries a completedAt.
    if (!in.completedAt && request.status == Status::completed)
        in.completedAt = request.requestedAt;
    in.status = request.status;
    in.updatedAt = moment;
    return in;
}

// Starts from the stored record and lets the incoming one fill gaps or advance it, so a later
// request with less information does not erase what is known.
HiResEventRecapLedgerRecord merged(const HiResEventRecapLedgerRecord &stored, const HiResEventRecapLedgerRecord &in,
                                   const QDateTime &moment)
{
    HiResEventRecapLedgerRecord out = stored;
    if (!isPlaceholder(in.treeEventName)) {
        const auto storedID = json::trimmedOrNone(stored.treeEventID);
        const auto inID = json::trimmedOrNone(in.treeEventID);
        const bool sameEvent = storedID && !storedID->isEmpty() && inID
                               && storedID->compare(*inID, Qt::CaseInsensitive) == 0;
        // A real stored name gives way only to a new name for the same event ID. With "Wedding"
        // stored under ID a1, "Wedding Day" under A1 replaces it, but "Party" under b2 does not. A
        // placeholder gives way to any real name.
        if (isPlaceholder(stored.treeEventName) || sameEvent)
            out.treeEventName = in.treeEventName;
    }
    if (json::isBlank(stored.treeEventID) && !json::isBlank(in.treeEventID))
        out.treeEventID = in.treeEventID;
    if (json::isBlank(stored.treeEventCoverURL) && !json::isBlank(in.treeEventCoverURL))
        out.treeEventCoverURL = in.treeEventCoverURL;
    if (json::isBlank(stored.fileName) && !json::isBlank(in.fileName))
        out.fileName = in.fileName;
    out.requestedAt = std::min(stored.requestedAt, in.requestedAt);
    // Completed is final: a request for the same content that is waiting again changes neither the
    // status nor the completion time, so the delivery stays counted.
    if (stored.status != Status::completed) {
        out.status = in.status;
        if (in.status == Status::completed || in.completedAt)
            out.completedAt = in.completedAt;
    }
    // updatedAt moves only when another field changed. Feeding the same request repeatedly
    // therefore does not make its record look newer in merge's sort.
    out.updatedAt = stored.updatedAt;
    if (!(out == stored))
        out.updatedAt = moment;
    return out;
}

} // namespace

QString storageKey(const QString &owner)
{
    return QStringLiteral("Trovara.hiRes.eventRecap.v1.") + ownerPart(owner);
}

QString hiddenStorageKey(const QString &owner)
{
    return QStringLiteral("Trovara.hiRes.eventRecap.hidden.v1.") + ownerPart(owner);
}

bool hasLedger(const QString &owner)
{
    return !owner.isEmpty() && owner != QLatin1String("default");
}

QSet<QString> loadHiddenRecapKeys(const QString &owner)
{
    QSet<QString> keys;
    if (!hasLedger(owner))
        return keys;
    const auto bytes = TrovaraLargeDataStore::data(hiddenStorageKey(owner));
    const auto parsed = bytes ? json::parse(*bytes) : std::nullopt;
    if (!parsed || !parsed->isArray())
        return keys;
    for (const QJsonValue &value : parsed->toArray()) {
        // One element that is not a string discards the whole set, so nothing is hidden, unlike
        // the ledger, which is read record by record.
        if (!value.isString())
            return {};
        keys.insert(value.toString());
    }
    return keys;
}

bool saveHiddenRecapKeys(const QString &owner, const QSet<QString> &keys)
{
    if (!hasLedger(owner))
        return false;
    // QSet has no fixed iteration order; sorting makes equal sets produce the same stored array.
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    return TrovaraLargeDataStore::set(json::compact(QJsonArray::fromStringList(sorted)), hiddenStorageKey(owner));
}

QList<HiResEventRecapLedgerRecord> load(const QString &owner)
{
    // The damaged flag is dropped here. If pruning wrote nothing, the stored file is untouched and
    // a later merge finds the damage again and makes the copy.
    return loadPruned(owner).records;
}

bool isPlaceholder(const std::optional<QString> &name)
{
    if (!name)
        return true;
    const QString trimmed = json::trimmed(*name);
    if (trimmed.isEmpty())
        return true;
    // Compared in lower case, so "Canopy ID 42" counts as a placeholder. The phrases here and
    // below are Indonesian wordings for a missing or unknown event.
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("canopy id ")) || lower.contains(QLatin1String("canopy/event belum dikenali")))
        return true;
    static const QStringList unknown = {QStringLiteral("tanpa event"), QStringLiteral("tanpa canopy/event"),
                                        QStringLiteral("tidak diketahui"), QStringLiteral("canopy/event tidak diketahui")};
    if (unknown.contains(lower))
        return true;
    // Only names made up entirely of digits match: "2024" is a placeholder, "Wedding 2024" is not.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (digits.match(trimmed).hasMatch())
        return true;
    return isMediaFileName(trimmed);
}

bool isMediaFileName(const QString &name)
{
    static const QStringList mediaExtensions = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("dng"),  QStringLiteral("raw"),  QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("m4v"),  QStringLiteral("avi")};
    // Looks at the text after the last dot and never touches the disk: "IMG_1.JPG" gives "jpg" and
    // matches, while "Reunion.2024" gives "2024" and does not.
    return mediaExtensions.contains(QFileInfo(name).suffix().toLower());
}

QList<HiResEventRecapLedgerRecord> merge(const QString &owner, const QList<HiResRequest> &requests)
{
    if (!hasLedger(owner))
        return {};
    Loaded loaded = loadPruned(owner);
    QList<HiResEventRecapLedgerRecord> records;
    QHash<QString, qsizetype> indexByID;
    for (HiResEventRecapLedgerRecord &record : loaded.records) {
        // When the stored list repeats a contentID, the first record wins and later ones are
        // dropped, which keeps one position per ID in the index.
        if (indexByID.contains(record.contentID))
            continue;
        // The index entry must be made before the move, which may leave contentID empty. Positions
        // stay valid because records are only appended until the sort, after which the index is no
        // longer used.
        indexByID.insert(record.contentID, records.size());
        records.append(std::move(record));
    }

    // One time for the whole batch, so the records it adds or changes tie on updatedAt and the
    // stable sort keeps their relative order.
    const QDateTime moment = now();
    QSet<QString> requestedIDs;
    for (const HiResRequest &request : requests) {
        requestedIDs.insert(request.contentID);
        const QString key = json::trimmed(request.contentID);
        if (key.isEmpty())
            continue;
        const HiResEventRecapLedgerRecord in = incomingRecord(request, key, moment);
        // A key added earlier in this loop is found here too, so two requests for the same content
        // end up in one record.
        if (const auto it = indexByID.constFind(key); it != indexByID.constEnd()) {
            records[*it] = merged(records[*it], in, moment);
        } else {
            indexByID.insert(key, records.size());
            records.append(in);
        }
    }

    // Records whose contentID is in requestedIDs go first, then the most recently updated. This
    // order decides what the cap below cuts: of 10,003 records, the last three are lost.
    std::stable_sort(records.begin(), records.end(),
                     [&requestedIDs](const HiResEventRecapLedgerRecord &a, const HiResEventRecapLedgerRecord &b) {
                         const bool aRequested = requestedIDs.contains(a.contentID);
                         const bool bRequested = requestedIDs.contains(b.contentID);
                         if (aRequested != bRequested)
                             return aRequested;
                         return a.updatedAt > b.updatedAt;
                     });
    if (records.size() > maximumRecords)
        records.resize(maximumRecords);
    write(storageKey(owner), records, loaded.damaged);
    return records;
}

} // namespace HiResEventRecapLedgerStore

} // namespace trovara
