/*
 * Signs an account in with identifier and password, handles a second-factor code, and checks or
 * refreshes tokens over HTTP. login() posts the identifier, then identifier and password, and on
 * success has authLogin() fetch the tokens; verifyMFA() goes to authLogin() directly with the
 * code. Both then let hydrateAccountProfile() fill in ids, currency and avatar from further
 * requests. Replies come in varying shapes, so static readers search the JSON by sets or ordered
 * lists of key names, some at any depth and some only at the top. The requests are const methods
 * that hand their results back to the caller, so tokens are passed along as arguments and results,
 * not kept in the object.
 */
#include "core/lumora/lumora_auth_service.h"

#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_reply_caps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace trovara {

namespace {

const QSet<QString> kAccessTokenKeys{QStringLiteral("access_token"), QStringLiteral("accessToken")};
const QSet<QString> kRefreshTokenKeys{QStringLiteral("refresh_token"), QStringLiteral("refreshToken")};
const QSet<QString> kExpiryKeys{QStringLiteral("expires_in"), QStringLiteral("expiresIn")};
const QSet<QString> kUsernameKeys{QStringLiteral("username"), QStringLiteral("user_name")};
const QSet<QString> kEmailKeys{QStringLiteral("email")};
// Lists where order counts, unlike the sets above: the lookup tries the names one after another,
// so `id` wins over `account_id`.
const QStringList kAccountIDKeys{QStringLiteral("id"), QStringLiteral("account_id"), QStringLiteral("accountId")};
const QStringList kCreatorIDKeys{QStringLiteral("creator_id"), QStringLiteral("creatorId")};
const QStringList kCreatorEntryIDKeys{QStringLiteral("id"), QStringLiteral("creator_id"), QStringLiteral("creatorId")};
const QStringList kCurrencyKeys{QStringLiteral("currency_id"), QStringLiteral("currencyId"), QStringLiteral("currencyID")};

// The order is a ranking: findAvatarURL() takes the first name with a usable value, so `photo`
// beats `picture`. Names are compared exactly, which is why snake and camel case spellings both
// stand here.
const QStringList kAvatarNames{
    QStringLiteral("photo"), QStringLiteral("photo_url"), QStringLiteral("photoUrl"), QStringLiteral("avatar"),
    QStringLiteral("avatar_url"), QStringLiteral("avatarUrl"), QStringLiteral("profile_photo_url"),
    QStringLiteral("profilePhotoUrl"), QStringLiteral("profile_photo"), QStringLiteral("profilePhoto"),
    QStringLiteral("profile_photo_path"), QStringLiteral("profilePhotoPath"), QStringLiteral("profile_pic_url"),
    QStringLiteral("profilePicUrl"), QStringLiteral("profile_avatar"), QStringLiteral("profileAvatar"),
    QStringLiteral("profile_avatar_url"), QStringLiteral("profileAvatarUrl"), QStringLiteral("profile_photo_original"),
    QStringLiteral("profilePhotoOriginal"), QStringLiteral("photo_original"), QStringLiteral("photoOriginal"),
    QStringLiteral("avatarURL"), QStringLiteral("avatar_uri"), QStringLiteral("avatarUri"),
    QStringLiteral("profile_image_url"), QStringLiteral("profileImageUrl"), QStringLiteral("profile_image"),
    QStringLiteral("profileImage"), QStringLiteral("profile_img"), QStringLiteral("profileImg"),
    QStringLiteral("profile_picture_url"), QStringLiteral("profilePictureUrl"), QStringLiteral("profile_picture"),
    QStringLiteral("profilePicture"), QStringLiteral("profile_pic"), QStringLiteral("profilePic"),
    QStringLiteral("photo_profile"), QStringLiteral("photoProfile"), QStringLiteral("photoProfileUrl"),
    QStringLiteral("user_photo"), QStringLiteral("userPhoto"), QStringLiteral("userImage"),
    QStringLiteral("userImageUrl"), QStringLiteral("picture_url"), QStringLiteral("pictureUrl"),
    QStringLiteral("picture_path"), QStringLiteral("picturePath"), QStringLiteral("picture"),
    QStringLiteral("avatar_path"), QStringLiteral("avatarPath"), QStringLiteral("avatar_file"),
    QStringLiteral("avatarFile"), QStringLiteral("avatar_url_path"), QStringLiteral("avatarUrlPath"),
    QStringLiteral("image_url"), QStringLiteral("imageUrl"), QStringLiteral("image_path"), QStringLiteral("imagePath"),
    QStringLiteral("profile_image_path"), QStringLiteral("profileImagePath"), QStringLiteral("avatar_image"),
    QStringLiteral("avatarImage"), QStringLiteral("avatar_image_url"), QStringLiteral("avatarImageUrl"),
    QStringLiteral("user_avatar"), QStringLiteral("userAvatar"), QStringLiteral("member_photo"),
    QStringLiteral("memberPhoto"), QStringLiteral("user_picture"), QStringLiteral("userPicture"),
    QStringLiteral("photo_uri"), QStringLiteral("photoUri"), QStringLiteral("profile_icon"),
    QStringLiteral("profileIcon"), QStringLiteral("user_icon"), QStringLiteral("userIcon"),
};

// Tried in this order when an avatar member is an object. Original and large come before medium,
// thumbnail and small, so the biggest picture on offer is preferred.
const QStringList kAvatarNestedNames{
    QStringLiteral("original_url"), QStringLiteral("originalUrl"), QStringLiteral("original"),
    QStringLiteral("full_url"), QStringLiteral("fullUrl"), QStringLiteral("large_url"), QStringLiteral("largeUrl"),
    QStringLiteral("large"), QStringLiteral("url"), QStringLiteral("secure_url"), QStringLiteral("secureUrl"),
    QStringLiteral("src"), QStringLiteral("path"), QStringLiteral("medium_url"), QStringLiteral("mediumUrl"),
    QStringLiteral("medium"), QStringLiteral("thumbnail_url"), QStringLiteral("thumbnailUrl"),
    QStringLiteral("thumbnail"), QStringLiteral("small_url"), QStringLiteral("smallUrl"), QStringLiteral("small"),
    QStringLiteral("default"),
};

// Members the general avatar search does not enter, so a gallery's or event's picture is not taken
// for the profile photo. Entries must be in lower case, because the key is lowered before the
// comparison.
const QSet<QString> kAvatarExcludedMembers{
    QStringLiteral("event"), QStringLiteral("events"), QStringLiteral("gallery"), QStringLiteral("galleries"),
    QStringLiteral("cover"), QStringLiteral("cover_url"), QStringLiteral("coverurl"), QStringLiteral("posts"),
    QStringLiteral("creations"), QStringLiteral("tree"), QStringLiteral("trees"),
};

std::optional<QJsonValue> parseReply(const QByteArray &body)
{
    return json::parse(body);
}

// A string that parses as a whole as a floating-point number, without leading white space.
std::optional<double> parseWholeNumber(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<QJsonValue> parseEmbedded(const QString &text)
{
    return json::parse(text.trimmed().toUtf8());
}

} // namespace

LumoraAuthService::LumoraAuthService(QUrl baseURL, QString webOrigin)
    : m_baseURL(baseURL.isEmpty() ? APIConfig::baseURL() : std::move(baseURL))
    , m_webOrigin(webOrigin.isEmpty() ? Endpoints::lumoraWebOrigin() : std::move(webOrigin))
{
}

QUrl LumoraAuthService::url(const QString &path) const
{
    return appendPath(m_baseURL, path);
}

// ---------------------------------------------------------------- transport

QCoro::Task<Result<LumoraAuthService::Reply, LumoraAuthError>> LumoraAuthService::postJSON(QUrl url,
                                                                                          QMap<QString, QString> body) const
{
    // The values come from a string map, so each one is sent as a JSON string.
    QJsonObject object;
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        object.insert(it.key(), it.value());

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = m_requestTimeout;
    request.maxBodyBytes = LumoraReplyCaps::reply;
    request.header("Content-Type", "application/json")
        .header("Accept", "application/json, text/plain, */*")
        .header("Origin", m_webOrigin.toUtf8())
        .header("Referer", (m_webOrigin + QLatin1Char('/')).toUtf8());
    request.body = json::compact(object);

    const HttpResponse response = co_await HttpClient::send(std::move(request));
    // Tested before the general transport check, so an oversized reply is reported as unreadable
    // and not as a connection failure, however isTransportFailure() classes it.
    if (response.failure == HttpFailure::BodyTooLarge)
        co_return Err{LumoraAuthError::decoding(LumoraReplyCaps::tooLargeText())};
    if (response.isTransportFailure())
        co_return Err{LumoraAuthError::network(response.failureDescription)};
    if (response.status == 0)
        co_return Err{LumoraAuthError::invalidResponse()};
    // A reply with an HTTP error status is still a success at this level. The callers judge the
    // status, since the same number means different things to them.
    co_return Reply{response.status, response.body};
}

// Maps failures just as postJSON() does, but sends no body and lets the caller set the largest
// reply accepted.
QCoro::Task<Result<LumoraAuthService::Reply, LumoraAuthError>> LumoraAuthService::getJSON(QUrl url, QString accessToken,
                                                                                         qint64 maxReplyBytes) const
{
    HttpRequest request;
    request.url = url;
    request.timeout = m_requestTimeout;
    request.maxBodyBytes = maxReplyBytes;
    // The token is cleaned first, so one stored together with its "Bearer " prefix does not get
    // the prefix twice.
    request.header("Authorization", (QStringLiteral("Bearer ") + cleanToken(accessToken)).toUtf8())
        .header("Accept", "application/json, text/plain, */*")
        .header("Origin", m_webOrigin.toUtf8())
        .header("Referer", (m_webOrigin + QLatin1Char('/')).toUtf8());

    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.failure == HttpFailure::BodyTooLarge)
        co_return Err{LumoraAuthError::decoding(LumoraReplyCaps::tooLargeText())};
    if (response.isTransportFailure())
        co_return Err{LumoraAuthError::network(response.failureDescription)};
    if (response.status == 0)
        co_return Err{LumoraAuthError::invalidResponse()};
    co_return Reply{response.status, response.body};
}

