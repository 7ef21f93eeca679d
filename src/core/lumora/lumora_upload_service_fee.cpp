// Fee call and account currency lookup of LumoraUploadService; the reply is read by FeeReplyReader.
#include "core/lumora/lumora_upload_service.h"

#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/fee_reply_reader.h"
#include "core/lumora/lumora_auth_service.h"

namespace trovara {

namespace {

// Works out what a base price sells for and in which currency, asking the marketplace over HTTP.
// The price flow checks its input, calls the fee endpoint, has FeeReplyReader read the amounts,
// and then hands the same reply to the currency flow. That flow prefers the session's currency,
// then one named in the reply, and reads the account profile only as a last resort. The public
// methods are thin starters for static coroutines that work on their own copy of the service.
// Failures come back as error values in the outcome.
const QStringList kCurrencyCodeKeys{QStringLiteral("currencyCode"), QStringLiteral("currency_code"),
                                    QStringLiteral("code")};
// The order is one of preference: the general "name" comes last so that a specific currency key in
// the same object wins.
const QStringList kCurrencyNameKeys{QStringLiteral("currencyName"), QStringLiteral("currency_name"),
                                    QStringLiteral("name")};

} // namespace

// ---------------------------------------------------------------- fee call

QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::preparePrice(
    qint64 basePrice, QString tagID, QString accessToken, std::optional<QString> sessionCurrencyID,
    CancellationToken cancel) const
{
    // Passing *this by value puts a copy of the service in the coroutine's frame, along with the
    // moved arguments. A member coroutine would hold only a pointer to the service, which could
    // dangle after a suspension.
    return priceFlow(*this, basePrice, std::move(tagID), std::move(accessToken), std::move(sessionCurrencyID),
                     std::move(cancel));
}

QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::priceFlow(
    LumoraUploadService self, qint64 basePrice, QString tagID, QString accessToken,
    std::optional<QString> sessionCurrencyID, CancellationToken cancel)
{
    if (basePrice < 0 || tagID.isEmpty())
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Harga tidak boleh negatif dan Canopy wajib diisi."))};
    // A free item needs no fee call, as its amounts are all zero. It still needs a currency, and
    // the empty object passed on leaves only the session and the profile as sources.
    if (basePrice == 0) {
        const auto currency = co_await self.resolveCurrencyID({}, accessToken, sessionCurrencyID, cancel);
        if (!currency.ok())
            co_return Err{currency.error()};
        co_return LumoraPriceResult{0, 0, 0, 0, 0, currency.value()};
    }

    // The tag comes from a Canopy: encoded in full so it cannot add or change query items.
    const QUrl url = withQuery(appendPath(self.m_baseURL, APIConfig::transactionFeePath),
                               {{QStringLiteral("price"), QString::number(basePrice)}, {QStringLiteral("tag_id"), tagID}});
    const auto reply = co_await self.request(url, "GET", std::nullopt, accessToken, {}, 60, cancel, LumoraReplyCaps::reply);
    if (!reply.ok())
        co_return Err{reply.error()};
    // request returns the status without judging it, so a refusal arrives as an ok outcome and
    // must be caught before the body is read as a fee.
    if (reply->status < 200 || reply->status > 299)
        co_return Err{LumoraUploadError::http(reply->status,
                                              safeMessage(reply->body).value_or(QStringLiteral("Gagal menghitung harga.")))};
    const auto parsed = json::parse(reply->body);
    if (!parsed)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};
    // Calling toObject on an array or a plain value would give an empty object, and the fee would
    // then be read from nothing.
    if (!parsed->isObject())
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Respons fee bukan object JSON."))};

    const QJsonObject object = parsed->toObject();
    const ParsedFeeResponse fee = FeeReplyReader::parseLumoraFeeResponse(object, basePrice);
    // This may make a second network call, to the profile, when neither the session nor the fee
    // reply names a currency. If no currency is found, the fee already worked out is dropped and
    // the whole call fails.
    const auto currency = co_await self.resolveCurrencyID(object, accessToken, sessionCurrencyID, cancel);
    if (!currency.ok())
        co_return Err{currency.error()};
    // The values are matched to the struct's fields by position, so their order must follow its
    // declaration.
    co_return LumoraPriceResult{basePrice, fee.sellingPrice, fee.netCreator, fee.fee, fee.feePercent, currency.value()};
}

