/*
 * Gathers what Lumora's video calls need to know about the sender: the account behind an access
 * token, the identifying headers, and the signatures worth trying. The account comes from two
 * sources, a profile reply and the token's own payload, which are stored side by side and not
 * compared here. Missing or unreadable data leaves a field or header out instead of failing. The
 * headers share one stored setting, the unique ID, which is written when first found empty.
 */
#include "core/lumora/video_member_identity.h"

#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_settings.h"

#include <QJsonObject>
#include <QUuid>

namespace trovara {

QCoro::Task<LumoraUploadService::Outcome<VideoAuthIdentity>> VideoMemberIdentity::fetchVideoAuthIdentity(
    LumoraUploadService service, QString accessToken, CancellationToken cancel)
{
    const QUrl url = appendPath(service.baseURL(), APIConfig::profilePath);
    const auto reply = co_await service.request(url, "GET", std::nullopt, accessToken, {}, 60, cancel, LumoraReplyCaps::reply);
    if (!reply.ok())
        co_return Err{reply.error()};
    // An HTTP error status still counts as a reply here and yields an identity, possibly with the
    // token's subject alone.
    co_return identityFromProfile(reply->status, reply->body, accessToken);
}

VideoAuthIdentity VideoMemberIdentity::identityFromProfile(int status, const QByteArray &body, const QString &accessToken)
{
    VideoAuthIdentity identity;
    // Read before the status is looked at, so a refused profile request still reports whom the
    // token names.
    identity.tokenSubject = jwtSubject(accessToken);
    if (status < 200 || status > 299)
        return identity;
    const auto parsed = json::parse(body, true);
    QJsonObject profile;
    if (parsed && parsed->isObject()) {
        const QJsonObject top = parsed->toObject();
        // The profile may sit under "result", under "account" or at the top level, and the first
        // object found in that order wins. A body that is no JSON object leaves the profile empty.
        if (top.value(QStringLiteral("result")).isObject())
            profile = top.value(QStringLiteral("result")).toObject();
        else if (top.value(QStringLiteral("account")).isObject())
            profile = top.value(QStringLiteral("account")).toObject();
        else
            profile = top;
    }
    identity.memberID = LumoraUploadService::findStringValue(
        {QStringLiteral("id"), QStringLiteral("member_id"), QStringLiteral("memberId"), QStringLiteral("account_id"),
         QStringLiteral("accountId")},
        profile);
    identity.creatorID = LumoraUploadService::findStringValue({QStringLiteral("creator_id"), QStringLiteral("creatorId")}, profile);
    return identity;
}

std::optional<QString> VideoMemberIdentity::jwtSubject(const QString &token)
{
    // Empty parts are skipped, so "header.payload." without a signature still gives the two parts
    // needed.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // toLatin1() replaces characters it cannot represent, so a payload that does not survive the
    // round trip is rejected before decoding.
    if (QString::fromLatin1(payload) != parts.at(1))
        return std::nullopt;
    // A remainder of one character is never valid Base64.
    if (payload.size() % 4 == 1)
        return std::nullopt;
    // JWTs use the URL alphabet without padding. The two characters are mapped back and "=" is
    // added up to a multiple of four, so 6 characters get two and 7 get one.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto parsed = json::parse(*decoded);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return LumoraUploadService::findStringValue(
        {QStringLiteral("sub"), QStringLiteral("member_id"), QStringLiteral("memberId"), QStringLiteral("account_id"),
         QStringLiteral("accountId"), QStringLiteral("creator_id"), QStringLiteral("creatorId")},
        *parsed);
}

HeaderList VideoMemberIdentity::videoBrowserHeaders(const QString &locationJSON)
{
    QString uniqueID = LumoraSettings::videoUniqueID.value();
    // The new ID is stored at once so that later calls send the same one.
    if (uniqueID.isEmpty()) {
        uniqueID = json::uuidText(QUuid::createUuid());
        LumoraSettings::videoUniqueID.set(uniqueID);
    }
    HeaderList headers{{"x-unique-id", uniqueID.toUtf8()}};

    const auto parsed = json::parse(locationJSON.toUtf8());
    // An empty or unreadable location is no error; the request then goes out with the ID header
    // alone.
    if (!parsed || !parsed->isObject())
        return headers;
    const QJsonObject location = parsed->toObject();
    const auto coordinate = [&](const QString &key, const QByteArray &header) {
        const QJsonValue value = location.value(key);
        // Each coordinate is judged by itself: one given as a string, null or not at all is left
        // out while the other is still sent.
        if (value.isDouble() || value.isBool())
            headers.append({header, json::numberText(value).toUtf8()});
    };
    coordinate(QStringLiteral("latitude"), "x-location-lat");
    coordinate(QStringLiteral("longitude"), "x-location-long");
    return headers;
}

QStringList VideoMemberIdentity::signatureCandidates(const QString &zipMD5, const QString &preparedSignature)
{
    QStringList candidates;
    // The order decides which signature is tried first. Equal values give one candidate, and two
    // empty ones give an empty list, with which requestVideoLink posts nothing.
    for (const QString &candidate : {zipMD5, preparedSignature}) {
        if (!candidate.isEmpty() && !candidates.contains(candidate))
            candidates.append(candidate);
    }
    return candidates;
}

} // namespace trovara
