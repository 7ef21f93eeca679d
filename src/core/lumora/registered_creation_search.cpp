/*
 * Reads Lumora's creation list page by page, newest first, to find out whether registrations with
 * an open outcome did produce a creation. The walk fetches each page and hands it to a Reading,
 * which tests every new item against the registrations still open and remembers which creations
 * were seen or already taken. A registration ends with one look: a result, an empty value for "not
 * on the list", or an error for "cannot be told". An empty value needs proof that the list was
 * read far enough, so a list that breaks off, repeats or loses its order gives an error instead.
 * Pages must be read one at a time from the first, since each is compared with those before it.
 */
#include "core/lumora/registered_creation_search.h"

#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace trovara {

namespace {

// A bare "id" counts as a photo id, so an item that lists nothing else still has an identifier and
// can be matched.
const QStringList kPhotoIDKeys{QStringLiteral("photo_id"),   QStringLiteral("photoId"),   QStringLiteral("photoID"),
                               QStringLiteral("content_id"), QStringLiteral("contentId"), QStringLiteral("id")};
const QStringList kCreationIDKeys{QStringLiteral("creation_id"), QStringLiteral("creationId"), QStringLiteral("creationID"),
                                  QStringLiteral("item_id"), QStringLiteral("itemId")};
const QStringList kFileIDKeys{QStringLiteral("file_id"), QStringLiteral("fileId"), QStringLiteral("fileID")};
const QStringList kThumbnailKeys{QStringLiteral("thumbnail_url"), QStringLiteral("thumbnailUrl"), QStringLiteral("preview_url"),
                                 QStringLiteral("previewUrl"),    QStringLiteral("image_url"),    QStringLiteral("imageUrl"),
                                 QStringLiteral("url")};
const QStringList kOriginalKeys{QStringLiteral("original_url"),  QStringLiteral("originalUrl"), QStringLiteral("original_link"),
                                QStringLiteral("originalLink"), QStringLiteral("full_url"),    QStringLiteral("fullUrl")};
const QStringList kVideoURLKeys{QStringLiteral("video_url"), QStringLiteral("videoUrl")};

void log(const QString &message)
{
    TrovaraLogger::shared().log(QStringLiteral("[UPLOAD CHECK] ") + message);
}

// A listed size: a number, or a number written as text.
std::optional<qint64> sizeValue(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 n = json::trimmed(value.toString()).toLongLong(&ok);
        // Text that is not a plain whole number, such as "2 MB", counts as no size listed, not as
        // a different size. So it neither rules an item out nor confirms it.
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return json::truncatedInteger(value);
}

// Turns a link that fails the stability test into no link, so a result never carries it.
std::optional<QString> stable(std::optional<QString> url)
{
    return LumoraUploadService::isStableLumoraMediaURL(url) ? url : std::nullopt;
}

// Elements that are not objects are skipped, so an array of plain strings comes back empty and
// listedItems() goes on searching past it.
QList<QJsonObject> objectsIn(const QJsonArray &array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &element : array) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

// For a walk that stopped early. The creation may lie in the unread part, so this has to be an
// error and never an empty look.
LumoraUploadError notSeenToTheEnd(const QString &why)
{
    return LumoraUploadError::other(why + QStringLiteral(", jadi daftar creation tidak terbaca sampai habis"));
}

// Lower case, for use inside a sentence. The messages that open with the word spell out their own
// capitalised form.
QString mediaWord(QJMediaKind kind)
{
    return kind == QJMediaKind::video ? QStringLiteral("video") : QStringLiteral("foto");
}

// Nothing the item lists rules out that the registration made it: its title, kind, size, storage
// key, the list before a video left, and a stamp not before `notBefore`.
bool mayBeOf(const QJsonObject &item, const QStringList &ids, const std::optional<QDateTime> &created,
             const SentRegistration &registration, const std::optional<QDateTime> &notBefore)
{
    if (!RegisteredCreationSearch::isTitled(item, registration.title))
        return false;
    // The two kinds are not tested alike. A photo registration rejects only "video", so "image" or
    // any other type passes; a video registration rejects every listed type except "video". A
    // missing type passes for both.
    const QJsonValue type = item.value(QStringLiteral("content_type"));
    const QString contentType = type.isString() ? type.toString().toLower() : QString();
    const bool isVideo = contentType == QLatin1String("video");
    if ((registration.mediaKind == QJMediaKind::photo && isVideo)
        || (registration.mediaKind == QJMediaKind::video && !contentType.isEmpty() && !isVideo))
        return false;
    // Each spelling that is present has to agree, and an absent or unreadable one says nothing.
    // For a registration of 2048 bytes, "2048" as text passes and 2050 rules the item out.
    for (const QString &key : {QStringLiteral("size"), QStringLiteral("file_size"), QStringLiteral("fileSize")}) {
        if (const auto size = sizeValue(item.value(key)); size && *size != registration.size)
            return false;
    }
    // Compared only when both sides have a key. A registration without one would otherwise reject
    // each item that lists its key.
    for (const QString &key : {QStringLiteral("upload_key"), QStringLiteral("uploadKey")}) {
        const QJsonValue value = item.value(key);
        if (value.isString() && !registration.uploadKey.isEmpty() && value.toString() != registration.uploadKey)
            return false;
    }
    // A creation already listed before the registration left cannot have come from it. The lookup
    // uses the first identifier, so sameTitle has to hold identifiers chosen in the same order as
    // identifiers() returns them.
    if (registration.listedBefore && !ids.isEmpty() && registration.listedBefore->sameTitle.contains(ids.first()))
        return false;
    // A time missing on either side rules nothing out here; matches() deals with that doubt. A
    // stamp equal to notBefore still passes.
    return !created || !notBefore || *created >= *notBefore;
}

// The positive side of the key test in mayBeOf(). An item without a key passes there, since
// nothing contradicts it, but fails here, since nothing proves it.
bool listsItsKey(const QJsonObject &item, const SentRegistration &registration)
{
    for (const QString &key : {QStringLiteral("upload_key"), QStringLiteral("uploadKey")}) {
        const QJsonValue value = item.value(key);
        if (value.isString() && !registration.uploadKey.isEmpty() && value.toString() == registration.uploadKey)
            return true;
    }
    return false;
}

// Asks only whether a size can be read. matches() calls it after mayBeOf() has rejected differing
// sizes, so by then a readable size is the registered one.
bool listsASize(const QJsonObject &item)
{
    for (const QString &key : {QStringLiteral("size"), QStringLiteral("file_size"), QStringLiteral("fileSize")}) {
        if (sizeValue(item.value(key)))
            return true;
    }
    return false;
}

} // namespace