// ---------------------------------------------------------------- readers

QString LumoraAuthService::cleanToken(const QString &token)
{
    // Trimmed before the test so that leading blanks cannot hide the prefix, and again at the end
    // for blanks behind it: "  Bearer   abc " becomes "abc". One prefix is removed, in any letter
    // case.
    QString t = token.trimmed();
    if (t.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive))
        t = t.mid(7);
    return t.trimmed();
}

Result<QString, LumoraAuthError> LumoraAuthService::cleanIdentifier(const QString &identifier)
{
    const QString t = identifier.trimmed();
    // A blank identifier is reported like wrong credentials, and the callers return before sending
    // a request.
    if (t.isEmpty())
        return Err{LumoraAuthError::invalidCredentials()};
    return t;
}

// Opens a "result" envelope, whether it holds an object or the text of one: {"result":{"id":7}}
// and {"result":"{\"id\":7}"} both give {"id":7}. When "result" is missing, a list, a number or
// unreadable text, the outer object comes back; a value that is no object gives an empty one.
QJsonObject LumoraAuthService::unwrapResultObject(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    if (object.isEmpty() || !object.contains(QStringLiteral("result")))
        return object;
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isObject())
        return result.toObject();
    if (result.isString()) {
        const auto parsed = json::parse(result.toString().toUtf8());
        if (parsed && parsed->isObject())
            return parsed->toObject();
    }
    return object;
}

