/*
 * Picks the selling price, the creator's net amount, the fee and the fee percentage out of a JSON
 * reply of unknown layout. parseLumoraFeeResponse() looks each amount up by its key names first;
 * net and fee then fall back to the largest "final" nominal that collectFinalNominals() gathers
 * from the whole reply. Whole amounts go through moneyInt(), while percentages take a separate
 * route because a comma means something else there. Zero and negative hits count as not found in
 * both searches, so a placeholder 0 does not hide a real amount elsewhere.
 */
#include "core/lumora/fee_reply_reader.h"

#include "core/common/json_util.h"
#include "core/lumora/lumora_json_search.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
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

// A decimal number in C notation; infinities and NaN are no amount.
std::optional<double> readDecimal(const QString &text)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Runs `collect` over the value into a fresh list and returns the biggest amount. The empty check
// has to come first: max_element() of an empty list is its end, which must not be dereferenced.
template<typename Collect>
std::optional<qint64> largest(const QJsonValue &value, Collect collect)
{
    QList<qint64> amounts;
    collect(value, amounts);
    if (amounts.isEmpty())
        return std::nullopt;
    return *std::max_element(amounts.cbegin(), amounts.cend());
}

// Walks the whole tree and appends every match instead of stopping at the first. For example
// {"lumora_fee":{"final":{"nominal":"2,500"}}} adds 2500 when `creator` is false and nothing when
// it is true.
void collectFinalNominals(const QJsonValue &value, QList<qint64> &into, bool creator)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // Dropping underscores and case lets one comparison cover both spellings: lumora_fee
            // and lumoraFee both become "lumorafee".
            QString name = it.key();
            name.remove(QLatin1Char('_'));
            name = name.toLower();
            const bool matches = creator ? name == QLatin1String("creator")
                                         : (name == QLatin1String("lumorafee") || name == QLatin1String("fee"));
            if (matches && it.value().isObject()) {
                const QJsonValue final = it.value().toObject().value(QStringLiteral("final"));
                if (final.isObject()) {
                    const QJsonObject finalObject = final.toObject();
                    // A missing nominal is passed on as nullopt, for which moneyInt() returns
                    // none, so nothing is added.
                    const auto nominal = finalObject.constFind(QStringLiteral("nominal"));
                    const auto amount = FeeReplyReader::moneyInt(
                        nominal == finalObject.constEnd() ? std::nullopt : std::optional<QJsonValue>(*nominal));
                    if (amount && *amount > 0)
                        into.append(*amount);
                }
            }
            // The descent also enters a member that has just matched, so further matches nested
            // inside it are collected too.
            collectFinalNominals(it.value(), into, creator);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collectFinalNominals(element, into, creator);
    }
}

// Wraps `convert` so that a value of 0 or less is reported to the search as no hit, and the search
// goes on to later keys and deeper objects.
template<typename T, typename Convert>
std::optional<T> findFirstPositive(const QStringList &keys, const QJsonValue &value, Convert convert)
{
    return findFirstJSON<T>(keys, value, [&convert](const QJsonValue &v) -> std::optional<T> {
        const std::optional<T> amount = convert(v);
        return amount && *amount > 0 ? amount : std::nullopt;
    });
}

} // namespace

std::optional<qint64> FeeReplyReader::moneyInt(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    if (value->isBool())
        return value->toBool() ? 1 : 0;
    if (value->isDouble())
        return json::truncatedInteger(*value);
    if (!value->isString())
        return std::nullopt;
    // Commas are dropped as thousands separators: "1,250,000" gives 1250000, but "12,5" gives 125.
    // Text where a comma is a decimal point must therefore not come through here.
    QString text = json::trimmed(value->toString());
    text.remove(QLatin1Char(','));
    if (text.isEmpty())
        return std::nullopt;
    // Plain digits are read as an integer, not through a double, which holds whole numbers exactly
    // only up to 2^53. Digits too long for 64 bits make toLongLong() fail and fall through to the
    // decimal reading below.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
    }
    if (const auto d = readDecimal(text))
        return json::truncatedInteger(*d);
    return std::nullopt;
}

std::optional<qint64> FeeReplyReader::findFirstMoney(const QStringList &keys, const QJsonValue &value)
{
    return findFirstPositive<qint64>(keys, value, [](const QJsonValue &v) { return moneyInt(v); });
}

std::optional<double> FeeReplyReader::findFirstMoneyDouble(const QStringList &keys, const QJsonValue &value)
{
    return findFirstPositive<double>(keys, value, [](const QJsonValue &v) -> std::optional<double> {
        if (const auto n = json::numberValue(v))
            return *n;
        if (v.isString()) {
            QString text = json::trimmed(v.toString());
            // "2,5" is read as 2.5. Text with both separators, such as "1,234.5", becomes
            // "1.234.5", cannot be read and counts as 0, which findFirstPositive() treats as no
            // hit.
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            return readDecimal(text).value_or(0);
        }
        return 0.0;
    });
}

void FeeReplyReader::collectCreatorFinalNominals(const QJsonValue &value, QList<qint64> &into)
{
    collectFinalNominals(value, into, true);
}

void FeeReplyReader::collectFeeFinalNominals(const QJsonValue &value, QList<qint64> &into)
{
    collectFinalNominals(value, into, false);
}

ParsedFeeResponse FeeReplyReader::parseLumoraFeeResponse(const QJsonObject &json, qint64 basePrice)
{
    const QJsonValue root(json);
    ParsedFeeResponse out;
    out.sellingPrice = findFirstMoney(kSellingKeys, root).value_or(basePrice);
    auto net = findFirstMoney(kNetCreatorKeys, root);
    // The fallback runs only when no key gave a positive net, so a directly named amount beats any
    // nested nominal, even a larger one.
    if (!net)
        net = largest(root, collectCreatorFinalNominals);
    out.netCreator = net.value_or(0);
    auto fee = findFirstMoney(kFeeKeys, root);
    if (!fee)
        fee = largest(root, collectFeeFinalNominals);
    // A stated fee wins over a calculated one. The difference is taken only when the net is known,
    // since with a net of 0 the whole selling price would pass for the fee. With a base price of
    // 50000 and only {"creator":{"final":{"nominal":45000}}}, the price is 50000, the net 45000
    // and the fee 5000; a net above the price gives 0.
    if (fee)
        out.fee = *fee;
    else if (out.netCreator > 0)
        out.fee = std::max<qint64>(out.sellingPrice - out.netCreator, 0);
    out.feePercent = findFirstMoneyDouble(kFeePercentKeys, root).value_or(0);
    return out;
}

} // namespace trovara