// No value means the reply could not be parsed, while an empty list means it was parsed and holds
// no items, which read() takes as the end of the list. The search goes level by level: in
// {"data":{"items":[{...}]},"errors":[]} the empty errors array is passed over, data is queued,
// and items is returned from the second level.
std::optional<QList<QJsonObject>> RegisteredCreationSearch::listedItems(const QByteArray &reply)
{
    const auto parsed = json::parse(reply);
    if (!parsed)
        return std::nullopt;
    if (parsed->isArray())
        return objectsIn(parsed->toArray());
    // The shallowest list of objects: an item's own lists lie deeper than the list that holds it,
    // and an empty list beside it (filters, errors) says nothing about the page.
    QList<QJsonObject> level{parsed->toObject()};
    while (!level.isEmpty()) {
        QList<QJsonObject> deeper;
        for (const QJsonObject &object : std::as_const(level)) {
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                if (it->isArray()) {
                    if (QList<QJsonObject> items = objectsIn(it->toArray()); !items.isEmpty())
                        return items;
                } else if (it->isObject()) {
                    deeper.append(it->toObject());
                }
            }
        }
        level = std::move(deeper);
    }
    return QList<QJsonObject>();
}

// The shallowest figure wins: {"total":120,"meta":{"total":5}} gives 120. A reply that is a bare
// array, or names no total, gives no value, and the walk then has to reach an empty page to know
// that the list has ended.
std::optional<qint64> RegisteredCreationSearch::listedTotal(const QByteArray &reply)
{
    static const QStringList keys{QStringLiteral("total"), QStringLiteral("total_items"), QStringLiteral("totalItems"),
                                  QStringLiteral("total_count"), QStringLiteral("totalCount")};
    const auto parsed = json::parse(reply);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    // Objects only, level by level: an item's own figures lie inside the list.
    QList<QJsonObject> level{parsed->toObject()};
    while (!level.isEmpty()) {
        QList<QJsonObject> deeper;
        for (const QJsonObject &object : std::as_const(level)) {
            for (const QString &key : keys) {
                if (const auto total = sizeValue(object.value(key)))
                    return total;
            }
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                if (it->isObject())
                    deeper.append(it->toObject());
            }
        }
        level = std::move(deeper);
    }
    return std::nullopt;
}

