/*
 * Reads the portal's event list reply into typed events and orders them for display. fromReply
 * parses the body and hands each array item to fromJson, which leaves the three optional members
 * to small readers that accept several JSON forms. A reader that can't make sense of a value
 * returns none, and the event is still accepted; only the slug and name can make it fail.
 */
#include "core/runner/runner_portal_event.h"

#include "core/common/json_util.h"
#include "core/runner/runner_admin_records.h"

#include <QCollator>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace trovara {

namespace {

// Text is kept as it stands. A number must be whole and below 9.0e15 in size, a range in which a
// double still holds whole numbers exactly: 20250101 is taken, 1.5 gives none.
std::optional<QString> readDate(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double n = value.toDouble();
        if (std::trunc(n) == n && std::abs(n) < 9.0e15)
            return json::numberText(value);
    }
    return std::nullopt;
}

// Numbers are rounded, so 12500.5 becomes 12501. Text must be plain digits with an optional sign:
// "15000" is read, "15000.5" gives none.
std::optional<qint64> readPrice(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double rounded = std::round(value.toDouble()); // halves away from zero
        // 2^63 itself is out of range; the comparison is exact in double.
        if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
            return std::nullopt;
        return qint64(rounded);
    }
    if (value.isString()) {
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        // Digits alone don't prove that the value fits: text beyond the qint64 range passes the
        // pattern, and ok is then false.
        const qint64 n = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

// None means unknown and is kept apart from false, because refreshEvents drops face signatures
// only on a definite false. " Yes " reads as true, 0 as false, any other number as true, and an
// unlisted word as none.
std::optional<bool> readFlag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString word = value.toString().trimmed().toLower();
        static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                        QStringLiteral("enabled"), QStringLiteral("on")};
        static const QStringList no = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                       QStringLiteral("disabled"), QStringLiteral("off")};
        if (yes.contains(word))
            return true;
        if (no.contains(word))
            return false;
    }
    return std::nullopt;
}

} // namespace

std::optional<RunnerPortalEvent> RunnerPortalEvent::fromJson(const QJsonObject &raw)
{
    // Keys are converted first, so that event_date is found under eventDate in the lookups below.
    const QJsonObject object = RunnerAdminJson::convertKeysFromSnakeCase(raw).toObject();
    const QJsonValue slug = object.value(QStringLiteral("slug"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!slug.isString() || !name.isString())
        return std::nullopt;
    RunnerPortalEvent event;
    event.slug = slug.toString();
    event.name = name.toString();
    event.eventDate = readDate(object.value(QStringLiteral("eventDate")));
    event.pricePerPhoto = readPrice(object.value(QStringLiteral("pricePerPhoto")));
    event.faceSearchEnabled = readFlag(object.value(QStringLiteral("faceSearchEnabled")));
    return event;
}

void RunnerPortalEvent::sortForCatalogue(QList<RunnerPortalEvent> &events)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal, so the slug decides their order and the
    // list doesn't depend on the order of the reply.
    std::stable_sort(events.begin(), events.end(), [&](const RunnerPortalEvent &a, const RunnerPortalEvent &b) {
        const int byName = collator.compare(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        return a.slug < b.slug;
    });
}

std::optional<RunnerPortalAdminEventsEnvelope> RunnerPortalAdminEventsEnvelope::fromReply(const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = RunnerAdminJson::convertKeysFromSnakeCase(*parsed).toObject();
    RunnerPortalAdminEventsEnvelope envelope;
    const QJsonValue events = object.value(QStringLiteral("events"));
    // The envelope is still empty here, so a reply without events succeeds, unlike the malformed
    // forms that return none.
    if (events.isUndefined() || events.isNull())
        return envelope;
    if (!events.isArray())
        return std::nullopt;
    for (const QJsonValue &item : events.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        std::optional<RunnerPortalEvent> event = RunnerPortalEvent::fromJson(item.toObject());
        if (!event)
            return std::nullopt;
        envelope.events.append(std::move(*event));
    }
    return envelope;
}

} // namespace trovara
