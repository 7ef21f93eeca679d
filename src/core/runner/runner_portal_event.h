#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// One of the photographer's published events on the runner portal, as the sync's catalogue holds it.
struct RunnerPortalEvent
{
    QString slug;
    QString name;
    std::optional<QString> eventDate;
    std::optional<qint64> pricePerPhoto;
    std::optional<bool> faceSearchEnabled;

    bool operator==(const RunnerPortalEvent &) const = default;

    // Field by field, tolerant of the forms the portal has sent over time (numbers as text, flags
    // as numbers or words). Keys may be snake or camel case. None when slug or name is missing.
    static std::optional<RunnerPortalEvent> fromJson(const QJsonObject &object);

    // Ordered by name (locale-aware, case-insensitive), then by slug; stable.
    static void sortForCatalogue(QList<RunnerPortalEvent> &events);
};

// The event list reply: `events` (missing or null is an empty list). Every event must read;
// one malformed event makes the whole reply unreadable. The scope members are not used.
struct RunnerPortalAdminEventsEnvelope
{
    QList<RunnerPortalEvent> events;

    static std::optional<RunnerPortalAdminEventsEnvelope> fromReply(const QByteArray &body);
};

} // namespace trovara