// Ignores case and surrounding space, so " Pantai " matches "pantai". An item whose title is
// missing or not a string never matches.
bool RegisteredCreationSearch::isTitled(const QJsonObject &item, const QString &title)
{
    const QJsonValue own = item.value(QStringLiteral("title"));
    return own.isString() && json::trimmed(own.toString()).toLower() == json::trimmed(title).toLower();
}

// The order photo, creation, file is part of the contract. The first entry serves as the item's
// identity in m_seen, m_taken and the list of titles kept from before, so reordering the groups
// would make one creation look like two. An empty result means the item cannot be identified, and
// callers must check for that before they use first().
QStringList RegisteredCreationSearch::identifiers(const QJsonObject &item)
{
    const QJsonObject own = VideoCreationWaits::ownFields(item);
    QStringList ids;
    for (const QStringList *keys : {&kPhotoIDKeys, &kCreationIDKeys, &kFileIDKeys}) {
        if (const auto id = LumoraUploadService::findStringValue(*keys, own); id && !json::isBlank(*id))
            ids.append(json::trimmed(*id));
    }
    return ids;
}

// The order of the tests carries the meaning. Contradictions come first, then the storage key,
// which settles the match alone. After that come the doubts about age and about rival
// registrations, and only then the size, because a size does not help when two registrations could
// both have made the item. What passes everything without proof is a candidate.
RegisteredCreationSearch::CreationMatch RegisteredCreationSearch::matches(const QJsonObject &item,
                                                                          const SentRegistration &registration,
                                                                          const RecoveryGuard &guard)
{
    // Only a creation with an identifier of its own proves the registration happened.
    const QStringList ids = identifiers(item);
    if (ids.isEmpty() || guard.holdsKnown(ids))
        return CreationMatch::no;
    const auto created = VideoCreationWaits::creationTime(item);
    if (!mayBeOf(item, ids, created, registration, guard.notBefore))
        return CreationMatch::no;
    // The storage object it was made from is named by no other registration.
    if (listsItsKey(item, registration))
        return CreationMatch::yes;
    // Without a time on both sides it may be older than the registration, unless the whole list
    // as it stood before the registration left did not hold it.
    const bool newSinceTheListBefore = registration.listedBefore && registration.listedBefore->whole;
    if (!newSinceTheListBefore && (!guard.notBefore || !created))
        return CreationMatch::cannotTell;
    // Each rival is tested against its own time limit, not this registration's. mayBeOf() also
    // compares the rival's size, so an item listing 2048 bytes is not held back by another
    // registration of 4096 bytes with the same title.
    if (guard.otherRegistrations) {
        for (const SentRegistration &other : guard.otherRegistrations(registration.title)) {
            if (other != registration
                && mayBeOf(item, ids, created, other, RecoveryGuard::forRegistration(other, {}).notBefore))
                return CreationMatch::mayBeAnothersOfOurs;
        }
    }
    // The size of the bytes registered tells it apart from another photo of the title.
    if (listsASize(item))
        return CreationMatch::yes;
    // Stamped so near the time it left that Lumora's clocks cannot say before or after: another
    // home's creation of the title, made a moment before, may be stamped so.
    if (!newSinceTheListBefore && guard.madeAfterItLeft && *created < *guard.madeAfterItLeft)
        return CreationMatch::cannotTell;
    // Nothing contradicts the match and nothing proves it. Reading accepts such an item only if it
    // stays the sole candidate.
    return CreationMatch::candidate;
}

