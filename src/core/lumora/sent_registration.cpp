/*
 * Turns a registration whose outcome may be unknown, and the list snapshot inside it, into JSON
 * and back. The core fields are strict: if one cannot be read, no record is returned. The snapshot
 * and the clock pair are lenient and drop out alone, so damage to them still leaves the
 * registration known. Each key must be spelled the same in writer and reader.
 */
#include "core/lumora/sent_registration.h"

#include "core/common/json_util.h"

namespace trovara {

QJsonObject ListedBefore::toJson() const
{
    return json::ObjectWriter()
        .setOptional(QStringLiteral("at"), at)
        .set(QStringLiteral("sameTitle"), sameTitle)
        .set(QStringLiteral("whole"), whole)
        .object();
}

std::optional<ListedBefore> ListedBefore::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    ListedBefore out;
    out.at = r.optDate(QStringLiteral("at"));
    out.sameTitle = r.stringList(QStringLiteral("sameTitle"));
    out.whole = r.boolean(QStringLiteral("whole"));
    // The reader is asked once, after all three reads, so one bad field discards the whole
    // snapshot.
    if (!r.ok())
        return std::nullopt;
    return out;
}

QJsonObject SentRegistration::toJson() const
{
    json::ObjectWriter writer;
    writer.set(QStringLiteral("mediaKind"), rawValue(mediaKind))
        .set(QStringLiteral("title"), title)
        .set(QStringLiteral("size"), size)
        .set(QStringLiteral("uploadKey"), uploadKey)
        .set(QStringLiteral("sentAt"), sentAt);
    if (listedBefore)
        writer.set(QStringLiteral("listedBefore"), listedBefore->toJson());
    // Written as a pair, because fromJson accepts neither without the other.
    if (lumoraTime) {
        writer.set(QStringLiteral("lumoraTime"), *lumoraTime);
        writer.set(QStringLiteral("sinceLumoraTimeMs"), sinceLumoraTimeMs);
    }
    return writer.object();
}

std::optional<SentRegistration> SentRegistration::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    SentRegistration out;
    const auto kind = fromRawValue<QJMediaKind>(r.string(QStringLiteral("mediaKind")));
    out.title = r.string(QStringLiteral("title"));
    out.size = r.integer(QStringLiteral("size"));
    out.uploadKey = r.string(QStringLiteral("uploadKey"));
    out.sentAt = r.date(QStringLiteral("sentAt"));
    // Damaged, it is as if the list had not been read: the registration's creation then cannot
    // be told apart, rather than be told apart wrongly.
    if (const QJsonValue listed = object.value(QStringLiteral("listedBefore")); listed.isObject())
        out.listedBefore = ListedBefore::fromJson(listed.toObject());
    // Likewise Lumora's time: without it the creation is not told apart by time at all.
    json::ObjectReader clock(object);
    // Read through a second reader, so that a failure here does not reach r and refuse the whole
    // registration.
    const auto lumoraTime = clock.optDate(QStringLiteral("lumoraTime"));
    const auto since = clock.optInteger(QStringLiteral("sinceLumoraTimeMs"));
    // A delay of 0 is valid, while -1 drops both values and leaves the default 0 with no time.
    if (clock.ok() && lumoraTime && lumoraTime->isValid() && since && *since >= 0) {
        out.lumoraTime = lumoraTime;
        out.sinceLumoraTimeMs = *since;
    }
    if (!r.ok() || !kind)
        return std::nullopt;
    out.mediaKind = *kind;
    return out;
}

} // namespace trovara
