#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <optional>

namespace trovara {

// Amounts read from a fee reply.
struct ParsedFeeResponse
{
    qint64 sellingPrice = 0;
    qint64 netCreator = 0;
    qint64 fee = 0;
    double feePercent = 0;

    bool operator==(const ParsedFeeResponse &) const = default;
};

// Reads the amounts of a fee reply. The reply has no fixed shape: every amount may come under one
// of several keys, at any depth, as a number or as text with thousands separators. Stateless.
class FeeReplyReader
{
public:
    FeeReplyReader() = delete;

    // The amounts of a 2xx reply; a missing selling price is the base price, the others 0.
    static ParsedFeeResponse parseLumoraFeeResponse(const QJsonObject &json, qint64 basePrice);

    // The first amount above 0 under one of `keys`, depth first; the outer object's keys win.
    static std::optional<qint64> findFirstMoney(const QStringList &keys, const QJsonValue &value);
    // The same for a percentage, where "," is a decimal point.
    static std::optional<double> findFirstMoneyDouble(const QStringList &keys, const QJsonValue &value);
    // One value as a whole amount: numbers cut toward zero, text with "," as thousands separator.
    static std::optional<qint64> moneyInt(const std::optional<QJsonValue> &value);
    // Every "creator" (or "fee") member's final nominal above 0, at any depth.
    static void collectCreatorFinalNominals(const QJsonValue &value, QList<qint64> &into);
    static void collectFeeFinalNominals(const QJsonValue &value, QList<qint64> &into);
};

} // namespace trovara
