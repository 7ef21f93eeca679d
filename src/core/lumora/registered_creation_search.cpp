#include "core/lumora/registered_creation_search.h"

#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace trovara {

namespace {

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
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return json::truncatedInteger(value);
}

std::optional<QString> stable(std::optional<QString> url)
{
    return LumoraUploadService::isStableLumoraMediaURL(url) ? url : std::nullopt;
}

QList<QJsonObject> objectsIn(const QJsonArray &array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &element : array) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

LumoraUploadError notSeenToTheEnd(const QString &why)
{
    return LumoraUploadError::other(why + QStringLiteral(", jadi daftar creation tidak terbaca sampai habis"));
}

} // namespace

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

bool RegisteredCreationSearch::isTitled(const QJsonObject &item, const QString &title)
{
    const QJsonValue own = item.value(QStringLiteral("title"));
    return own.isString() && json::trimmed(own.toString()).toLower() == json::trimmed(title).toLower();
}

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

RegisteredCreationSearch::CreationMatch RegisteredCreationSearch::matches(const QJsonObject &item,
                                                                          const SentRegistration &registration,
                                                                          const RecoveryGuard &guard)
{
    if (!isTitled(item, registration.title))
        return CreationMatch::no;
    const QJsonValue type = item.value(QStringLiteral("content_type"));
    const QString contentType = type.isString() ? type.toString().toLower() : QString();
    const bool isVideo = contentType == QLatin1String("video");
    if ((registration.mediaKind == QJMediaKind::photo && isVideo)
        || (registration.mediaKind == QJMediaKind::video && !contentType.isEmpty() && !isVideo))
        return CreationMatch::no;
    for (const QString &key : {QStringLiteral("size"), QStringLiteral("file_size"), QStringLiteral("fileSize")}) {
        if (const auto size = sizeValue(item.value(key)); size && *size != registration.size)
            return CreationMatch::no;
    }
    for (const QString &key : {QStringLiteral("upload_key"), QStringLiteral("uploadKey")}) {
        const QJsonValue value = item.value(key);
        if (value.isString() && !registration.uploadKey.isEmpty() && value.toString() != registration.uploadKey)
            return CreationMatch::no;
    }
    // Only a creation with an identifier of its own proves the registration happened.
    const QStringList ids = identifiers(item);
    if (ids.isEmpty() || guard.holdsKnown(ids))
        return CreationMatch::no;
    const auto created = VideoCreationWaits::creationTime(item);
    if (registration.mediaKind == QJMediaKind::photo)
        return guard.admits(created) ? CreationMatch::yes : CreationMatch::no;

    const auto &before = registration.listedBefore;
    if (!before)
        return CreationMatch::cannotTell;
    if (before->sameTitle.contains(ids.first()))
        return CreationMatch::no;
    if (created && before->at)
        return *created >= *before->at ? CreationMatch::yes : CreationMatch::no;
    return before->whole ? CreationMatch::yes : CreationMatch::cannotTell;
}

QString RegisteredCreationSearch::cannotTellApart(const SentRegistration &registration)
{
    return QStringLiteral(
               "Lumora mencantumkan %1 berjudul %2 yang tidak dapat dibedakan dari %1 lama dengan judul yang sama")
        .arg(registration.mediaKind == QJMediaKind::video ? QStringLiteral("video") : QStringLiteral("foto"),
             registration.title);
}

std::optional<LumoraUploadResult> RegisteredCreationSearch::adopt(const QJsonObject &item,
                                                                  const SentRegistration &registration,
                                                                  const RecoveryGuard &guard)
{
    if (matches(item, registration, guard) != CreationMatch::yes)
        return std::nullopt;
    const QJsonObject own = VideoCreationWaits::ownFields(item);
    const auto find = [&own](const QStringList &keys) { return LumoraUploadService::findStringValue(keys, own); };
    LumoraUploadResult result;
    result.photoID = find(kPhotoIDKeys).value_or(QString());
    result.creationID = find(kCreationIDKeys);
    result.fileID = find(kFileIDKeys);
    result.thumbnailURL = stable(find(kThumbnailKeys));
    result.remoteURL = stable(find(kOriginalKeys));
    if (registration.mediaKind == QJMediaKind::video) {
        result.videoURL = stable(find(kVideoURLKeys));
        result.remoteURL = result.remoteURL ? result.remoteURL : result.thumbnailURL ? result.thumbnailURL : result.videoURL;
    }
    result.uploadedBytes = registration.size;
    result.storageTransferDuration = 0.001;
    return result;
}