// Returns names without their values, so authLogin() can describe an unexpected reply in its error
// without putting tokens in the text.
QStringList LumoraAuthService::topLevelKeys(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    QStringList keys = value.toObject().keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Searches at any depth, testing all members of an object before entering one, so the outer level
// wins: {"data":{"username":"x"},"username":"y"} gives "y". Blank strings are passed over and the
// search goes on; a hit is returned untrimmed.
std::optional<QString> LumoraAuthService::findString(const QSet<QString> &keys, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (keys.contains(it.key()) && it.value().isString() && !json::isBlank(it.value().toString()))
                return it.value().toString();
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = findString(keys, it.value()))
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findString(keys, element))
                return hit;
        }
    }
    return std::nullopt;
}

// Same order of search as findString(), but a match may be a JSON number or text that is a number
// as a whole: 3600 and "3600" give the same result. A matching key with other content does not end
// the search.
std::optional<double> LumoraAuthService::findNumber(const QSet<QString> &keys, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!keys.contains(it.key()))
                continue;
            if (auto n = json::numberValue(it.value()))
                return n;
            if (it.value().isString()) {
                if (auto n = parseWholeNumber(it.value().toString()))
                    return n;
            }
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = findNumber(keys, it.value()))
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findNumber(keys, element))
                return hit;
        }
    }
    return std::nullopt;
}

// Reads the object's own members and does not descend, because a name as common as "id" may belong
// to something else further down. The first key in list order with a usable value wins, and
// numbers become text so that ids can be compared as strings.
std::optional<QString> LumoraAuthService::findIdentifierString(const QStringList &keys, const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const QString &key : keys) {
        const QJsonValue v = object.value(key);
        if (v.isString() && !json::isBlank(v.toString()))
            return v.toString();
        if (v.isDouble() || v.isBool())
            return json::numberText(v);
    }
    return std::nullopt;
}

