/*
 * Reads Lumora's paged resend list and turns JSON whose shape and key spelling vary into discovery
 * items. discover asks discoverPage for one page after another; each reply goes through walk,
 * which tries recognise on every object it reaches, and through deduplicated, which leaves one
 * item per content ID. Values are found by collecting candidates in order of preference and taking
 * the first usable one, so the order of keys and owners is the precedence rule throughout. The
 * work on a reply keeps no state between calls.
 */
#include "core/hires/lumora_hi_res_discovery_service.h"

#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/hires/lumora_hi_res_transport.h"
#include "core/lumora/api_config.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trovara {

namespace {

using Keys = std::initializer_list<const char *>;

// Keeps "absent" apart from JSON null: a missing object or key gives an empty candidate, a null
// member gives a candidate that holds null. The first... readers below pass over both.
JsonCandidate lookup(const std::optional<QJsonObject> &object, const char *key)
{
    if (!object)
        return std::nullopt;
    const auto it = object->constFind(QLatin1String(key));
    if (it == object->constEnd())
        return std::nullopt;
    return *it;
}

// Appends one slot per key, empty ones included, so the list keeps the order of the calls and of
// the keys. That order decides which value wins when several are usable.
void add(JsonCandidates &out, const std::optional<QJsonObject> &object, Keys keys)
{
    for (const char *key : keys)
        out.append(lookup(object, key));
}

// Presence alone counts here, even with a null value, while hasStringUnder also asks for a string.
// Identifier keys are tested this way because their values may be numbers, strings or arrays.
bool hasAny(const QJsonObject &object, Keys keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](const char *key) { return object.contains(QLatin1String(key)); });
}

bool hasStringUnder(const QJsonObject &object, Keys keys)
{
    return std::any_of(keys.begin(), keys.end(),
                       [&](const char *key) { return object.value(QLatin1String(key)).isString(); });
}

std::optional<QJsonObject> objectMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// The plain text of a value inside signatures and canonical texts: equal values give equal texts.
QString plainText(const QJsonValue &value)
{
    // The type is not marked in the result: the string "null" and a JSON null both give the text
    // null.
    if (value.isString())
        return value.toString();
    if (value.isDouble() || value.isBool())
        return json::numberText(value);
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QStringLiteral("null");
}

// Identity for removing repeats: an object with id "7" and name "A" gives "id=7|name=A". Only the
// listed keys take part, so objects that agree on them count as one whatever else they hold.
QString signature(const QJsonObject &object)
{
    QStringList parts;
    for (const char *key : {"tag_id", "tagId", "tree_id", "treeId", "canopy_id", "canopyId", "event_id", "eventId", "id",
                            "name", "title"}) {
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd())
            parts.append(QLatin1String(key) + QLatin1Char('=') + plainText(*it));
    }
    return parts.join(QLatin1Char('|'));
}

// Covers the whole object, unlike signature, and serves as the tie-breaker that makes the order of
// equally scored objects depend on their content and not on where they were found.
QString canonicalText(const QJsonObject &object)
{
    QStringList parts;
    // QJsonObject iterates its keys in ascending order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        parts.append(it.key() + QLatin1Char('=') + plainText(it.value()));
    return parts.join(QLatin1Char('|'));
}

// The weights add up, so an object with more evidence outranks one with less: event_id with a
// string name scores 70 + 3 = 73, tree_id with a string tree_name scores 200. The score only
// orders nested objects among themselves; the rank against other sources comes from
// eventMetadataPriority.
int relevanceScore(const QJsonObject &o)
{
    int score = 0;
    if (hasAny(o, {"tree_id", "treeId", "treeID", "canopy_id", "canopyId"}))
        score += 100;
    if (hasStringUnder(o, {"tree_name", "treeName", "tree_title", "treeTitle", "canopy_name", "canopyName"}))
        score += 100;
    if (hasAny(o, {"event_id", "eventId", "event_name", "eventName", "event_title", "eventTitle"}))
        score += 70;
    if (hasAny(o, {"album_id", "albumId", "album_name", "albumName", "gallery_name", "galleryName"}))
        score += 45;
    if (hasAny(o, {"tag_id", "tagId", "tag_name", "tagName"}))
        score += 20;
    if (hasStringUnder(o, {"name", "title", "alias"}))
        score += 3;
    if (o.contains(QStringLiteral("id")))
        score += 1;
    if (hasStringUnder(o, {"tree_photo_url", "profile_photo_url", "cover_url", "coverUrl", "event_cover_url", "eventCoverUrl"}))
        score += 2;
    return score;
}