QCoro::Task<RegisteredCreationSearch::Walk> RegisteredCreationSearch::walk(LumoraUploadService service,
                                                                         QList<OpenRegistration> open,
                                                                         QString accessToken, CancellationToken cancel)
{
    Walk walk;
    QList<std::optional<Look>> settled(open.size());
    qsizetype left = open.size();
    const auto settle = [&settled, &left](qsizetype i, Look look) {
        settled[i] = std::move(look);
        --left;
    };
    const auto settleRest = [&settled, &settle](const Look &look) {
        for (qsizetype i = 0; i < settled.size(); ++i) {
            if (!settled.at(i))
                settle(i, look);
        }
    };
    // A listed creation of a registration's title that may be its own: "none" would be a guess.
    QList<bool> cannotTell(open.size(), false);
    const auto none = [&open, &cannotTell](qsizetype i) -> Look {
        if (cannotTell.at(i))
            return Err{LumoraUploadError::other(cannotTellApart(open.at(i).registration))};
        return std::optional<LumoraUploadResult>();
    };
    const auto settleRestAsNone = [&settled, &settle, &none]() {
        for (qsizetype i = 0; i < settled.size(); ++i) {
            if (!settled.at(i))
                settle(i, none(i));
        }
    };
    std::optional<QDateTime> oldest;
    for (const OpenRegistration &r : std::as_const(open))
        oldest = oldest ? std::min(*oldest, r.registration.sentAt) : r.registration.sentAt;
    log(QStringLiteral("walk registrations=") + QString::number(open.size()) + QStringLiteral(" oldest=")
        + (oldest ? oldest->toUTC().toString(Qt::ISODate) : QStringLiteral("nil")));
    // Each page as it was listed: a peer that ignores the page number answers one again.
    QSet<QByteArray> pagesSeen;
    qint64 listed = 0;
    std::optional<qint64> total;
    for (int page = 1; left > 0; ++page) {
        const QUrl url = VideoCreationWaits::creationListURL(service.baseURL(), page);
        const auto reply = co_await service.requestWithTransientRetry(url, "GET", std::nullopt, accessToken, {}, 3, cancel);
        if (!reply.ok()) {
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" ERROR=") + reply.error().errorDescription());
            settleRest(Err{reply.error()});
            break;
        }
        ++walk.pages;
        if (reply->status < 200 || reply->status > 299) {
            const auto failure = LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v5/creations gagal"));
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" ERROR=") + failure.errorDescription());
            settleRest(Err{failure});
            break;
        }
        const auto items = listedItems(reply->body);
        if (!items) {
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" unreadable"));
            settleRest(Err{LumoraUploadError::invalidResponse(QStringLiteral("Daftar creation tidak dapat dibaca."))});
            break;
        }
        if (const auto said = listedTotal(reply->body))
            total = said;
        if (items->isEmpty()) {
            log(QStringLiteral("none page=") + QString::number(page) + QStringLiteral(" end of list"));
            settleRestAsNone();
            break;
        }
        QJsonArray asListed;
        for (const QJsonObject &item : *items)
            asListed.append(item);
        const QByteArray digest = QCryptographicHash::hash(QJsonDocument(asListed).toJson(QJsonDocument::Compact),
                                                           QCryptographicHash::Sha1);
        // A page seen before: whatever its size, the creations after it were never seen, unless
        // the list's own total says every one of them was.
        if (pagesSeen.contains(digest)) {
            const bool readToTheEnd = total && listed >= *total;
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" repeats an earlier page listed=")
                + QString::number(listed) + QStringLiteral(" total=") + (total ? QString::number(*total) : QStringLiteral("nil")));
            if (readToTheEnd)
                settleRestAsNone();
            else
                settleRest(Err{notSeenToTheEnd(QStringLiteral("Lumora mengulang halaman yang sama"))});
            break;
        }
        pagesSeen.insert(digest);
        listed += items->size();
        // A listed creation is one registration's at most.
        for (const QJsonObject &item : *items) {
            for (qsizetype i = 0; i < open.size(); ++i) {
                if (settled.at(i))
                    continue;
                const CreationMatch match = matches(item, open.at(i).registration, open.at(i).guard);
                if (match == CreationMatch::cannotTell)
                    cannotTell[i] = true;
                if (match != CreationMatch::yes)
                    continue;
                if (auto found = adopt(item, open.at(i).registration, open.at(i).guard)) {
                    log(QStringLiteral("found page=") + QString::number(page) + QStringLiteral(" title=")
                        + open.at(i).registration.title + QStringLiteral(" photoID=") + found->photoID
                        + QStringLiteral(" creationID=") + found->creationID.value_or(QStringLiteral("nil")));
                    settle(i, std::move(found));
                    break;
                }
            }
        }
        // Newest first: once the page lists a creation made before a registration left, the rest
        // of the list is older still.
        std::optional<QDateTime> oldestListed;
        for (const QJsonObject &item : *items) {
            if (const auto created = VideoCreationWaits::creationTime(item))
                oldestListed = oldestListed ? std::min(*oldestListed, *created) : *created;
        }
        for (qsizetype i = 0; oldestListed && i < open.size(); ++i) {
            const auto &notBefore = open.at(i).guard.notBefore;
            if (!settled.at(i) && notBefore && *oldestListed < *notBefore) {
                log(QStringLiteral("none page=") + QString::number(page) + QStringLiteral(" title=")
                    + open.at(i).registration.title);
                settle(i, none(i));
            }
        }
    }
    for (std::optional<Look> &look : settled)
        walk.looks.append(std::move(*look));
    co_return walk;
}

LumoraUploadError RegisteredCreationSearch::undecided(QJMediaKind kind, const LumoraUploadError &cause)
{
    const QString what = kind == QJMediaKind::video ? QStringLiteral("Video") : QStringLiteral("Foto");
    return LumoraUploadError::unsettledRegistration(QStringLiteral("Pemeriksaan daftar creation di Lumora gagal (")
                                                    + cause.errorDescription() + QStringLiteral("). ") + what
                                                    + QStringLiteral(" ini mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi."));
}

QCoro::Task<RegisteredCreationSearch::Look> RegisteredCreationSearch::find(LumoraUploadService service,
                                                                         SentRegistration registration,
                                                                         QString accessToken, RecoveryGuard guard,
                                                                         CancellationToken cancel)
{
    QList<OpenRegistration> one{{std::move(registration), std::move(guard)}};
    Walk walked = co_await walk(std::move(service), std::move(one), std::move(accessToken), std::move(cancel));
    Look look = walked.looks.first();
    co_return look;
}

} // namespace trovara