// Both values go into one arg() call, which replaces each %1 together and does not scan inserted
// text again. Chained calls would substitute into a title that itself contains a marker such as
// %1.
QString RegisteredCreationSearch::cannotTellApart(const SentRegistration &registration)
{
    return QStringLiteral(
               "Lumora mencantumkan %1 berjudul %2 yang tidak dapat dibedakan dari %1 lama dengan judul yang sama")
        .arg(mediaWord(registration.mediaKind), registration.title);
}

QString RegisteredCreationSearch::mayBeAnothersOfOurs(const SentRegistration &registration)
{
    return QStringLiteral("Lumora mencantumkan %1 berjudul %2 yang tidak dapat dibedakan dari %1 lain berjudul sama "
                          "yang juga sedang didaftarkan Trovara")
        .arg(mediaWord(registration.mediaKind), registration.title);
}

// Judges one item without the rest of the list, so a mere candidate is refused: only a full walk
// can show that no second item fits as well.
std::optional<LumoraUploadResult> RegisteredCreationSearch::adopt(const QJsonObject &item,
                                                                  const SentRegistration &registration,
                                                                  const RecoveryGuard &guard)
{
    if (matches(item, registration, guard) != CreationMatch::yes)
        return std::nullopt;
    return resultOf(item, registration);
}

// Makes no check of its own, so call it only once the match is decided. An item known just by its
// creation or file id gives an empty photoID, not a failure. The byte count comes from the
// registration because the item may list no size.
LumoraUploadResult RegisteredCreationSearch::resultOf(const QJsonObject &item, const SentRegistration &registration)
{
    const QJsonObject own = VideoCreationWaits::ownFields(item);
    const auto find = [&own](const QStringList &keys) { return LumoraUploadService::findStringValue(keys, own); };
    LumoraUploadResult result;
    result.photoID = find(kPhotoIDKeys).value_or(QString());
    result.creationID = find(kCreationIDKeys);
    result.fileID = find(kFileIDKeys);
    result.thumbnailURL = stable(find(kThumbnailKeys));
    result.remoteURL = stable(find(kOriginalKeys));
    // A video without a stable original link falls back to its thumbnail, then to the video link.
    // A photo gets no fallback, so its remoteURL can stay unset even when a thumbnail exists.
    if (registration.mediaKind == QJMediaKind::video) {
        result.videoURL = stable(find(kVideoURLKeys));
        result.remoteURL = result.remoteURL ? result.remoteURL : result.thumbnailURL ? result.thumbnailURL : result.videoURL;
    }
    result.uploadedBytes = registration.size;
    result.storageTransferDuration = 0.001;
    return result;
}

// True for looks that a later walk could overturn: not found, list not yet past the registration,
// or several items that fit. A found creation is final, and a registration without Lumora's time
// stays undecidable however often the list is read. An index out of range gives false.
bool RegisteredCreationSearch::Walk::mayChange(qsizetype i) const
{
    if (i < 0 || i >= looks.size())
        return false;
    const Look &look = looks.at(i);
    const Pending why = pending.value(i, Pending::no);
    return (look.ok() && !*look) || why == Pending::notPastIt || why == Pending::cannotTellApart;
}

