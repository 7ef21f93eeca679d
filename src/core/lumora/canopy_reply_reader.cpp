/*
 * Turns loosely structured search replies into Canopy records and finds the total count in them.
 * canopies() locates the entry array, passes each object to makeTree() and drops duplicates;
 * makeTree() requires an id and a name and fills the rest from whatever fields it recognises.
 * Nearly all lookups go through firstString() with the key lists below, whose order is the order
 * of preference. Dates are shown in a given time zone, or the system's where none is passed.
 */
#include "core/lumora/canopy_reply_reader.h"

#include "core/common/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace trovara {

namespace {

QStringList keys(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out.append(QString::fromLatin1(name));
    return out;
}

// The order matters, as the first key with a usable value wins: an entry with "tag_id": "12" and
// "id": 7 gets the id "12".
const QStringList kIdKeys = keys({"tag_id", "tagId", "tagID", "canopy_id", "canopyId", "tree_id", "treeId", "id"});
const QStringList kNameKeys = keys({"name", "alias", "title", "tree_name", "treeName", "event_name", "eventName", "canopy"});
const QStringList kCreatorObjectKeys = keys({"username", "name", "full_name"});
const QStringList kCreatorEntryKeys = keys({"owner_name", "creator_name", "username"});
const QStringList kNestedLocationNameKeys = keys({"name", "title", "display_name", "displayName", "address"});
const QStringList kLocationNameKeys = keys({"name", "title", "display_name", "displayName", "address", "city"});
const QStringList kStartDateKeys = keys({"event_start_date", "eventStartDate", "event_date", "eventDate", "start_date",
                                         "startDate", "start_at", "startAt", "starts_at", "startsAt", "start_datetime",
                                         "startDateTime", "event_start", "eventStart", "date_start", "dateStart"});
const QStringList kStartDateHolders = keys({"event", "event_info", "eventInfo", "details", "metadata", "meta", "tree"});
const QStringList kCoverKeys = keys({"tree_photo_url", "treePhotoUrl", "profile_photo_url", "profilePhotoUrl",
                                     "profile_photo", "profilePhoto", "coverUrl", "cover_url", "cover", "photo_url",
                                     "photoUrl", "avatar_url", "avatarUrl", "avatar", "photo", "picture_url",
                                     "pictureUrl", "picture", "image_url", "imageUrl", "thumbnail_url", "thumbnailUrl",
                                     "preview_url", "previewUrl", "profile_image_url", "profileImageUrl", "thumbnail",
                                     "url"});
// "cover" is also in kCoverKeys. firstString() passes over objects, so a text cover is found
// through that list and an object is opened through this one.
const QStringList kCoverHolders = keys({"cover_image", "preview_content", "cover", "image", "preview"});
const QStringList kNestedCoverKeys = keys({"url", "content", "image_url", "thumbnail_url"});
const QStringList kPageKeys = keys({"canopyURL", "canopy_url", "tree_url", "treeUrl", "event_url", "eventUrl", "link",
                                    "href", "url"});
const QStringList kTotalKeys = keys({"total", "total_count", "totalCount", "count"});
const QStringList kTotalHolders = keys({"meta", "pagination", "page_info", "pageInfo", "result", "data"});

bool isWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

std::optional<QString> webAddress(const std::optional<QString> &candidate)
{
    if (candidate && isWebAddress(*candidate))
        return candidate;
    return std::nullopt;
}

// An object, or a string holding the JSON text of one.
std::optional<QJsonObject> objectOrJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const auto parsed = json::parse(value.toString().toUtf8());
        if (parsed && parsed->isObject())
            return parsed->toObject();
    }
    return std::nullopt;
}

// A "location" object nested inside the location is asked first, and the outer object serves as
// the fallback. "city" is accepted only on the outer level.
std::optional<QString> displayLocationName(const std::optional<QJsonObject> &location)
{
    if (!location)
        return std::nullopt;
    const QJsonValue nested = location->value(QStringLiteral("location"));
    if (nested.isObject()) {
        if (auto name = CanopyReplyReader::firstString(nested.toObject(), kNestedLocationNameKeys))
            return name;
    }
    return CanopyReplyReader::firstString(*location, kLocationNameKeys);
}

// Looks at the entry itself before the objects it holds. A holder may also be JSON text; ordinary
// text such as an event title does not parse to an object and is skipped.
std::optional<QString> eventStartDate(const QJsonObject &entry)
{
    if (auto date = CanopyReplyReader::firstString(entry, kStartDateKeys))
        return date;
    for (const QString &holder : kStartDateHolders) {
        if (const auto object = objectOrJsonText(entry.value(holder))) {
            if (auto date = CanopyReplyReader::firstString(*object, kStartDateKeys))
                return date;
        }
    }
    return std::nullopt;
}