// Collects objects that lie under an event-like key and carry an identifier key or a name text.
// canopyContext says whether such a key has been passed on the way down; arrays hand it on
// unchanged, and plain strings or numbers add nothing.
void visitEventMetadata(const QJsonValue &value, bool canopyContext, int depth, QList<QJsonObject> &collected)
{
    // Bounds the recursion on deeply nested replies; array levels count as well as object levels.
    if (depth > 14)
        return;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            visitEventMetadata(element, canopyContext, depth + 1, collected);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (canopyContext
        && (hasAny(object, {"tag_id", "tagId", "tag_ids", "tagIds", "tree_id", "treeId", "tree_ids", "treeIds",
                            "canopy_id", "canopyId", "event_id", "eventId", "id"})
            || hasStringUnder(object, {"tree_name", "treeName", "event_name", "eventName", "tag_name", "tagName", "name",
                                       "title", "alias"})))
        collected.append(object);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Once inside the context only event-like keys are followed, so an ordinary member of a
        // tree, such as a list of photos, does not add its objects. Outside it ordinary members
        // are searched too, but no further than from depth 9.
        if (LumoraHiResDiscoveryService::isEventKey(it.key()))
            visitEventMetadata(it.value(), true, depth + 1, collected);
        else if (!canopyContext && depth <= 9)
            visitEventMetadata(it.value(), false, depth + 1, collected);
    }
}

// An object that may describe the Canopy, with its rank. allowGeneric tells whether plain keys
// such as "name" and "id" may be read as the Canopy's own.
struct EventCandidate
{
    int priority = 0;
    QJsonObject object;
    bool allowGeneric = false;
};

// What one candidate yielded. Either part may be missing, since an object with only a name or only
// an ID is still of use.
struct NameAndID
{
    int priority = 0;
    std::optional<QString> name;
    std::optional<QString> id;
};

// The pattern is compiled once, on first use. It admits a sign and ASCII digits only, so "12.5"
// and "12 px" are passed over as integers.
const QRegularExpression &signedDigits()
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re;
}

