/*
 * Writes an event page to JSON and reads it back under the same key names, so a field added to the
 * record has to be added to both directions. Reading gives either a complete record or nothing.
 */
#include "core/lumora/canopy.h"

#include "core/common/json_util.h"

namespace trovara {

QJsonObject Canopy::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("lines"), lines)
        .setOptional(QStringLiteral("creator"), creator)
        .setOptional(QStringLiteral("coverURL"), coverURL)
        .setOptional(QStringLiteral("canopyURL"), canopyURL)
        .setOptional(QStringLiteral("eventStartDate"), eventStartDate)
        .setOptional(QStringLiteral("locationName"), locationName)
        .setOptional(QStringLiteral("locationJSON"), locationJSON)
        .set(QStringLiteral("source"), source)
        .set(QStringLiteral("fromSearch"), fromSearch)
        .object();
}

std::optional<Canopy> Canopy::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    Canopy c;
    // The plain accessors are used for the fields that toJson() writes unconditionally, and the
    // opt ones for those it may leave out. Since source and fromSearch are assigned as well, their
    // defaults in the struct do not serve as fallbacks here.
    c.id = r.string(QStringLiteral("id"));
    c.name = r.string(QStringLiteral("name"));
    c.lines = r.stringList(QStringLiteral("lines"));
    c.creator = r.optString(QStringLiteral("creator"));
    c.coverURL = r.optString(QStringLiteral("coverURL"));
    c.canopyURL = r.optString(QStringLiteral("canopyURL"));
    c.eventStartDate = r.optString(QStringLiteral("eventStartDate"));
    c.locationName = r.optString(QStringLiteral("locationName"));
    c.locationJSON = r.optString(QStringLiteral("locationJSON"));
    c.source = r.string(QStringLiteral("source"));
    c.fromSearch = r.boolean(QStringLiteral("fromSearch"));
    if (!r.ok())
        return std::nullopt;
    return c;
}

} // namespace trovara
