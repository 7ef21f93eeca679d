// Fee calculation and account currency lookup of LumoraUploadService.
#include "core/lumora/lumora_upload_service.h"

#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_json_search.h"
#include "core/lumora/lumora_auth_service.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace trovara {

namespace {

const QStringList kSellingKeys{QStringLiteral("sellingPrice"), QStringLiteral("selling_price"),
                               QStringLiteral("selling_price_nominal"), QStringLiteral("selling"),
                               QStringLiteral("finalPrice"), QStringLiteral("final_price")};
const QStringList kFeeKeys{QStringLiteral("lumoraFee"), QStringLiteral("lumora_fee"), QStringLiteral("fee"),
                           QStringLiteral("feeAmount"), QStringLiteral("fee_amount")};
const QStringList kNetCreatorKeys{QStringLiteral("netCreator"),     QStringLiteral("net_creator"),
                                  QStringLiteral("creatorAmount"),  QStringLiteral("creator_amount"),
                                  QStringLiteral("creatorNominal"), QStringLiteral("creator_nominal")};
const QStringList kFeePercentKeys{QStringLiteral("feePercent"), QStringLiteral("fee_percent"),
                                  QStringLiteral("percentage"), QStringLiteral("percent")};
const QStringList kMessageKeys{QStringLiteral("message"), QStringLiteral("error"), QStringLiteral("detail")};
const QStringList kCurrencyCodeKeys{QStringLiteral("currencyCode"), QStringLiteral("currency_code"),
                                    QStringLiteral("code")};
const QStringList kCurrencyNameKeys{QStringLiteral("currencyName"), QStringLiteral("currency_name"),
                                    QStringLiteral("name")};

// A decimal number in C notation; infinities, NaN and values outside 64 bits are no amount.
std::optional<double> readDecimal(const QString &text)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> truncated(double d)
{
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}

std::optional<QString> messageOf(const QByteArray &body)
{
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return LumoraUploadService::findStringValue(kMessageKeys, *parsed);
}

template<typename Accept>
std::optional<qint64> largest(const QJsonValue &value, Accept collect)
{
    QList<qint64> amounts;
    collect(value, amounts);
    if (amounts.isEmpty())
        return std::nullopt;
    return *std::max_element(amounts.cbegin(), amounts.cend());
}

void collectFinalNominals(const QJsonValue &value, QList<qint64> &into, bool creator)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            QString name = it.key();
            name.remove(QLatin1Char('_'));
            name = name.toLower();
            const bool matches = creator ? name == QLatin1String("creator")
                                         : (name == QLatin1String("lumorafee") || name == QLatin1String("fee"));
            if (matches && it.value().isObject()) {
                const QJsonValue final = it.value().toObject().value(QStringLiteral("final"));
                if (final.isObject()) {
                    const QJsonObject finalObject = final.toObject();
                    const auto nominal = finalObject.constFind(QStringLiteral("nominal"));
                    const auto amount = LumoraUploadService::moneyInt(
                        nominal == finalObject.constEnd() ? std::nullopt : std::optional<QJsonValue>(*nominal));
                    if (amount && *amount > 0)
                        into.append(*amount);
                }
            }
            collectFinalNominals(it.value(), into, creator);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectFinalNominals(element, into, creator);
    }
}

template<typename T, typename Convert>
std::optional<T> findFirstPositive(const QStringList &keys, const QJsonValue &value, Convert convert)
{
    return findFirstJSON<T>(keys, value, [&convert](const QJsonValue &v) -> std::optional<T> {
        const std::optional<T> amount = convert(v);
        return amount && *amount > 0 ? amount : std::nullopt;
    });
}

} // namespace

// ---------------------------------------------------------------- money readers

std::optional<qint64> LumoraUploadService::moneyInt(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    if (value->isBool())
        return value->toBool() ? 1 : 0;
    if (value->isDouble())
        return truncated(value->toDouble());
    if (!value->isString())
        return std::nullopt;
    QString text = json::trimmed(value->toString());
    text.remove(QLatin1Char(','));
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
    }
    if (const auto d = readDecimal(text))
        return truncated(*d);
    return std::nullopt;
}

std::optional<qint64> LumoraUploadService::findFirstMoney(const QStringList &keys, const QJsonValue &value)
{
    return findFirstPositive<qint64>(keys, value, [](const QJsonValue &v) { return moneyInt(v); });
}

std::optional<double> LumoraUploadService::findFirstMoneyDouble(const QStringList &keys, const QJsonValue &value)
{
    return findFirstPositive<double>(keys, value, [](const QJsonValue &v) -> std::optional<double> {
        if (const auto n = json::numberValue(v))
            return *n;
        if (v.isString()) {
            QString text = json::trimmed(v.toString());
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            return readDecimal(text).value_or(0);
        }
        return 0.0;
    });
}