// m_state and m_left are sized from m_open, so m_open has to be declared before them in the class.
// m_left counts the registrations without a look, and those settled here are already taken off it.
RegisteredCreationSearch::Reading::Reading(QList<OpenRegistration> open)
    : m_open(std::move(open))
    , m_state(m_open.size())
    , m_left(m_open.size())
{
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        const SentRegistration &registration = m_open.at(i).registration;
        // Kept by an earlier version, without Lumora's time: nothing in the list tells its creation
        // apart from an older one of its title, nor says when to stop reading.
        const bool listedWholeBefore = registration.listedBefore && registration.listedBefore->whole;
        if (!m_open.at(i).guard.notBefore && !listedWholeBefore) {
            log(QStringLiteral("no Lumora time title=") + registration.title);
            settle(i, Err{LumoraUploadError::other(
                          QStringLiteral("Pendaftaran %1 ini tercatat tanpa waktu Lumora (oleh versi Trovara "
                                         "sebelumnya, atau Lumora tidak menyebutkannya), jadi creation-nya tidak "
                                         "dapat dibedakan dari %1 lain dengan judul yang sama")
                              .arg(mediaWord(registration.mediaKind)))},
                   Pending::withoutLumoraTime);
        }
    }
}

// The first look stands and later ones are dropped. This lets endOfList() and settleRest() run
// over all registrations without overwriting a creation found on an earlier page, and it keeps
// m_left from being reduced twice for one registration.
void RegisteredCreationSearch::Reading::settle(qsizetype i, Look look, Pending pending)
{
    if (m_state.at(i).look)
        return;
    m_state[i].look = std::move(look);
    m_state[i].pending = pending;
    --m_left;
}

void RegisteredCreationSearch::Reading::settleRest(const Look &look)
{
    for (qsizetype i = 0; i < m_state.size(); ++i)
        settle(i, look);
}

void RegisteredCreationSearch::Reading::fail(const LumoraUploadError &error)
{
    // read() raises m_pages, and the failed page never got there, so its number is one higher. If
    // the third request fails, m_pages is 2 and the log says 3.
    log(QStringLiteral("page=") + QString::number(m_pages + 1) + QStringLiteral(" ERROR=") + error.errorDescription());
    settleRest(Err{error});
}

// Call it only when no further item can matter to this registration, at the end of the list or
// once the list is past it. Doubt outweighs a candidate: one unclear item blocks the match even if
// exactly one candidate remains. With no candidates, the newest stamp decides. If madeAfterItLeft
// is 10:02, a newest creation of 10:05 proves absence, while 10:01 leaves the question open.
void RegisteredCreationSearch::Reading::decide(qsizetype i)
{
    Open &state = m_state[i];
    if (state.look)
        return;
    const SentRegistration &registration = m_open.at(i).registration;
    // A candidate another registration took is not this one's.
    state.candidates.removeIf([this](const QJsonObject &item) { return m_taken.contains(identifiers(item).first()); });
    if (!state.cannotTell.isEmpty() || state.candidates.size() > 1) {
        log(QStringLiteral("cannot tell apart page=") + QString::number(m_pages) + QStringLiteral(" title=")
            + registration.title + QStringLiteral(" candidates=") + QString::number(state.candidates.size()));
        const QString why = state.cannotTell.isEmpty() ? cannotTellApart(registration) : state.cannotTell;
        settle(i, Err{LumoraUploadError::other(why)}, Pending::cannotTellApart);
    } else if (state.candidates.size() == 1) {
        const QJsonObject &item = state.candidates.first();
        // An identifier is present because read() lets through only items that have one. Marking
        // it taken keeps the registrations decided after this one from claiming the same creation.
        m_taken.insert(identifiers(item).first());
        log(QStringLiteral("found page=") + QString::number(m_pages) + QStringLiteral(" title=") + registration.title
            + QStringLiteral(" photoID=") + identifiers(item).first() + QStringLiteral(" (the only one)"));
        settle(i, std::optional<LumoraUploadResult>(resultOf(item, registration)));
    } else if (const auto &after = m_open.at(i).guard.madeAfterItLeft; after && m_newest && *m_newest > *after) {
        // The list already shows something made after the registration left, so the absence
        // counts, and an empty value rather than an error reports it.
        log(QStringLiteral("none page=") + QString::number(m_pages) + QStringLiteral(" title=") + registration.title);
        settle(i, std::optional<LumoraUploadResult>());
    } else {
        // A list that shows nothing made after the registration left may just not show it yet.
        log(QStringLiteral("not past it page=") + QString::number(m_pages) + QStringLiteral(" title=") + registration.title);
        settle(i,
               Err{LumoraUploadError::other(
                   QStringLiteral("Lumora belum mencantumkan creation apa pun yang dibuat setelah %1 ini didaftarkan")
                       .arg(mediaWord(registration.mediaKind)))},
               Pending::notPastIt);
    }
}