// The comparison is case-sensitive, and a relative path or an address without a scheme does not
// pass.
bool hasWebScheme(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// An address under the first non-blank text of `keys`, or none (later keys are not tried).
std::optional<QString> addressUnder(const QJsonObject &object, Keys keys)
{
    JsonCandidates candidates;
    add(candidates, object, keys);
    auto text = LumoraHiResDiscoveryService::firstString(candidates);
    if (text && hasWebScheme(*text))
        return text;
    return std::nullopt;
}

// Reads one object as a photo, or gives none when no content ID is found. Details may sit on the
// object, in its "content" or "creation" member, or in metadata below those, so each field gathers
// candidates from all of them.
std::optional<HiResDiscoveryItem> recognise(const QJsonObject &item)
{
    const std::optional<QJsonObject> itemObject = item;
    const std::optional<QJsonObject> content = objectMember(item, "content");
    const std::optional<QJsonObject> creation = objectMember(item, "creation");
    // Always holds a value, since the item itself is the last choice; the dereferences of primary
    // further down rely on this.
    const std::optional<QJsonObject> primary = content ? content : creation ? creation : itemObject;
    using S = LumoraHiResDiscoveryService;

    // Both owners are asked for a file name before either is asked for a title, so a title on the
    // inner object does not hide a real file name on the outer one.
    JsonCandidates names;
    add(names, primary, {"file_name", "filename", "name"});
    add(names, itemObject, {"file_name", "filename", "name"});
    add(names, primary, {"title"});
    add(names, itemObject, {"title"});
    const std::optional<QString> fileName = S::firstString(names);

    JsonCandidates ids;
    add(ids, itemObject, {"content_id", "contentId", "contentID"});
    add(ids, content, {"content_id", "contentId", "contentID", "id"});
    add(ids, creation, {"content_id", "contentId", "contentID", "id"});
    std::optional<QString> contentID = S::firstString(ids);
    // A bare "id" on the object counts only together with a file name; otherwise any object with
    // an id would become a photo. Inside "content" and "creation" a bare id was accepted above
    // without that condition.
    if (!contentID && fileName) {
        JsonCandidates plainIDs;
        add(plainIDs, itemObject, {"id"});
        add(plainIDs, primary, {"id"});
        contentID = S::firstString(plainIDs);
    }
    if (!contentID)
        return std::nullopt;

    HiResDiscoveryItem out;
    out.contentID = *contentID;
    out.fileName = fileName;

    // When primary is the item itself its metadata objects are listed twice. That changes no
    // result, because the first usable candidate wins.
    QList<std::optional<QJsonObject>> metadata;
    for (const auto &owner : {primary, itemObject}) {
        for (const char *key : {"metadata", "image_metadata", "imageMetadata", "image", "original"}) {
            if (auto object = objectMember(*owner, key))
                metadata.append(object);
        }
    }
    JsonCandidates sizes;
    add(sizes, primary, {"size", "file_size", "fileSize"});
    add(sizes, itemObject, {"size", "file_size", "fileSize"});
    for (const auto &m : metadata)
        add(sizes, m, {"size", "file_size", "fileSize"});
    out.size = S::firstInt(sizes);

    // Direct fields come before metadata, and the EXIF-style pixel keys are looked up in metadata
    // objects only. The heights below follow the same order.
    JsonCandidates widths;
    add(widths, primary, {"width", "image_width", "imageWidth", "pixel_width", "pixelWidth"});
    add(widths, itemObject, {"width", "image_width", "imageWidth", "pixel_width", "pixelWidth"});
    for (const auto &m : metadata)
        add(widths, m, {"width", "image_width", "imageWidth", "pixel_width", "pixelWidth", "PixelXDimension", "pixel_x_dimension"});
    out.width = S::firstInt(widths);

    JsonCandidates heights;
    add(heights, primary, {"height", "image_height", "imageHeight", "pixel_height", "pixelHeight"});
    add(heights, itemObject, {"height", "image_height", "imageHeight", "pixel_height", "pixelHeight"});
    for (const auto &m : metadata)
        add(heights, m, {"height", "image_height", "imageHeight", "pixel_height", "pixelHeight", "PixelYDimension", "pixel_y_dimension"});
    out.height = S::firstInt(heights);

    // Starts as a copy of metadata and grows by the EXIF and TIFF blocks. The loop below runs over
    // metadata, not over this list, because extend appends to this list while the loop is running.
    QList<std::optional<QJsonObject>> extended = metadata;
    const auto extend = [&extended](const std::optional<QJsonObject> &owner) {
        for (const char *key : {"exif", "EXIF", "tiff", "TIFF"}) {
            if (auto object = objectMember(*owner, key))
                extended.append(object);
        }
    };
    for (const auto &m : metadata)
        extend(m);
    extend(primary);
    extend(itemObject);

    JsonCandidates dates;
    add(dates, primary, {"DateTimeOriginal", "date_time_original", "datetime_original", "capture_date", "captureDate"});
    add(dates, itemObject, {"DateTimeOriginal", "date_time_original", "datetime_original", "capture_date", "captureDate"});
    for (const auto &m : extended)
        add(dates, m, {"DateTimeOriginal", "date_time_original", "datetime_original", "capture_date", "captureDate"});
    out.captureDate = S::firstString(dates);

    // The lower-case "make", like "model" further down, is accepted only in metadata and EXIF
    // objects, not directly on the photo.
    JsonCandidates makes;
    add(makes, primary, {"Make", "camera_make", "cameraMake", "CameraMake"});
    add(makes, itemObject, {"Make", "camera_make", "cameraMake", "CameraMake"});
    for (const auto &m : extended)
        add(makes, m, {"Make", "make", "camera_make", "cameraMake", "CameraMake"});
    out.cameraMake = S::firstString(makes);

    JsonCandidates models;
    add(models, primary, {"Model", "camera_model", "cameraModel", "CameraModel"});
    add(models, itemObject, {"Model", "camera_model", "cameraModel", "CameraModel"});
    for (const auto &m : extended)
        add(models, m, {"Model", "model", "camera_model", "cameraModel", "CameraModel"});
    out.cameraModel = S::firstString(models);

    JsonCandidates exts;
    add(exts, primary, {"extension", "ext"});
    add(exts, itemObject, {"extension", "ext"});
    out.ext = S::firstString(exts);

    // The item is asked before primary here, the reverse of the other fields, so a purchase status
    // on the outer object overrides one on its content.
    JsonCandidates purchase;
    add(purchase, itemObject, {"purchase_status", "purchaseStatus"});
    add(purchase, primary, {"purchase_status", "purchaseStatus"});
    out.purchaseStatus = S::firstString(purchase);

    // The generic "url" stands last so that any more specific key wins. The text is taken as it
    // is; unlike the cover address it is not tested for a web scheme.
    const Keys sourceKeys = {"source_url", "sourceUrl", "content_url", "contentUrl", "original_url", "originalUrl",
                             "original_link", "originalLink", "file_url", "fileUrl", "download_url", "downloadUrl", "url"};
    JsonCandidates sources;
    add(sources, primary, sourceKeys);
    add(sources, itemObject, sourceKeys);
    out.sourceURL = S::firstString(sources);

    const Keys thumbnailKeys = {"thumbnail_url", "thumbnailUrl", "thumb_url", "thumbUrl",
                                "preview_url", "previewUrl", "image_url", "imageUrl"};
    JsonCandidates thumbnails;
    add(thumbnails, primary, thumbnailKeys);
    add(thumbnails, itemObject, thumbnailKeys);
    out.thumbnailURL = S::firstString(thumbnails);
    if (!out.thumbnailURL)
        out.thumbnailURL = out.sourceURL;

    // The Canopy: explicit objects, then Canopy-like objects found inside the item.
    const auto explicitObject = [&](const char *key) {
        // A member on the item wins over one of the same name on primary.
        if (auto object = objectMember(item, key))
            return object;
        return objectMember(*primary, key);
    };
    const std::optional<QJsonObject> canopy = explicitObject("canopy");
    const std::optional<QJsonObject> tree = explicitObject("tree");
    const std::optional<QJsonObject> event = explicitObject("event");
    const std::optional<QJsonObject> album = explicitObject("album");
    const std::optional<QJsonObject> gallery = explicitObject("gallery");
    const std::optional<QJsonObject> tag = explicitObject("tag");
    // The item's walk already enters content and creation. Starting again from them reaches one
    // level deeper, and an object found twice only joins the list again with the same priority.
    QList<QJsonObject> nested = S::nestedEventMetadataObjects(item);
    if (content)
        nested += S::nestedEventMetadataObjects(*content);
    if (creation)
        nested += S::nestedEventMetadataObjects(*creation);

    // The photo's own objects may name the Canopy through specific keys such as tree_name, but not
    // through "name" or "id", which there belong to the photo.
    QList<EventCandidate> events{{S::eventMetadataPriority(item), item, false},
                                 {S::eventMetadataPriority(*primary), *primary, false}};
    // These ranks interleave with those of eventMetadataPriority: canopy 175 and tree 170 beat its
    // highest value of 150, event 135 lies between 150 and 120, and tag 55 falls below a nested
    // object with a tag_id, which gets 60. Changing a number on either side can change which name
    // is shown.
    const std::pair<const std::optional<QJsonObject> *, int> explicitRanks[] = {
        {&canopy, 175}, {&tree, 170}, {&event, 135}, {&album, 105}, {&gallery, 95}, {&tag, 55}};
    for (const auto &[object, rank] : explicitRanks) {
        if (*object)
            events.append({rank, **object, true});
    }
    for (const QJsonObject &object : std::as_const(nested))
        events.append({S::eventMetadataPriority(object), object, true});

    QList<NameAndID> named;
    for (const EventCandidate &candidate : std::as_const(events)) {
        const std::optional<QJsonObject> object = candidate.object;
        JsonCandidates nameCandidates;
        add(nameCandidates, object, {"tree_name", "treeName", "tree_title", "treeTitle", "canopy_name", "canopyName",
                                     "canopyTitle", "canopy_title", "event_name", "eventName", "event_title", "eventTitle",
                                     "album_name", "albumName", "gallery_name", "galleryName", "tag_name", "tagName"});
        if (candidate.allowGeneric)
            add(nameCandidates, object, {"display_name", "displayName", "name", "title", "alias"});
        JsonCandidates idCandidates;
        add(idCandidates, object, {"tree_id", "treeId", "treeID", "canopy_id", "canopyId", "canopyID", "event_id", "eventId",
                                   "album_id", "albumId", "tag_id", "tagId", "tree_ids", "treeIds", "tag_ids", "tagIds"});
        // The plain "id" is added last, so a specific identifier in the same object is preferred.
        if (candidate.allowGeneric)
            add(idCandidates, object, {"id"});
        NameAndID entry{candidate.priority, S::firstString(nameCandidates), S::firstIdentifier(idCandidates)};
        if (entry.name || entry.id)
            named.append(entry);
    }
    // The sort must be stable: at equal priority the order of insertion decides, which is item,
    // primary, explicit members, then nested objects by relevance.
    std::stable_sort(named.begin(), named.end(),
                     [](const NameAndID &a, const NameAndID &b) { return a.priority > b.priority; });
    // Name and ID are filled separately and may come from different objects. With a canopy member
    // holding only a name (175) and a tree_id on the item (150), the name comes from the first and
    // the ID from the second.
    for (const NameAndID &entry : std::as_const(named)) {
        if (!out.treeEventName && entry.name)
            out.treeEventName = entry.name;
        if (!out.treeEventID && entry.id)
            out.treeEventID = entry.id;
    }

    // Order of preference for the cover only: tree stands before canopy here, while the ranks
    // above put canopy first. Absent members stay in the list as empty entries and are passed
    // over.
    QList<std::optional<QJsonObject>> covers{tree, canopy, event, album, gallery, tag};
    for (const QJsonObject &object : std::as_const(nested))
        covers.append(object);
    out.treeEventCoverURL = S::eventCoverURL(item, covers);
    return out;
}

// Describes structure for the log with key names and array sizes but no values. An object with an
// empty "data" array inside "result" gives "object{keys=result; result=object{keys=data;
// data=array[count=0,first=empty]}}".
QString describe(const QJsonValue &value, int depth)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QString keys = object.keys().mid(0, 12).join(QLatin1Char(','));
        // At the second level an object shows only its keys, which keeps the line short; at most
        // 12 keys are listed at any level.
        if (depth >= 2)
            return QStringLiteral("object{") + keys + QLatin1Char('}');
        QStringList parts;
        for (const char *key : {"result", "data", "items", "creations", "results"}) {
            const auto it = object.constFind(QLatin1String(key));
            if (it != object.constEnd())
                parts.append(QLatin1String(key) + QLatin1Char('=') + describe(*it, depth + 1));
        }
        if (parts.isEmpty())
            return QStringLiteral("object{keys=") + keys + QLatin1Char('}');
        return QStringLiteral("object{keys=") + keys + QStringLiteral("; ") + parts.join(QStringLiteral("; ")) + QLatin1Char('}');
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        const QString first = array.isEmpty() ? QStringLiteral("empty") : describe(array.first(), depth + 1);
        return QStringLiteral("array[count=") + QString::number(array.size()) + QStringLiteral(",first=") + first
               + QLatin1Char(']');
    }
    if (value.isString())
        return QStringLiteral("string");
    if (value.isDouble() || value.isBool())
        return QStringLiteral("number/bool");
    return QStringLiteral("null");
}

} // namespace

