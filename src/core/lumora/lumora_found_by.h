#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QUrl>

#include <optional>

namespace trovara {

// How often today's photos were found on Lumora, summed from its creations listing.
struct LumoraFoundByTotals
{
    // Sum of "found_count" over the counted photos.
    qint64 accuracy5Plus = 0;
    // Sum of "found_count_low".
    qint64 accuracy5Minus = 0;
    // Sum of "confirmed_count".
    qint64 confirmed = 0;
    // Distinct photos dated between the start of the day and the time of reading.
    qint64 photoCount = 0;
    // When the last page of a successful refresh was read.
    std::optional<QDateTime> lastUpdated;
    // Only in the result of one page: the items with an identifier found on it.
    qint64 rawItemCount = 0;
    // Only in the result of one page: it held dated items and every one is before the day began.
    bool isEntirePageOlderThanStartOfDay = false;

    bool operator==(const LumoraFoundByTotals &) const = default;
};

// Reading Lumora's creations listing for the found-by figures. The listing is read tolerantly:
// items may sit at any depth of any envelope.
struct LumoraAnalytics
{
    static constexpr int pageSize = 20;
    static constexpr int maximumPages = 100;

    // One page of the listing, newest first.
    static QUrl lumoraCreationsAnalyticsURL(int page);

    // The totals of one page: photos dated from `onlyDate` to `endDate` (both included), each
    // identifier once. Bytes that are not JSON give the default totals.
    static LumoraFoundByTotals parseLumoraAnalytics(const QByteArray &data, const QDateTime &onlyDate,
                                                    const QDateTime &endDate);

    // An internet date and time with a zone designator, with or without fractional seconds.
    static std::optional<QDateTime> parseDate(const QJsonValue &value);
    // A number cut toward zero (true 1, false 0), or a string of an optionally signed run of digits
    // that fits 64 bits; anything else 0.
    static qint64 intValue(const QJsonValue &value);
};

} // namespace trovara