void RegisteredCreationSearch::Reading::endOfList()
{
    for (qsizetype i = 0; i < m_state.size(); ++i)
        decide(i);
}

// The checks run before any matching, so a page that repeats or breaks the order settles the open
// registrations with an error and none of its items is matched. Matching then covers the whole
// page before any registration is decided, because a better match may stand further down.
void RegisteredCreationSearch::Reading::read(const QByteArray &reply)
{
    const int page = ++m_pages;
    const QString pageText = QStringLiteral("page=") + QString::number(page);
    const auto items = listedItems(reply);
    if (!items) {
        log(pageText + QStringLiteral(" unreadable"));
        settleRest(Err{LumoraUploadError::invalidResponse(QStringLiteral("Daftar creation tidak dapat dibaca."))});
        return;
    }
    // A reply that names no total leaves the last known one in place.
    if (const auto said = listedTotal(reply))
        m_total = said;
    // An empty page ends the list whatever the total says.
    if (items->isEmpty()) {
        log(pageText + QStringLiteral(" end of list"));
        endOfList();
        return;
    }
    // A page is what it lists: a peer that ignores the page number may answer the same creations in
    // new bytes (links signed for each request).
    QList<QJsonObject> fresh;
    std::optional<QDateTime> freshOldest;
    std::optional<QDateTime> freshNewest;
    for (const QJsonObject &item : *items) {
        const QStringList ids = identifiers(item);
        if (ids.isEmpty() || m_seen.contains(ids.first()))
            continue;
        fresh.append(item);
        if (const auto created = VideoCreationWaits::creationTime(item)) {
            freshOldest = freshOldest ? std::min(*freshOldest, *created) : *created;
            freshNewest = freshNewest ? std::max(*freshNewest, *created) : *created;
        }
    }
    if (fresh.isEmpty()) {
        // A repeated page is harmless only if everything was already listed. With a total of 40
        // and 40 listed the list is complete; with 20 listed, or no total at all, the rest was
        // never shown and absence cannot be claimed.
        const bool readToTheEnd = m_total && m_listed >= *m_total;
        log(pageText + QStringLiteral(" lists nothing new listed=") + QString::number(m_listed) + QStringLiteral(" total=")
            + (m_total ? QString::number(*m_total) : QStringLiteral("nil")));
        if (readToTheEnd)
            endOfList();
        else
            settleRest(Err{notSeenToTheEnd(QStringLiteral("Lumora mengulang halaman yang sama"))});
        return;
    }
    // Newest first: what a later page brings is older than what the pages before it listed; a
    // peer that does not page, while creations are made, would bring only the newest again.
    if (page > 1 && (!freshOldest || (m_oldest && *freshNewest > *m_oldest))) {
        // If the pages so far reach back to 10:00, a page whose newest unseen item is from 10:03
        // is refused, while 10:00 itself passes. Items pushed onto this page by newer arrivals
        // were seen before and do not count. A later page without any time cannot be placed in the
        // order, so it is refused too.
        log(pageText + QStringLiteral(" not older than the page before"));
        settleRest(Err{notSeenToTheEnd(
            freshOldest ? QStringLiteral("Halaman daftar creation dari Lumora tidak lebih lama dari halaman sebelumnya")
                        : QStringLiteral("Lumora tidak mencantumkan waktu pembuatan creation"))});
        return;
    }
    m_listed += items->size();
    if (freshOldest) {
        m_oldest = m_oldest ? std::min(*m_oldest, *freshOldest) : *freshOldest;
        m_newest = m_newest ? std::max(*m_newest, *freshNewest) : *freshNewest;
    }
    for (const QJsonObject &item : std::as_const(fresh)) {
        const QString id = identifiers(item).first();
        m_seen.insert(id);
        const auto created = VideoCreationWaits::creationTime(item);
        // A listed creation is one registration's at most: the one it tells apart by its key or
        // size, or the only one that can be its own.
        QList<qsizetype> candidateOf;
        for (qsizetype i = 0; i < m_open.size(); ++i) {
            Open &state = m_state[i];
            if (state.look)
                continue;
            const auto &notBefore = m_open.at(i).guard.notBefore;
            if (created && notBefore && *created < *notBefore) {
                // Only a note for now. Other items on this page may still match, so the decision
                // waits until the page has been gone through.
                state.pastIt = true;
                continue;
            }
            const SentRegistration &registration = m_open.at(i).registration;
            switch (matches(item, registration, m_open.at(i).guard)) {
            case CreationMatch::no:
                break;
            case CreationMatch::yes:
                // If two registrations both prove a claim to one creation, the earlier in m_open
                // gets it and the other stays open for the items that follow.
                if (!m_taken.contains(id)) {
                    m_taken.insert(id);
                    log(QStringLiteral("found ") + pageText + QStringLiteral(" title=") + registration.title
                        + QStringLiteral(" photoID=") + id);
                    settle(i, std::optional<LumoraUploadResult>(resultOf(item, registration)));
                }
                break;
            case CreationMatch::candidate:
                candidateOf.append(i);
                break;
            case CreationMatch::cannotTell:
                // This mark is not cleared later. It keeps decide() from accepting a candidate,
                // but a certain match further on still settles the registration.
                state.cannotTell = cannotTellApart(registration);
                break;
            case CreationMatch::mayBeAnothersOfOurs:
                state.cannotTell = mayBeAnothersOfOurs(registration);
                break;
            }
        }
        // A certain match beats a possible one. The candidates are collected first and used only
        // here because the certain match may belong to a registration later in the loop.
        if (m_taken.contains(id))
            continue;
        // With candidateOf holding 0 and 2, neither registration gets the item and both become
        // undecidable. With only 2 in it, the item joins that registration's candidates and waits
        // for decide().
        for (const qsizetype i : std::as_const(candidateOf)) {
            if (candidateOf.size() > 1)
                m_state[i].cannotTell = cannotTellApart(m_open.at(i).registration);
            else
                m_state[i].candidates.append(item);
        }
    }
    // Newest first: once the page lists a creation made before a registration left, the rest of
    // the list is older still.
    for (qsizetype i = 0; i < m_state.size(); ++i) {
        if (m_state.at(i).pastIt)
            decide(i);
    }
    // Spares the request for an empty last page: with a total of 45 and pages of 20, 20 and 5, the
    // list ends after the third.
    if (m_total && m_listed >= *m_total)
        endOfList();
}