// Collects the subtitle in order of importance: location name, date, then pieces of the bio. A bio
// line already present is not repeated, so the name "Jakarta" without a date and the bio
// "Jakarta\nGate 3" give "Jakarta" and "Gate 3".
QStringList buildLines(const std::optional<QJsonObject> &location, const std::optional<QString> &locationName,
                       const std::optional<QString> &startDate, const QTimeZone &zone)
{
    QStringList lines;
    if (locationName && !locationName->isEmpty())
        lines.append(*locationName);
    if (startDate && !startDate->isEmpty())
        lines.append(CanopyReplyReader::formatEventDate(*startDate, zone));
    if (location) {
        const QJsonValue bio = location->value(QStringLiteral("bio"));
        if (bio.isString()) {
            const QStringList pieces = bio.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &piece : pieces) {
                if (!piece.trimmed().isEmpty() && !lines.contains(piece))
                    lines.append(piece);
            }
        }
    }
    // At most two lines are kept, so the bio shows only where the name or the date is missing.
    return lines.mid(0, 2);
}

std::optional<QString> creatorName(const QJsonObject &entry)
{
    const QJsonValue creator = entry.value(QStringLiteral("creator"));
    // Once "creator" is an object its answer is final, even when it holds no name; the entry's own
    // keys serve the replies without such an object.
    if (creator.isObject())
        return CanopyReplyReader::firstString(creator.toObject(), kCreatorObjectKeys);
    return CanopyReplyReader::firstString(entry, kCreatorEntryKeys);
}

std::optional<QString> coverURL(const QJsonObject &entry)
{
    if (auto cover = webAddress(CanopyReplyReader::firstString(entry, kCoverKeys)))
        return cover;
    for (const QString &holder : kCoverHolders) {
        const QJsonValue value = entry.value(holder);
        if (!value.isObject())
            continue;
        if (auto cover = webAddress(CanopyReplyReader::firstString(value.toObject(), kNestedCoverKeys)))
            return cover;
    }
    const QJsonValue contents = entry.value(QStringLiteral("contents"));
    if (!contents.isArray())
        return std::nullopt;
    const QJsonArray items = contents.toArray();
    // One item that is not an object rules out the whole array. An empty array passes this test
    // and ends in the final return.
    if (!std::all_of(items.begin(), items.end(), [](const QJsonValue &item) { return item.isObject(); }))
        return std::nullopt;
    for (const QJsonValue &item : items) {
        if (auto cover = webAddress(CanopyReplyReader::firstString(item.toObject(), kCoverKeys)))
            return cover;
    }
    return std::nullopt;
}

// "yyyy-MM-ddTHH:mm:ss" with an optional fraction and a zone of "Z" or "+hh:mm".
std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    // The empty group stands in for the fraction, which keeps the zone in group 8 for both
    // patterns.
    static const QRegularExpression plain(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})()(Z|[+-]\\d{2}:?\\d{2})$"));
    static const QRegularExpression fractional(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:?\\d{2})$"));
    const QRegularExpressionMatch m = (withFraction ? fractional : plain).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The digits are read as a decimal fraction, whatever their number: "25" gives 0.25 and so 250
    // ms. Rounding can reach a full 1000, as with "9996", which is why the value is added to the
    // finished time below and not passed to QTime, whose milliseconds end at 999.
    const int msecs = withFraction ? int(std::lround(QStringLiteral("0.%1").arg(m.captured(7)).toDouble() * 1000)) : 0;
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        // With the colon removed both spellings have the same layout: "+07:00" becomes "+0700" and
        // gives 25200 seconds, "-0330" gives -12600.
        offset = (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).addMSecs(msecs);
}

// The id_ID medium date, "1 Mar 2025".
QString mediumDate(const QDateTime &time, const QTimeZone &zone)
{
    // Built at the first call and reused, so the locale is not queried for each date.
    static const QStringList months = [] {
        const QLocale indonesian(QStringLiteral("id_ID"));
        QStringList names;
        for (int m = 1; m <= 12; ++m)
            names.append(indonesian.monthName(m, QLocale::ShortFormat));
        return names;
    }();
    // The day depends on the zone: 20:00 UTC on 1 March is already 2 March at +07:00. An invalid
    // zone falls back to local time.
    const QDate date = (zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime()).date();
    return QString::number(date.day()) + QLatin1Char(' ') + months.at(date.month() - 1) + QLatin1Char(' ')
           + QString::number(date.year());
}

} // namespace

// Returns the first usable value as text. Missing keys, empty strings, nulls, arrays and objects
// are passed over, while numbers and booleans are converted, so an id sent as a number works like
// one sent as text.
std::optional<QString> CanopyReplyReader::firstString(const QJsonObject &object, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            continue;
        if (it->isString()) {
            if (!it->toString().isEmpty())
                return it->toString();
        } else if (it->isDouble() || it->isBool()) {
            return json::numberText(*it);
        }
    }
    return std::nullopt;
}

QString CanopyReplyReader::formatEventDate(const QString &text)
{
    return formatEventDate(text, QTimeZone::systemTimeZone());
}