// The shallow counterpart of findCurrencyID(), for callers that know which object they mean. Text
// is trimmed, and a blank value moves on to the next spelling.
std::optional<QString> LumoraAuthService::findDirectCurrencyID(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const QString &key : kCurrencyKeys) {
        const QJsonValue v = object.value(key);
        if (v.isString() && !json::isBlank(v.toString()))
            return v.toString().trimmed();
        if (v.isDouble() || v.isBool())
            return json::numberText(v);
    }
    return std::nullopt;
}

// Searches from the most specific place to the least: the object's own currency id, then a plain
// "currency" text, then its members in turn. An id therefore beats a currency text on the same
// level.
std::optional<QString> LumoraAuthService::findCurrencyID(const QJsonValue &value)
{
    if (value.isString()) {
        // Text may itself hold JSON, so it is parsed and searched:
        // {"meta":"{\"currency_id\":\"7\"}"} gives "7". Ordinary text does not parse and yields
        // none.
        const auto parsed = parseEmbedded(value.toString());
        if (!parsed)
            return std::nullopt;
        return findCurrencyID(*parsed);
    }
    if (value.isObject()) {
        if (auto direct = findDirectCurrencyID(value))
            return direct;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Compared without underscores and case, so "Currency" is accepted too. Only text
            // counts here; an object under that name is left to the descent below.
            QString normalised = it.key();
            normalised.remove(QLatin1Char('_'));
            if (normalised.toLower() == QLatin1String("currency") && it.value().isString()
                && !json::isBlank(it.value().toString()))
                return it.value().toString().trimmed();
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = findCurrencyID(it.value()); hit && !hit->isEmpty())
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findCurrencyID(element); hit && !hit->isEmpty())
                return hit;
        }
    }
    return std::nullopt;
}

// Looks for a profile picture in two passes over an object: first the known avatar names by rank,
// then the remaining members. The text found is returned as it stands, so it may be a relative
// path as well as a full URL.
std::optional<QString> LumoraAuthService::findAvatarURL(const QJsonValue &value, int depth)
{
    // Bounds the recursion: the start has depth 0, and both nested values and JSON held in text
    // add one, so nothing below depth 8 is searched.
    if (depth > 8)
        return std::nullopt;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString &name : kAvatarNames) {
            const auto it = object.constFind(name);
            if (it == object.constEnd() || it->isNull())
                continue;
            const QJsonValue v = *it;
            if (v.isString()) {
                const QString text = v.toString().trimmed();
                // These texts stand for an absent picture, so the next name gets its turn instead
                // of the search ending on them.
                if (text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("{}"))
                    continue;
                // Text that looks like JSON is searched when it parses. Either way it is not
                // returned raw, since a caller would take the braces for an address.
                if (text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))) {
                    if (const auto parsed = json::parse(text.toUtf8())) {
                        if (auto hit = findAvatarURL(*parsed, depth + 1))
                            return hit;
                    }
                    continue;
                }
                return text;
            }
            if (v.isObject()) {
                const QJsonObject nested = v.toObject();
                // The size names are tried first. The general search does not know names such as
                // "url" or "src", so {"avatar":{"url":"a.jpg"}} is found by this loop and not by
                // the recursion after it.
                for (const QString &nestedName : kAvatarNestedNames) {
                    const QJsonValue n = nested.value(nestedName);
                    if (n.isString()) {
                        const QString text = n.toString().trimmed();
                        if (!text.isEmpty() && text != QLatin1String("null"))
                            return text;
                    }
                }
                if (auto hit = findAvatarURL(v, depth + 1))
                    return hit;
                continue;
            }
            // Reached by lists, numbers and booleans. A list is searched for objects with avatar
            // names, while a bare string inside it gives no hit.
            if (auto hit = findAvatarURL(v, depth + 1))
                return hit;
        }
        // The exclusions apply to this pass alone: a picture under a known avatar name has already
        // been taken above, whatever surrounds it.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (kAvatarExcludedMembers.contains(it.key().toLower()))
                continue;
            if (auto hit = findAvatarURL(it.value(), depth + 1))
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findAvatarURL(element, depth + 1))
                return hit;
        }
    }
    return std::nullopt;
}

