#include "core/lumora/registered_creation_search.h"

#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"

#include <QJsonArray>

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

QCoro::Task<LumoraUploadService::Outcome<std::optional<LumoraUploadResult>>> RegisteredCreationSearch::find(
    LumoraUploadService service, SentRegistration registration, QString accessToken, RecoveryGuard guard,
    CancellationToken cancel)
{
    log(QStringLiteral("start title=") + registration.title + QStringLiteral(" size=") + QString::number(registration.size)
        + QStringLiteral(" sentAt=") + registration.sentAt.toUTC().toString(Qt::ISODate));
    QList<QJsonObject> previous;
    qint64 listed = 0;
    // A creation of the title that may be the registration's: "none" would be a guess.
    bool cannotTell = false;
    const auto none = [&cannotTell, &registration]() -> LumoraUploadService::Outcome<std::optional<LumoraUploadResult>> {
        if (cannotTell)
            return Err{LumoraUploadError::other(cannotTellApart(registration))};
        return std::optional<LumoraUploadResult>();
    };
    std::optional<qint64> total;
    for (int page = 1; page <= kMaxPages; ++page) {
        const QUrl url = VideoCreationWaits::creationListURL(service.baseURL(), page);
        const auto reply = co_await service.requestWithTransientRetry(url, "GET", std::nullopt, accessToken, {}, 3, cancel);
        if (!reply.ok()) {
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" ERROR=") + reply.error().errorDescription());
            co_return Err{reply.error()};
        }
        if (reply->status < 200 || reply->status > 299) {
            const auto failure = LumoraUploadError::http(reply->status, QStringLiteral("GET /gs/v5/creations gagal"));
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" ERROR=") + failure.errorDescription());
            co_return Err{failure};
        }
        const auto items = listedItems(reply->body);
        if (!items) {
            log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" unreadable"));
            co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Daftar creation tidak dapat dibaca."))};
        }
        if (const auto said = listedTotal(reply->body))
            total = said;
        bool olderReached = false;
        for (const QJsonObject &item : *items) {
            cannotTell = cannotTell || matches(item, registration, guard) == CreationMatch::cannotTell;
            if (auto found = adopt(item, registration, guard)) {
                log(QStringLiteral("found page=") + QString::number(page) + QStringLiteral(" photoID=") + found->photoID
                    + QStringLiteral(" creationID=") + found->creationID.value_or(QStringLiteral("nil")));
                co_return found;
            }
            const auto created = VideoCreationWaits::creationTime(item);
            olderReached = olderReached || (created && guard.notBefore && *created < *guard.notBefore);
        }
        if (items->isEmpty() || olderReached) {
            log(QStringLiteral("none page=") + QString::number(page));
            co_return none();
        }
        // A peer that ignores the page number answers the same page again. After a short page
        // that was the whole list; after a full one, or short of the total it gives, the
        // creations further down were never seen, and "none" would be a guess.
        if (*items == previous) {
            if (items->size() >= kPageSize || (total && *total > listed)) {
                log(QStringLiteral("page=") + QString::number(page) + QStringLiteral(" repeats page ")
                    + QString::number(page - 1) + QStringLiteral(" listed=") + QString::number(listed)
                    + QStringLiteral(" total=") + (total ? QString::number(*total) : QStringLiteral("nil")));
                co_return Err{notSeenToTheEnd(QStringLiteral("Lumora mengulang halaman yang sama"))};
            }
            log(QStringLiteral("none page=") + QString::number(page));
            co_return none();
        }
        listed += items->size();
        previous = *items;
    }
    log(QStringLiteral("undecided after ") + QString::number(kMaxPages) + QStringLiteral(" pages"));
    co_return Err{notSeenToTheEnd(QStringLiteral("daftarnya lebih dari ") + QString::number(kMaxPages) + QStringLiteral(" halaman"))};
}

} // namespace trovara