QString CanopyReplyReader::formatEventDate(const QString &text, const QTimeZone &zone)
{
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace()) {
        bool ok = false;
        // The lower bound keeps compact numbers from passing as timestamps: "1740787200" becomes 1
        // March 2025 in UTC, while "20250301" is too small and stays as it is.
        const double seconds = text.toDouble(&ok);
        // Up to the end of year 9999: anything larger is no date (and overflows milliseconds).
        if (ok && std::isfinite(seconds) && seconds > 1e9 && seconds < 253402300800.0)
            return mediumDate(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc()), zone);
    }
    // Each pattern accepts just one form, so both are tried, first without and then with a
    // fraction.
    for (const bool withFraction : {false, true}) {
        if (const auto time = parseInternetDateTime(text, withFraction))
            return mediumDate(*time, zone);
    }
    // Text in no known form, such as a bare "2025-03-01", is shown unchanged, so a date is never
    // lost for lack of a parser.
    return text;
}

std::optional<Canopy> CanopyReplyReader::makeTree(const QJsonObject &entry)
{
    return makeTree(entry, QTimeZone::systemTimeZone());
}

std::optional<Canopy> CanopyReplyReader::makeTree(const QJsonObject &entry, const QTimeZone &zone)
{
    // Trimming comes before the test, so an id of nothing but blanks drops the entry just as a
    // missing one does. The name is treated likewise.
    const QString id = firstString(entry, kIdKeys).value_or(QString()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const QString name = firstString(entry, kNameKeys).value_or(QString()).trimmed();
    if (name.isEmpty())
        return std::nullopt;

    Canopy canopy;
    canopy.id = id;
    canopy.name = name;
    const auto location = objectOrJsonText(entry.value(QStringLiteral("location")));
    // Written out again from the parsed object, so the field holds compact JSON whether the
    // location arrived as an object or as text.
    if (location)
        canopy.locationJSON = QString::fromUtf8(QJsonDocument(*location).toJson(QJsonDocument::Compact));
    canopy.locationName = displayLocationName(location);
    canopy.eventStartDate = eventStartDate(entry);
    canopy.lines = buildLines(location, canopy.locationName, canopy.eventStartDate, zone);
    canopy.creator = creatorName(entry);
    canopy.coverURL = coverURL(entry);
    canopy.canopyURL = webAddress(firstString(entry, kPageKeys));
    canopy.source = QStringLiteral("canopy_search");
    canopy.fromSearch = true;
    return canopy;
}

// Returns an empty list for a reply without a recognised array, so callers cannot tell that case
// from a search without hits. Entries that are no objects, or lack an id or name, are skipped
// without failing the rest.
QList<Canopy> CanopyReplyReader::canopies(const QJsonValue &reply)
{
    if (!reply.isObject())
        return {};
    const QJsonObject top = reply.toObject();
    // Gives an undefined value when the outer key does not hold an object; the array search below
    // then passes over it.
    const auto inner = [&](const char *outer, const char *key) {
        const QJsonValue value = top.value(QLatin1String(outer));
        return value.isObject() ? value.toObject().value(QLatin1String(key)) : QJsonValue(QJsonValue::Undefined);
    };
    const QJsonValue candidates[] = {top.value(QStringLiteral("result")), inner("result", "result"), inner("result", "data"),
                                     top.value(QStringLiteral("data")), inner("data", "result"), inner("data", "data")};
    // The first array in candidate order is taken even if it is empty, and the later places are
    // not looked at.
    const QJsonValue *list = std::find_if(std::begin(candidates), std::end(candidates),
                                          [](const QJsonValue &v) { return v.isArray(); });
    if (list == std::end(candidates))
        return {};

    const QJsonArray entries = list->toArray();
    QList<Canopy> out;
    out.reserve(entries.size());
    QSet<QString> seen;
    seen.reserve(entries.size());
    // Looked up once, so all entries of a reply are formatted in the same zone.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            continue;
        auto canopy = makeTree(entry.toObject(), zone);
        if (!canopy)
            continue;
        // Id and name form the key together: the same id under two names is kept twice, while of
        // exact repeats the first one stays.
        const QString key = canopy->id + QLatin1Char('|') + canopy->name;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(std::move(*canopy));
    }
    return out;
}

// Searches the total keys of an object before descending into its holders, depth first. The depth
// limit bounds the recursion on deeply nested replies.
std::optional<qint64> CanopyReplyReader::total(const QJsonValue &reply, int depth)
{
    if (depth > 5 || !reply.isObject())
        return std::nullopt;
    const QJsonObject object = reply.toObject();
    static const QRegularExpression integerText(QStringLiteral("^[+-]?[0-9]+$"));
    for (const QString &key : kTotalKeys) {
        const QJsonValue value = object.value(key);
        if (value.isDouble()) {
            // A number that yields no integer does not end the search; the next key is tried.
            if (const auto number = json::truncatedInteger(value))
                return number;
        } else if (value.isString() && integerText.match(value.toString()).hasMatch()) {
            bool ok = false;
            // Digits too many for 64 bits make the conversion fail, and the search moves on to the
            // next key.
            const qint64 number = value.toString().toLongLong(&ok);
            if (ok)
                return number;
        }
    }
    for (const QString &key : kTotalHolders) {
        if (!object.contains(key))
            continue;
        if (auto found = total(object.value(key), depth + 1))
            return found;
    }
    return std::nullopt;
}

} // namespace trovara