// looks and pending keep the order of the registrations passed in, so callers can pair them by
// index. A registration still open gets an error, so an interrupted reading is never taken for
// absence.
RegisteredCreationSearch::Walk RegisteredCreationSearch::Reading::walk() const
{
    Walk walk;
    walk.pages = m_pages;
    for (const Open &state : m_state) {
        walk.looks.append(state.look ? *state.look : Look(Err{notSeenToTheEnd(QStringLiteral("Pemeriksaan berhenti"))}));
        walk.pending.append(state.look ? state.pending : Pending::no);
    }
    return walk;
}

// Arguments are taken by value because the coroutine suspends at each request, and references
// could outlive what they point to. There is no page limit here: the loop runs until the reading
// wants no more, and a failed request settles whatever is still open.
QCoro::Task<RegisteredCreationSearch::Walk> RegisteredCreationSearch::walk(LumoraUploadService service,
                                                                         QList<OpenRegistration> open,
                                                                         QString accessToken, CancellationToken cancel)
{
    // Used for the log line only; each registration is judged by its own limit.
    std::optional<QDateTime> oldest;
    for (const OpenRegistration &r : std::as_const(open)) {
        if (r.guard.notBefore)
            oldest = oldest ? std::min(*oldest, *r.guard.notBefore) : *r.guard.notBefore;
    }
    log(QStringLiteral("walk registrations=") + QString::number(open.size()) + QStringLiteral(" oldest=")
        + (oldest ? oldest->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("nil")));
    // Takes over the list, so the log line above has to read its size first.
    Reading reading(std::move(open));
    for (int page = 1; reading.wantsMore(); ++page) {
        const QUrl url = VideoCreationWaits::creationListURL(service.baseURL(), page);
        const auto reply = co_await service.requestWithTransientRetry(url, "GET", std::nullopt, accessToken, {}, 3, cancel);
        // A transport error and a status outside 200 to 299 end the walk alike, but creations
        // found on earlier pages keep their result.
        if (!reply.ok()) {
            reading.fail(reply.error());
        } else if (reply->status < 200 || reply->status > 299) {
            reading.fail(LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v5/creations gagal")));
        } else {
            reading.read(reply->body);
        }
    }
    co_return reading.walk();
}

QString RegisteredCreationSearch::mayAlreadyBeOnCanopy(QJMediaKind kind)
{
    return (kind == QJMediaKind::video ? QStringLiteral("Video") : QStringLiteral("Foto")) +
        QStringLiteral(" ini mungkin sudah masuk ke Canopy. Sebelum mendaftarkannya lagi, Trovara memeriksa "
                       "daftar creation di Lumora.");
}

// Fits only a look that succeeded and is empty. It tells the user to register again, which after
// an undecided check could create a duplicate.
QString RegisteredCreationSearch::notOnCanopy(QJMediaKind kind)
{
    return (kind == QJMediaKind::video ? QStringLiteral("Video") : QStringLiteral("Foto")) +
        QStringLiteral(" ini belum masuk ke Canopy: daftar creation di Lumora sudah diperiksa dan tidak "
                       "memuatnya. Tekan \"Upload Ulang Gagal\" untuk mendaftarkannya.");
}

// Puts the cause inside the message and returns the unsettled kind of error, so that the outcome
// reads as open rather than as a failed upload.
LumoraUploadError RegisteredCreationSearch::undecided(QJMediaKind kind, const LumoraUploadError &cause)
{
    const QString what = kind == QJMediaKind::video ? QStringLiteral("Video") : QStringLiteral("Foto");
    return LumoraUploadError::unsettledRegistration(QStringLiteral("Pemeriksaan daftar creation di Lumora gagal (")
                                                    + cause.errorDescription() + QStringLiteral("). ") + what
                                                    + QStringLiteral(" ini mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi."));
}

// The walk for a single registration: looks and pending hold exactly one entry, at index 0.
QCoro::Task<RegisteredCreationSearch::Walk> RegisteredCreationSearch::find(LumoraUploadService service,
                                                                         SentRegistration registration,
                                                                         QString accessToken, RecoveryGuard guard,
                                                                         CancellationToken cancel)
{
    QList<OpenRegistration> one{{std::move(registration), std::move(guard)}};
    co_return co_await walk(std::move(service), std::move(one), std::move(accessToken), std::move(cancel));
}

} // namespace trovara