// ---------------------------------------------------------------- currency

std::optional<QString> LumoraUploadService::findCurrencyID(const QJsonValue &value)
{
    // Delegating keeps one set of rules for recognising a currency identifier, shared with the
    // auth service.
    return LumoraAuthService::findCurrencyID(value);
}

QCoro::Task<LumoraUploadService::Outcome<QString>> LumoraUploadService::resolveCurrencyID(
    QJsonObject from, QString accessToken, std::optional<QString> sessionCurrencyID, CancellationToken cancel) const
{
    return currencyFlow(*this, std::move(from), std::move(accessToken), std::move(sessionCurrencyID), std::move(cancel));
}

QCoro::Task<LumoraUploadService::Outcome<QString>> LumoraUploadService::currencyFlow(
    LumoraUploadService self, QJsonObject from, QString accessToken, std::optional<QString> sessionCurrencyID,
    CancellationToken cancel)
{
    // An empty session value counts as absent. A non-empty one is returned as it stands, without a
    // look at the reply and without a network call.
    if (sessionCurrencyID && !sessionCurrencyID->isEmpty())
        co_return *sessionCurrencyID;
    if (auto found = findCurrencyID(from); found && !found->isEmpty())
        co_return *found;
    // The profile's own failure is not reported: without a currency the upload cannot go on anyway.
    const auto info = co_await self.fetchCurrency(accessToken, cancel);
    // Three things must hold: the call succeeded, the profile named a currency, and its identifier
    // is not empty. Otherwise the result is missingCurrency, whatever the cause.
    if (info.ok() && info.value() && !info.value()->id.isEmpty())
        co_return info.value()->id;
    co_return Err{LumoraUploadError::missingCurrency()};
}

QCoro::Task<LumoraUploadService::Outcome<std::optional<LumoraCurrencyInfo>>> LumoraUploadService::fetchCurrency(
    QString accessToken, CancellationToken cancel) const
{
    return fetchCurrencyFlow(*this, std::move(accessToken), std::move(cancel));
}

QCoro::Task<LumoraUploadService::Outcome<std::optional<LumoraCurrencyInfo>>> LumoraUploadService::fetchCurrencyFlow(
    LumoraUploadService self, QString accessToken, CancellationToken cancel)
{
    const auto reply = co_await self.request(appendPath(self.m_baseURL, APIConfig::profilePath), "GET", std::nullopt,
                                             accessToken, {}, 60, cancel, LumoraReplyCaps::reply);
    if (!reply.ok())
        co_return Err{reply.error()};
    // Here the status becomes an http error carrying the server's own message where one can be
    // read, which matters to direct callers of fetchCurrency; currencyFlow drops it.
    if (reply->status < 200 || reply->status > 299)
        co_return Err{LumoraUploadError::http(
            reply->status, safeMessage(reply->body).value_or(QStringLiteral("Gagal membaca mata uang akun Lumora.")))};
    const auto parsed = json::parse(reply->body, true);
    if (!parsed)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};
    const auto id = findCurrencyID(*parsed);
    // A readable profile without a currency is a success holding none, so callers must check both
    // the outcome and the optional inside it.
    if (!id || id->isEmpty())
        co_return std::optional<LumoraCurrencyInfo>{};
    const QString code = findCurrencyStringValue(kCurrencyCodeKeys, *parsed).value_or(QString());
    // A missing name falls back to the code, and a missing code to an empty string, so only the
    // identifier is sure to be filled: a profile giving just the code "IDR" yields "IDR" for both.
    const QString name = findCurrencyStringValue(kCurrencyNameKeys, *parsed).value_or(code);
    co_return std::optional<LumoraCurrencyInfo>(LumoraCurrencyInfo{*id, code, name});
}

} // namespace trovara
