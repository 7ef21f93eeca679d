/*
 * Maps the account, session and sign-in records to and from JSON, and tells when a session is due
 * for renewal. Reading is all or nothing: the fields are read through one ObjectReader per object,
 * which is asked at the end whether they were acceptable, and a refusal gives nullopt instead of a
 * half-filled record. A session nests its account's object, and its byte form is the same object
 * in compact JSON.
 */
#include "core/lumora/lumora_records.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"

#include <QJsonDocument>

namespace trovara {

using json::ObjectReader;
using json::ObjectWriter;

QJsonObject LumoraAccount::toJson() const
{
    return ObjectWriter()
        .set(QStringLiteral("id"), id)
        .setOptional(QStringLiteral("remoteID"), remoteID)
        .setOptional(QStringLiteral("creatorID"), creatorID)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("apiURL"), apiURL)
        .set(QStringLiteral("requiresMFA"), requiresMFA)
        .setOptional(QStringLiteral("currencyID"), currencyID)
        .setOptional(QStringLiteral("avatarURL"), avatarURL)
        .object();
}

std::optional<LumoraAccount> LumoraAccount::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    LumoraAccount a;
    a.id = r.uuid(QStringLiteral("id"));
    a.remoteID = r.optString(QStringLiteral("remoteID"));
    a.creatorID = r.optString(QStringLiteral("creatorID"));
    a.name = r.string(QStringLiteral("name"));
    a.email = r.string(QStringLiteral("email"));
    a.apiURL = r.string(QStringLiteral("apiURL"));
    a.requiresMFA = r.boolean(QStringLiteral("requiresMFA"));
    a.currencyID = r.optString(QStringLiteral("currencyID"));
    a.avatarURL = r.optString(QStringLiteral("avatarURL"));
    // Asked once after the last read, so it covers every field above.
    if (!r.ok())
        return std::nullopt;
    return a;
}

bool LumoraSession::isExpired() const
{
    // The moment of expiry itself already counts as expired.
    return now() >= expiresAt;
}

bool LumoraSession::shouldRefresh() const
{
    // With an expiry of 12:00:00 this is true from 11:55:00 on, while isExpired stays false until
    // 12:00:00. The five minutes between leave time to renew while the token still works.
    return now().addSecs(300) >= expiresAt;
}

QJsonObject LumoraSession::toJson() const
{
    return ObjectWriter()
        .set(QStringLiteral("account"), QJsonValue(account.toJson()))
        .set(QStringLiteral("accessToken"), accessToken)
        .setOptional(QStringLiteral("refreshToken"), refreshToken)
        .set(QStringLiteral("expiresAt"), expiresAt)
        .object();
}

QByteArray LumoraSession::encode() const
{
    return json::compact(toJson());
}

std::optional<LumoraSession> LumoraSession::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    const QJsonObject accountObject = r.object(QStringLiteral("account"));
    LumoraSession s;
    s.accessToken = r.string(QStringLiteral("accessToken"));
    s.refreshToken = r.optString(QStringLiteral("refreshToken"));
    s.expiresAt = r.date(QStringLiteral("expiresAt"));
    if (!r.ok())
        return std::nullopt;
    // The nested account has its own reader, so its failures don't show in the check above. A
    // session whose account can't be read is rejected whole.
    const auto account = LumoraAccount::fromJson(accountObject);
    if (!account)
        return std::nullopt;
    s.account = *account;
    return s;
}

std::optional<LumoraSession> LumoraSession::decode(const QByteArray &bytes)
{
    const auto value = json::parse(bytes);
    // Valid JSON with an array or a plain value at the top is refused like unreadable bytes.
    if (!value || !value->isObject())
        return std::nullopt;
    return fromJson(value->toObject());
}

// The display name falls back to the username when none is given; one that is given but empty is
// kept. The fallback reads the member, since the parameter has been moved from by then, and so
// relies on username being declared before displayName in the struct.
LoginResult::LoginResult(std::optional<AuthTokens> tokens_, bool requiresMFA_, QString username_, QString email_,
                         std::optional<QString> displayName_, std::optional<QString> accountID_,
                         std::optional<QString> creatorID_, std::optional<QString> currencyID_,
                         std::optional<QString> avatarURL_)
    : tokens(std::move(tokens_))
    , requiresMFA(requiresMFA_)
    , username(std::move(username_))
    , email(std::move(email_))
    , displayName(displayName_ ? *displayName_ : username)
    , accountID(std::move(accountID_))
    , creatorID(std::move(creatorID_))
    , currencyID(std::move(currencyID_))
    , avatarURL(std::move(avatarURL_))
{
}

QJsonObject LoginRequest::toJson() const
{
    // The optional members go through setOptional, apart from the two that every sign-in carries.
    return ObjectWriter()
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("password"), password)
        .setOptional(QStringLiteral("mfa_code"), mfaCode)
        .setOptional(QStringLiteral("mfa_method"), mfaMethod)
        .object();
}

QJsonObject RefreshRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("refresh_token"), refreshToken}};
}

std::optional<APIErrorResponse> APIErrorResponse::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    APIErrorResponse e;
    e.message = r.optString(QStringLiteral("message"));
    e.error = r.optString(QStringLiteral("error"));
    e.code = r.optString(QStringLiteral("code"));
    e.result = r.optString(QStringLiteral("result"));
    if (!r.ok())
        return std::nullopt;
    return e;
}

} // namespace trovara