// Tells whether any object in the reply asks for a second factor, through a member's name and
// value or through a marker in its text.
bool LumoraAuthService::findMFAFlag(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Lower case and underscores make spellings such as "MFA-Required" and "mfa_required"
            // equal before the comparison.
            QString name = it.key().toLower();
            name.replace(QLatin1Char('-'), QLatin1Char('_'));
            const QJsonValue v = it.value();
            if (name == QLatin1String("mfa_code") && v.isString()
                && v.toString().compare(QLatin1String("required"), Qt::CaseInsensitive) == 0)
                return true;
            // Only a true boolean counts, so a reply that says "mfa_required": false is not
            // mistaken for a request.
            if ((name == QLatin1String("mfa_required") || name == QLatin1String("requires_mfa")) && v.isBool() && v.toBool())
                return true;
            // Looks at the text under every key, so an error code or message that merely contains
            // the marker is enough.
            if (v.isString() && v.toString().toUpper().contains(QLatin1String("MFA_REQUIRED")))
                return true;
            if (findMFAFlag(v))
                return true;
        }
        return false;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return findMFAFlag(v); });
    }
    return false;
}

// Finds a text to show for a refused request. "message" beats "error", then "detail" is tried,
// then the other members: {"error":{"message":"X"}} has no text directly under "error", so the
// descent returns "X".
std::optional<QString> LumoraAuthService::extractMessage(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const auto &key : {QStringLiteral("message"), QStringLiteral("error")}) {
            const QJsonValue v = object.value(key);
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
        const auto detail = object.constFind(QStringLiteral("detail"));
        if (detail != object.constEnd()) {
            // "detail" may be plain text or a structure; a structure is searched by the same rules
            // before the other members are.
            if (detail->isString()) {
                if (!detail->toString().isEmpty())
                    return detail->toString();
            } else if (auto hit = extractMessage(*detail)) {
                return hit;
            }
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = extractMessage(it.value()))
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = extractMessage(element))
                return hit;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- token validation, refresh, profile

QCoro::Task<Result<void, LumoraAuthError>> LumoraAuthService::validate(QString accessToken) const
{
    HttpRequest request;
    request.url = url(APIConfig::profilePath);
    request.timeout = m_requestTimeout;
    request.maxBodyBytes = LumoraReplyCaps::reply;
    request.header("Authorization", (QStringLiteral("Bearer ") + cleanToken(accessToken)).toUtf8())
        .header("Accept", "application/json");

    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.failure == HttpFailure::BodyTooLarge)
        co_return Err{LumoraAuthError::decoding(LumoraReplyCaps::tooLargeText())};
    if (response.isTransportFailure())
        co_return Err{LumoraAuthError::network(response.failureDescription)};
    if (response.status == 0)
        co_return Err{LumoraAuthError::invalidResponse()};
    // The status alone decides; the body of a good reply is not parsed, so its shape does not
    // matter here.
    if (response.status >= 200 && response.status < 300)
        co_return {};
    const QString message = QStringLiteral("Pemeriksaan session Lumora gagal. HTTP %1.").arg(response.status);
    // Keeps a rejected token apart from other failures such as a 500, so a caller can tell when
    // signing in again is called for.
    if (response.status == 401 || response.status == 403)
        co_return Err{LumoraAuthError::unauthorized(message)};
    co_return Err{LumoraAuthError::server(message)};
}

QCoro::Task<Result<AuthTokens, LumoraAuthError>> LumoraAuthService::refresh(QString refreshToken) const
{
    const QMap<QString, QString> body{{QStringLiteral("refresh_token"), refreshToken}};
    const auto reply = co_await postJSON(url(APIConfig::refreshPath), body);
    if (!reply)
        co_return Err{reply.error()};
    const int status = reply->status;
    if (status < 200 || status >= 300) {
        const QString message = QStringLiteral("Refresh session Lumora gagal. HTTP %1.").arg(status);
        // 400 counts as a rejected token here, unlike in validate(): this request carries little
        // besides the refresh token.
        if (status == 400 || status == 401 || status == 403)
            co_return Err{LumoraAuthError::unauthorized(message)};
        co_return Err{LumoraAuthError::server(message)};
    }
    const auto parsed = parseReply(reply->body);
    if (!parsed)
        co_return Err{LumoraAuthError::decoding(QStringLiteral("JSON tidak dapat dibaca."))};
    // Without an access token a 2xx reply is still a failure, so a caller does not replace working
    // tokens with an empty one.
    const auto access = findString(kAccessTokenKeys, *parsed);
    if (!access)
        co_return Err{LumoraAuthError::decoding(QStringLiteral("access_token tidak ditemukan pada refresh response."))};
    AuthTokens tokens;
    tokens.accessToken = cleanToken(*access);
    tokens.refreshToken = findString(kRefreshTokenKeys, *parsed);
    // The reply may leave out the refresh token. The one just used is then carried over, so the
    // returned tokens can be refreshed again.
    if (!tokens.refreshToken)
        tokens.refreshToken = refreshToken;
    tokens.expiresIn = findNumber(kExpiryKeys, *parsed);
    co_return tokens;
}