void LumoraUploadService::collectCreatorFinalNominals(const QJsonValue &value, QList<qint64> &into)
{
    collectFinalNominals(value, into, true);
}

void LumoraUploadService::collectFeeFinalNominals(const QJsonValue &value, QList<qint64> &into)
{
    collectFinalNominals(value, into, false);
}

ParsedFeeResponse LumoraUploadService::parseLumoraFeeResponse(const QJsonObject &json, qint64 basePrice)
{
    const QJsonValue root(json);
    ParsedFeeResponse out;
    out.sellingPrice = findFirstMoney(kSellingKeys, root).value_or(basePrice);
    auto net = findFirstMoney(kNetCreatorKeys, root);
    if (!net)
        net = largest(root, collectCreatorFinalNominals);
    out.netCreator = net.value_or(0);
    auto fee = findFirstMoney(kFeeKeys, root);
    if (!fee)
        fee = largest(root, collectFeeFinalNominals);
    if (fee)
        out.fee = *fee;
    else if (out.netCreator > 0)
        out.fee = std::max<qint64>(out.sellingPrice - out.netCreator, 0);
    out.feePercent = findFirstMoneyDouble(kFeePercentKeys, root).value_or(0);
    return out;
}

// ---------------------------------------------------------------- fee call

QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::preparePrice(
    qint64 basePrice, QString tagID, QString accessToken, std::optional<QString> sessionCurrencyID,
    CancellationToken cancel) const
{
    return priceFlow(*this, basePrice, std::move(tagID), std::move(accessToken), std::move(sessionCurrencyID),
                     std::move(cancel));
}

QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::priceFlow(
    LumoraUploadService self, qint64 basePrice, QString tagID, QString accessToken,
    std::optional<QString> sessionCurrencyID, CancellationToken cancel)
{
    if (basePrice < 0 || tagID.isEmpty())
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Harga tidak boleh negatif dan Canopy wajib diisi."))};
    if (basePrice == 0) {
        const auto currency = co_await self.resolveCurrencyID({}, accessToken, sessionCurrencyID, cancel);
        if (!currency.ok())
            co_return Err{currency.error()};
        co_return LumoraPriceResult{0, 0, 0, 0, 0, currency.value()};
    }

    // The tag comes from a Canopy: encoded in full so it cannot add or change query items.
    const QUrl url = withQuery(appendPath(self.m_baseURL, APIConfig::transactionFeePath),
                               {{QStringLiteral("price"), QString::number(basePrice)}, {QStringLiteral("tag_id"), tagID}});
    const auto reply = co_await self.request(url, "GET", std::nullopt, accessToken, {}, 60, cancel);
    if (!reply.ok())
        co_return Err{reply.error()};
    if (reply->status < 200 || reply->status > 299)
        co_return Err{LumoraUploadError::http(reply->status,
                                              messageOf(reply->body).value_or(QStringLiteral("Gagal menghitung harga.")))};
    const auto parsed = json::parse(reply->body);
    if (!parsed)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};
    if (!parsed->isObject())
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Respons fee bukan object JSON."))};

    const QJsonObject object = parsed->toObject();
    const ParsedFeeResponse fee = parseLumoraFeeResponse(object, basePrice);
    const auto currency = co_await self.resolveCurrencyID(object, accessToken, sessionCurrencyID, cancel);
    if (!currency.ok())
        co_return Err{currency.error()};
    co_return LumoraPriceResult{basePrice, fee.sellingPrice, fee.netCreator, fee.fee, fee.feePercent, currency.value()};
}

// ---------------------------------------------------------------- currency

std::optional<QString> LumoraUploadService::findCurrencyID(const QJsonValue &value)
{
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
    if (sessionCurrencyID && !sessionCurrencyID->isEmpty())
        co_return *sessionCurrencyID;
    if (auto found = findCurrencyID(from); found && !found->isEmpty())
        co_return *found;
    // The profile's own failure is not reported: without a currency the upload cannot go on anyway.
    const auto info = co_await self.fetchCurrency(accessToken, cancel);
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
                                             accessToken, {}, 60, cancel);
    if (!reply.ok())
        co_return Err{reply.error()};
    if (reply->status < 200 || reply->status > 299)
        co_return Err{LumoraUploadError::http(
            reply->status, messageOf(reply->body).value_or(QStringLiteral("Gagal membaca mata uang akun Lumora.")))};
    const auto parsed = json::parse(reply->body, true);
    if (!parsed)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))};
    const auto id = findCurrencyID(*parsed);
    if (!id || id->isEmpty())
        co_return std::optional<LumoraCurrencyInfo>{};
    const QString code = findCurrencyStringValue(kCurrencyCodeKeys, *parsed).value_or(QString());
    const QString name = findCurrencyStringValue(kCurrencyNameKeys, *parsed).value_or(code);
    co_return std::optional<LumoraCurrencyInfo>(LumoraCurrencyInfo{*id, code, name});
}

} // namespace trovara