// Returns the trimmed text, so identifiers taken through it carry no surrounding blanks.
// firstString differs: it skips blank texts but returns the others untrimmed.
std::optional<QString> nilIfBlank(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = json::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A substring test on the lower-cased key, so "treeEvent" and "Event-Cover" both match. The word
// list steers two things at once: nested metadata is searched under these keys, and walk does not
// look for photos there. Adding a word changes both.
bool LumoraHiResDiscoveryService::isEventKey(const QString &key)
{
    const QString normalised = QString(key).replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
    for (const char *word : {"tree", "tag", "event", "album", "gallery", "canopy", "destination"}) {
        if (normalised.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Numbers are not turned into text here; a numeric value is passed over and the next candidate is
// tried. firstIdentifier is the one that accepts numbers.
std::optional<QString> LumoraHiResDiscoveryService::firstString(const JsonCandidates &candidates)
{
    for (const JsonCandidate &candidate : candidates) {
        if (candidate && candidate->isString() && !json::isBlank(candidate->toString()))
            return candidate->toString();
    }
    return std::nullopt;
}

// Accepts booleans, numbers and digit strings; whatever cannot be converted lets the next
// candidate have its turn. Zero and negative values count as found.
std::optional<qint64> LumoraHiResDiscoveryService::firstInt(const JsonCandidates &candidates)
{
    for (const JsonCandidate &candidate : candidates) {
        if (!candidate)
            continue;
        if (candidate->isBool())
            return candidate->toBool() ? 1 : 0;
        if (candidate->isDouble()) {
            // Going through the variant keeps a number stored as an integer exact, where a double
            // would round large values beyond 2^53.
            const QVariant variant = candidate->toVariant();
            if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
                return variant.toLongLong();
            // Fractions are cut towards zero, so 12.9 gives 12 and -12.9 gives -12. The bound lies
            // just under 2^63, about 9.22e18, because casting a double outside the range of qint64
            // is undefined.
            const double d = std::trunc(candidate->toDouble());
            if (std::isfinite(d) && std::fabs(d) < 9.2e18)
                return qint64(d);
            continue;
        }
        if (candidate->isString()) {
            const QString text = candidate->toString();
            if (!signedDigits().match(text).hasMatch())
                continue;
            bool ok = false;
            // A digit string too long for 64 bits fails the conversion and is skipped, not
            // clamped.
            const qint64 value = text.toLongLong(&ok);
            if (ok)
                return value;
        }
    }
    return std::nullopt;
}

// The first matching tier decides and nothing is added up: an object with both a tag_id and an
// event_id gets 120. The value 20 for the rest keeps them as candidates of last resort.
int LumoraHiResDiscoveryService::eventMetadataPriority(const QJsonObject &object)
{
    if (hasAny(object, {"tree_id", "treeId", "treeID", "canopy_id", "canopyId"})
        || hasStringUnder(object, {"tree_name", "treeName", "tree_title", "treeTitle", "canopy_name", "canopyName"}))
        return 150;
    if (hasAny(object, {"event_id", "eventId", "event_name", "eventName", "event_title", "eventTitle"}))
        return 120;
    if (hasAny(object, {"album_id", "albumId", "album_name", "albumName", "gallery_name", "galleryName"}))
        return 90;
    if (hasAny(object, {"tag_id", "tagId", "tag_name", "tagName"}))
        return 60;
    return 20;
}

std::optional<QString> LumoraHiResDiscoveryService::eventCoverURL(const QJsonObject &root,
                                                                  const QList<std::optional<QJsonObject>> &nestedObjects)
{
    // Only the first non-blank text of a list is tested, so a root whose first cover text is no
    // address gives nothing from the root at all.
    if (auto address = addressUnder(root, {"tree_photo_url", "treePhotoUrl", "profile_photo_url", "profilePhotoUrl",
                                           "tree_profile_url", "treeProfileUrl", "cover_image_url", "coverImageUrl",
                                           "event_photo_url", "eventPhotoUrl", "event_cover_url", "eventCoverUrl"}))
        return address;
    // Each object is searched completely, its direct keys and then its containers, before the next
    // one is tried, so the order of the list outweighs the kind of key. Generic keys such as "url"
    // are allowed here but not on the root, where they would give the photo's own address.
    for (const std::optional<QJsonObject> &object : nestedObjects) {
        if (!object)
            continue;
        if (auto address = addressUnder(*object, {"tree_photo_url", "treePhotoUrl", "profile_photo_url", "profilePhotoUrl",
                                                  "profile_photo", "profilePhoto", "coverUrl", "cover_url", "cover",
                                                  "photo_url", "photoUrl", "avatar_url", "avatarUrl", "avatar", "photo",
                                                  "picture_url", "pictureUrl", "picture", "image_url", "imageUrl",
                                                  "thumbnail_url", "thumbnailUrl", "preview_url", "previewUrl",
                                                  "profile_image_url", "profileImageUrl", "thumbnail", "url"}))
            return address;
        // Some keys, such as "cover" and "photo", appear in both lists: as text they are read
        // directly above, as an object they are opened here.
        for (const char *container : {"cover_image", "preview_content", "cover", "image", "preview", "avatar", "profile",
                                      "profile_photo", "photo", "picture"}) {
            const std::optional<QJsonObject> inner = objectMember(*object, container);
            if (!inner)
                continue;
            if (auto address = addressUnder(*inner, {"url", "content", "image_url", "imageUrl", "thumbnail_url", "thumbnailUrl"}))
                return address;
        }
    }
    return std::nullopt;
}

// Reduces a value of any shape to one identifier text by searching depth first. An array holding
// null and an object with id " a7 " gives "a7": the null is passed over, the object is entered,
// and the text is trimmed.
std::optional<QString> LumoraHiResDiscoveryService::firstIdentifier(const JsonCandidates &candidates, int depth)
{
    if (depth > maximumWalkDepth)
        return std::nullopt;
    for (const JsonCandidate &candidate : candidates) {
        if (!candidate)
            continue;
        std::optional<QString> found;
        if (candidate->isString()) {
            found = nilIfBlank(candidate->toString());
        } else if (candidate->isDouble() || candidate->isBool()) {
            found = nilIfBlank(json::numberText(*candidate));
        } else if (candidate->isArray()) {
            JsonCandidates elements;
            for (const QJsonValue &element : candidate->toArray())
                elements.append(element);
            // An empty or unusable array or object gives none, and the search goes on with the
            // next candidate. The raised depth ends the recursion on deep nesting.
            found = firstIdentifier(elements, depth + 1);
        } else if (candidate->isObject()) {
            JsonCandidates members;
            add(members, candidate->toObject(),
                {"tree_id", "treeId", "canopy_id", "canopyId", "event_id", "eventId", "tag_id", "tagId", "id"});
            found = firstIdentifier(members, depth + 1);
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

// Starts from the members, so the object passed in is not itself among the results. The collected
// objects are reduced to one per signature, the first found being kept, and then sorted with the
// most relevant first.
QList<QJsonObject> LumoraHiResDiscoveryService::nestedEventMetadataObjects(const QJsonObject &object)
{
    QList<QJsonObject> collected;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (isEventKey(it.key()))
            visitEventMetadata(it.value(), true, 1, collected);
        else if (it.value().isObject() || it.value().isArray())
            visitEventMetadata(it.value(), false, 1, collected);
    }
    QList<QJsonObject> kept;
    QSet<QString> seen;
    for (const QJsonObject &candidate : std::as_const(collected)) {
        if (!seen.contains(signature(candidate))) {
            seen.insert(signature(candidate));
            kept.append(candidate);
        }
    }
    // Scores and texts are computed once per object, as the comparison would otherwise rebuild
    // them many times. Sorting indices leaves kept and keys aligned.
    QList<std::pair<int, QString>> keys;
    keys.reserve(kept.size());
    for (const QJsonObject &candidate : std::as_const(kept))
        keys.append({relevanceScore(candidate), canonicalText(candidate)});
    QList<int> order(kept.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        if (keys[a].first != keys[b].first)
            return keys[a].first > keys[b].first;
        return keys[a].second < keys[b].second;
    });
    QList<QJsonObject> sorted;
    sorted.reserve(kept.size());
    for (int index : std::as_const(order))
        sorted.append(kept[index]);
    return sorted;
}

// Adds the photos found at any level, an object first and then its members. A wrapper whose
// "content" holds the id therefore yields two items with the same content ID, one from the wrapper
// and one from the content object if that is recognised by itself.
void LumoraHiResDiscoveryService::walk(const QJsonValue &value, Items &into, int depth)
{
    if (depth > maximumWalkDepth)
        return;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            walk(element, into, depth + 1);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (auto item = recognise(object))
        into.append(std::move(*item));
    // The object's own item comes before those inside it, so a sub-object that repeats the
    // content ID wins the de-duplication.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Event-like members are left out because a tree or album with an "id" and a "name" would
        // satisfy recognise and appear as a photo.
        if (!isEventKey(it.key()))
            walk(it.value(), into, depth + 1);
    }
}

// Keeps the place of the first occurrence but the values of the last: A1, B, A2 becomes A2, B. The
// later item replaces the earlier one whole; fields are not merged. Stored positions stay valid
// because nothing is removed from the list.
LumoraHiResDiscoveryService::Items LumoraHiResDiscoveryService::deduplicated(const Items &items)
{
    Items out;
    QHash<QString, qsizetype> index;
    for (const HiResDiscoveryItem &item : items) {
        const auto it = index.constFind(item.contentID);
        if (it != index.constEnd()) {
            out[*it] = item;
        } else {
            index.insert(item.contentID, out.size());
            out.append(item);
        }
    }
    return out;
}

LumoraHiResDiscoveryService::Items LumoraHiResDiscoveryService::itemsInReply(const QJsonValue &reply)
{
    Items items;
    walk(reply, items);
    return deduplicated(items);
}

QString LumoraHiResDiscoveryService::jsonShape(const QByteArray &body)
{
    const auto parsed = json::parse(body);
    if (!parsed)
        return QStringLiteral("non-JSON, bytes=") + QString::number(body.size());
    return describe(*parsed, 0);
}

// The arguments are taken by value because the coroutine suspends during the request and needs its
// own copies afterwards. An empty list is a success, not an error.
QCoro::Task<Result<LumoraHiResDiscoveryService::Items, HiResUploadError>>
LumoraHiResDiscoveryService::discoverPage(int page, QString accessToken, CancellationToken cancel) const
{
    HttpRequest request;
    request.url = APIConfig::creationsResendListURL(page, pageSize);
    request.timeout = std::chrono::seconds(20);
    request.cancel = cancel;
    request.header("Accept", "application/json, text/plain, */*");
    request.header("Authorization", "Bearer " + accessToken.toUtf8());
    // Logged before sending, since the request is moved into the call below and must not be read
    // after it.
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] GET ") + request.url.toString());
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    // Tested before the status, because without a reply there is no HTTP status to judge. The
    // error keeps the failure kind, which is how isCancellation recognises a cancelled request.
    if (response.isTransportFailure())
        co_return Err{HiResUploadError::transport(response)};
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] Discovery HTTP ") + QString::number(response.status)
                                + QStringLiteral(", bytes=") + QString::number(response.body.size())
                                + QStringLiteral(", page=") + QString::number(page));
    if (!response.isSuccess())
        co_return Err{HiResUploadError::http(response.status, LumoraHiResTransport::safeMessage(response.body))};
    Items items;
    // A successful reply that is not JSON leaves the list empty and is reported only through the
    // shape line in the log.
    if (const auto parsed = json::parse(response.body))
        items = itemsInReply(*parsed);
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] Discovery page ") + QString::number(page) + QStringLiteral(": ")
                                + QString::number(items.size()) + QStringLiteral(" item(s)"));
    if (items.isEmpty())
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Discovery empty/unsupported response shape: ")
                                    + jsonShape(response.body));
    co_return items;
}

// Pages are fetched one after another, starting at 1. An error on any page ends the discovery with
// that error, and the items of earlier pages are dropped.
QCoro::Task<Result<LumoraHiResDiscoveryService::Items, HiResUploadError>>
LumoraHiResDiscoveryService::discover(QString accessToken, CancellationToken cancel) const
{
    Items all;
    for (int page = 1; page <= maximumPages; ++page) {
        auto result = co_await discoverPage(page, accessToken, cancel);
        if (!result)
            co_return Err{result.error()};
        const qsizetype count = result->size();
        all += *result;
        // Fewer items than pageSize, none included, mark the last page; maximumPages ends the loop
        // when the pages stay full.
        if (count < pageSize)
            break;
    }
    // Each page was reduced by itself, so a content ID on two pages is still there twice; the item
    // of the later page wins.
    co_return deduplicated(all);
}

} // namespace trovara