// Enriches a finished sign-in and reports no failure of its own: if the profile cannot be fetched
// or parsed, the result comes back as it was given.
QCoro::Task<LoginResult> LumoraAuthService::hydrateAccountProfile(LoginResult result, QString accessToken,
                                                                 QString identifier) const
{
    Q_UNUSED(identifier);
    const auto profile = co_await getJSON(url(APIConfig::profilePath), accessToken, LumoraReplyCaps::reply);
    if (!profile || profile->status < 200 || profile->status >= 300)
        co_return result;
    const auto parsed = parseReply(profile->body);
    if (!parsed)
        co_return result;

    const QJsonObject root = unwrapResultObject(*parsed);
    // The account data may sit under "account", under "user" or directly in the unwrapped reply,
    // and are looked for in that order.
    QJsonObject account = root;
    if (root.value(QStringLiteral("account")).isObject())
        account = root.value(QStringLiteral("account")).toObject();
    else if (root.value(QStringLiteral("user")).isObject())
        account = root.value(QStringLiteral("user")).toObject();

    // From narrow to wide: the account's own currency, then the one beside it, and last any in the
    // whole reply, which could belong to another object.
    std::optional<QString> currency = findDirectCurrencyID(account);
    if (!currency)
        currency = findDirectCurrencyID(root);
    if (!currency)
        currency = findCurrencyID(*parsed);

    std::optional<QString> creatorAvatar;
    // The second request is made only when there is something to gain: no currency in the profile,
    // or no avatar from the sign-in. Its failure is ignored and leaves both as they were.
    if (!currency || !result.avatarURL) {
        const auto creators = co_await getJSON(url(APIConfig::creatorsPath), accessToken, LumoraReplyCaps::reply);
        std::optional<QJsonValue> creatorsReply;
        if (creators && creators->status >= 200 && creators->status < 300)
            creatorsReply = parseReply(creators->body);
        if (creatorsReply) {
            // Unwrapped here and not with unwrapResultObject(), which returns the outer object
            // when "result" is a list, as it may be for this reply.
            QJsonValue payload = *creatorsReply;
            if (payload.isObject() && !payload.toObject().isEmpty() && payload.toObject().contains(QStringLiteral("result")))
                payload = payload.toObject().value(QStringLiteral("result"));
            QList<QJsonObject> entries;
            if (payload.isArray()) {
                const QJsonArray array = payload.toArray();
                // One element that is not an object discards the whole list. An empty list passes
                // the test but leaves no entries, so the block below is skipped.
                const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
                if (allObjects) {
                    for (const QJsonValue &v : array)
                        entries.append(v.toObject());
                }
            } else if (payload.isObject()) {
                entries.append(payload.toObject());
            }
            if (!entries.isEmpty()) {
                // The entry wanted is the one with the creator id, or the account id if there is
                // none. With ids "7" and "9", target "9" takes the second entry; a target that
                // matches nothing leaves the first.
                const QString target = result.creatorID.value_or(result.accountID.value_or(QString()));
                QJsonObject entry = entries.first();
                for (const QJsonObject &candidate : std::as_const(entries)) {
                    if (findIdentifierString(kCreatorEntryIDKeys, candidate).value_or(QString()) == target) {
                        entry = candidate;
                        break;
                    }
                }
                if (!currency)
                    currency = findDirectCurrencyID(entry);
                if (!currency)
                    currency = findCurrencyID(entry);
                creatorAvatar = findAvatarURL(entry, 0);
            }
        }
    }

    // Ids from the profile replace those from the sign-in, which stay as the fallback.
    const auto foundAccountID = findIdentifierString(kAccountIDKeys, account);
    const std::optional<QString> accountID = foundAccountID ? foundAccountID : result.accountID;
    std::optional<QString> creatorID = findIdentifierString(kCreatorIDKeys, account);
    // Without a creator id in the profile the account id stands in, and that comes before the
    // sign-in's creator id.
    if (!creatorID)
        creatorID = accountID ? accountID : result.creatorID;
    // Ranked by how surely the picture is the account's: the profile first, then the creator
    // entry, then the one found at sign-in.
    std::optional<QString> avatar = findAvatarURL(account, 0);
    if (!avatar)
        avatar = creatorAvatar ? creatorAvatar : result.avatarURL;

    // The display name is carried over from the sign-in; the profile does not change it. The
    // second argument is false because an account that has tokens no longer waits for a code.
    co_return LoginResult(result.tokens, false, findString(kUsernameKeys, account).value_or(result.username),
                          findString(kEmailKeys, account).value_or(result.email), result.displayName, accountID,
                          creatorID, currency, avatar);
}

// ---------------------------------------------------------------- identifier and password sign-in

LoginResult LumoraAuthService::mfaRequiredResult(const QString &identifier)
{
    // Has no tokens, which is how login() recognises it and skips the profile. The identifier
    // fills the username, and the email stays empty.
    return LoginResult(std::nullopt, true, identifier, QString());
}

QCoro::Task<Result<LoginResult, LumoraAuthError>> LumoraAuthService::login(QString identifier, QString password) const
{
    const auto cleaned = cleanIdentifier(identifier);
    if (!cleaned)
        co_return Err{cleaned.error()};
    const QString id = *cleaned;
    auto &log = TrovaraLogger::shared();

    // Both bodies go to the same path, one after the other: first the identifier alone, then the
    // identifier with the password.
    const QMap<QString, QString> identifierBody{{QStringLiteral("identifier"), id}};
    const QMap<QString, QString> passwordBody{{QStringLiteral("identifier"), id}, {QStringLiteral("password"), password}};
    const auto identifierStep = co_await postJSON(url(APIConfig::oauthLoginPath), identifierBody);
    // Only a failed exchange ends the sign-in here. The HTTP status of the identifier step is
    // logged but not judged; the password step decides.
    if (!identifierStep)
        co_return Err{identifierStep.error()};
    log.log(QStringLiteral("LUMORA /oauth/v4/login IDENTIFIER HTTP:"), identifierStep->status);

    const auto passwordStep = co_await postJSON(url(APIConfig::oauthLoginPath), passwordBody);
    if (!passwordStep)
        co_return Err{passwordStep.error()};
    const int status = passwordStep->status;
    log.log(QStringLiteral("LUMORA /oauth/v4/login PASSWORD HTTP:"), status);

    // Tested before the second-factor flag, so a 401 at this step means wrong credentials whatever
    // its body says. authLogin() tests in the opposite order.
    if (status == 401)
        co_return Err{LumoraAuthError::invalidCredentials()};
    const auto parsed = parseReply(passwordStep->body);
    // The flag is looked for under the other statuses as well, so a request for a code is not
    // reported as a server error.
    if (parsed && findMFAFlag(*parsed))
        co_return mfaRequiredResult(id);
    if (status >= 200 && status < 300) {
        // This step's own reply is not read for tokens; authLogin() gets them from another path,
        // without a code for now.
        auto token = co_await authLogin(id, password, std::nullopt);
        if (!token)
            co_return Err{token.error()};
        // authLogin() may itself find that a code is needed. Its result then has no tokens, and
        // the profile could not be requested.
        if (!token->tokens)
            co_return std::move(token).value();
        // Copied out before the move below, which may leave the string in `token` empty; the order
        // in which call arguments are evaluated is not fixed.
        const QString access = token->tokens->accessToken;
        co_return co_await hydrateAccountProfile(std::move(token).value(), access, id);
    }
    const auto message = parsed ? extractMessage(*parsed) : std::nullopt;
    co_return Err{LumoraAuthError::server(message.value_or(QStringLiteral("Lumora menolak login.")))};
}

QCoro::Task<Result<LoginResult, LumoraAuthError>> LumoraAuthService::authLogin(QString identifier, QString password,
                                                                              std::optional<QString> mfaCode) const
{
    QMap<QString, QString> body{{QStringLiteral("identifier"), identifier}, {QStringLiteral("password"), password}};
    // An empty code is not sent. It still counts as a code in the checks below, which ask whether
    // one was given and not what it holds.
    if (mfaCode && !mfaCode->isEmpty()) {
        body.insert(QStringLiteral("mfa_code"), *mfaCode);
        body.insert(QStringLiteral("mfa_method"), QStringLiteral("totp"));
    }
    const auto reply = co_await postJSON(url(APIConfig::authLoginPath), body);
    if (!reply)
        co_return Err{reply.error()};
    const int status = reply->status;
    auto &log = TrovaraLogger::shared();
    log.log(QStringLiteral("LUMORA /gs/v2/auth/login HTTP:"), status);
    // Logs whether a code was given, not the code itself.
    log.log(QStringLiteral("LUMORA /gs/v2/auth/login MFA:"), mfaCode ? QStringLiteral("YES") : QStringLiteral("NO"));

    const bool withCode = mfaCode.has_value();
    const auto parsed = parseReply(reply->body);
    // Tested before the status, since the flag may come with a success or an error. The same flag
    // has two meanings: without a code it asks for one, and after a code it means the code was
    // refused.
    if (parsed && findMFAFlag(*parsed)) {
        if (withCode)
            co_return Err{LumoraAuthError::invalidMFA()};
        co_return mfaRequiredResult(identifier);
    }
    // With a code the refusal is blamed on the code; without one it is blamed on the credentials.
    // A 403 is treated so only when a code was sent and otherwise becomes a server error.
    if (status == 401)
        co_return Err{withCode ? LumoraAuthError::invalidMFA() : LumoraAuthError::invalidCredentials()};
    if (status == 403 && withCode)
        co_return Err{LumoraAuthError::invalidMFA()};
    if (status < 200 || status >= 300) {
        const auto message = parsed ? extractMessage(*parsed) : std::nullopt;
        co_return Err{LumoraAuthError::server(message.value_or(QStringLiteral("Lumora mengembalikan HTTP %1.").arg(status)))};
    }
    if (!parsed)
        co_return Err{LumoraAuthError::decoding(QStringLiteral("JSON tidak dapat dibaca."))};

    const QJsonObject root = unwrapResultObject(*parsed);
    auto access = findString(kAccessTokenKeys, root);
    // Tokens may stand beside the "result" envelope instead of inside it, as in
    // {"access_token":"t","result":{"id":7}}, so the whole reply is searched when the unwrapped
    // part has none.
    if (!access)
        access = findString(kAccessTokenKeys, *parsed);
    if (!access) {
        co_return Err{LumoraAuthError::decoding(
            QStringLiteral("Login /gs/v2/auth/login berhasil tetapi access_token tidak ditemukan.\nFields: ")
            + topLevelKeys(*parsed).join(QStringLiteral(", ")))};
    }
    AuthTokens tokens{cleanToken(*access), findString(kRefreshTokenKeys, root), findNumber(kExpiryKeys, root)};

    // Without an "account" object the unwrapped reply itself is read as the account.
    QJsonObject account = root;
    if (!root.isEmpty() && root.value(QStringLiteral("account")).isObject())
        account = root.value(QStringLiteral("account")).toObject();

    // Read from the account's own members, so an id of some nested object cannot be taken for it.
    // The result is empty when there is none.
    const auto accountID = findIdentifierString(kAccountIDKeys, account);
    // What the user typed stands in when the reply names no username.
    const QString username = findString(kUsernameKeys, account).value_or(identifier);
    const QString email = findString(kEmailKeys, account).value_or(QString());
    const auto avatar = findAvatarURL(account, 0);
    // The same widening search as in hydrateAccountProfile(): account, then the unwrapped reply,
    // then anywhere.
    std::optional<QString> currency = findDirectCurrencyID(account);
    if (!currency)
        currency = findDirectCurrencyID(root);
    if (!currency)
        currency = findCurrencyID(*parsed);

    // The username doubles as display name and the account id as creator id.
    // hydrateAccountProfile() may replace the latter once the profile is read.
    co_return LoginResult(tokens, false, username, email, username, accountID, accountID, currency, avatar);
}

// Needs the password again, because authLogin() sends identifier, password and code in one request
// and nothing is kept from the first attempt.
QCoro::Task<Result<LoginResult, LumoraAuthError>> LumoraAuthService::verifyMFA(QString identifier, QString password,
                                                                              QString code) const
{
    const auto cleaned = cleanIdentifier(identifier);
    if (!cleaned)
        co_return Err{cleaned.error()};
    // Separators are skipped and reading stops at six: "123 456" and "123-4567" both give
    // "123456", while "12345" is refused below without a request.
    QString digits;
    for (const QChar c : std::as_const(code)) {
        if (c.isNumber())
            digits.append(c);
        if (digits.size() == 6)
            break;
    }
    if (digits.size() != 6)
        co_return Err{LumoraAuthError::invalidMFA()};

    auto token = co_await authLogin(*cleaned, password, digits);
    if (!token)
        co_return Err{token.error()};
    if (token->requiresMFA)
        co_return Err{LumoraAuthError::invalidMFA()};
    if (!token->tokens)
        co_return std::move(token).value();
    // Copied before the move for the same reason as in login().
    const QString access = token->tokens->accessToken;
    co_return co_await hydrateAccountProfile(std::move(token).value(), access, *cleaned);
}

} // namespace trovara
