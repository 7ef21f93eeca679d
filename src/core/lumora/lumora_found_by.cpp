/*
 * Builds the address of one page of the creations listing and reduces that page's JSON reply to
 * photo counts for a date range. The parser hands the decoded document to a recursive walker,
 * which recognises items by their fields wherever they are nested and adds their numbers to
 * running totals. Date and number readers turn loosely typed fields into UTC times and 64-bit
 * integers. The walker's state lasts for one parse, so an item repeated on two pages is counted in
 * both results.
 */
#include "core/lumora/lumora_found_by.h"

#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <cmath>
#include <limits>

namespace trovara {

namespace {

// Sums stay at the ends of the range instead of wrapping; real listings stay far below them.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    // Overflow needs both operands to have the same sign, so the sign of b alone tells which end
    // was passed.
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Filled by position in parseLumoraAnalytics, so the order of the fields matters.
struct PageWalk
{
    QDateTime onlyDate;
    QDateTime endDate;
    LumoraFoundByTotals totals;
    qint64 itemCount = 0;
    QList<QDateTime> dates;
    QSet<QString> counted;

    void walk(const QJsonValue &value)
    {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // Visiting an object does not stop the descent: an item nested inside another item is
            // examined too.
            visit(object);
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                walk(it.value());
        } else if (value.isArray()) {
            const QJsonArray array = value.toArray();
            for (const QJsonValue &element : array)
                walk(element);
        }
    }

    void visit(const QJsonObject &object)
    {
        const QJsonValue typeValue = object.value(QStringLiteral("content_type"));
        const QString contentType = typeValue.isString() ? typeValue.toString().toLower() : QString();
        const QJsonValue videoValue = object.value(QStringLiteral("video_url"));
        const QString videoURL = videoValue.isString() ? videoValue.toString() : QString();
        QString identifier;
        // A content_id that is a string wins even when empty, and the item is then dropped without
        // trying id. Numeric identifiers are not read.
        if (const QJsonValue content = object.value(QStringLiteral("content_id")); content.isString())
            identifier = content.toString();
        else if (const QJsonValue id = object.value(QStringLiteral("id")); id.isString())
            identifier = id.toString();
        // An object without a usable content_type still passes if it has found_count and no
        // video_url text.
        const bool isItem = contentType == QLatin1String("photo")
                            || (contentType.isEmpty() && videoURL.isEmpty() && object.contains(QStringLiteral("found_count")));
        if (!isItem || identifier.isEmpty())
            return;
        // Counted before the date, range and duplicate checks, so rawItemCount reflects what the
        // page held, not what was added to the totals.
        ++itemCount;
        std::optional<QDateTime> date = LumoraAnalytics::parseDate(object.value(QStringLiteral("original_at")));
        if (!date)
            date = LumoraAnalytics::parseDate(object.value(QStringLiteral("created_at")));
        if (!date)
            return;
        // Recorded before the range check, because the page-age test needs the dates that fall
        // outside the range.
        dates.append(*date);
        // Both ends of the range are inclusive. An identifier is remembered only once it has been
        // added, so an out-of-range copy does not block a later one in range.
        if (*date < onlyDate || *date > endDate || counted.contains(identifier))
            return;
        counted.insert(identifier);
        totals.photoCount = saturatingAdd(totals.photoCount, 1);
        totals.accuracy5Plus = saturatingAdd(totals.accuracy5Plus, LumoraAnalytics::intValue(object.value(QStringLiteral("found_count"))));
        totals.accuracy5Minus =
            saturatingAdd(totals.accuracy5Minus, LumoraAnalytics::intValue(object.value(QStringLiteral("found_count_low"))));
        totals.confirmed = saturatingAdd(totals.confirmed, LumoraAnalytics::intValue(object.value(QStringLiteral("confirmed_count"))));
    }
};

} // namespace

// Sorting is by created_at, while visit prefers original_at, so the dates read from a page may be
// out of order.
QUrl LumoraAnalytics::lumoraCreationsAnalyticsURL(int page)
{
    return withQuery(appendPath(APIConfig::baseURL(), QStringLiteral("/gs/v5/creations")),
                     {{QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("limit"), QString::number(pageSize)},
                      {QStringLiteral("filter"), QStringLiteral("all")},
                      {QStringLiteral("sort_by"), QStringLiteral("created_at")},
                      {QStringLiteral("sort_dir"), QStringLiteral("desc")}});
}

// Unparseable data gives default totals, the same as a page without items.
LumoraFoundByTotals LumoraAnalytics::parseLumoraAnalytics(const QByteArray &data, const QDateTime &onlyDate,
                                                          const QDateTime &endDate)
{
    const std::optional<QJsonValue> document = json::parse(data);
    if (!document)
        return {};
    PageWalk page{onlyDate, endDate, {}, 0, {}, {}};
    page.walk(*document);
    page.totals.rawItemCount = page.itemCount;
    // all_of is true for an empty list, so without the first test a page with no readable date
    // would count as older. Undated items have no say.
    page.totals.isEntirePageOlderThanStartOfDay =
        !page.dates.isEmpty()
        && std::all_of(page.dates.cbegin(), page.dates.cend(), [&](const QDateTime &date) { return date < onlyDate; });
    return page.totals;
}

// Requires a full date, time and zone; anything else gives nullopt.
std::optional<QDateTime> LumoraAnalytics::parseDate(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QString fraction = match.captured(7);
    // Padding then cutting gives milliseconds: "5" becomes "500", and "123456" becomes "123",
    // without rounding.
    const int milliseconds = fraction.isEmpty() ? 0 : QString(fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "+02:30" gives 9000, so 10:00 becomes 07:30 UTC.
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

// Unusable values count as 0, so one bad field does not spoil a sum.
qint64 LumoraAnalytics::intValue(const QJsonValue &value)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble()) {
        // Integers are kept exactly over the whole 64-bit range; other numbers are cut toward zero.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number))
            return 0;
        // The largest qint64 has no exact double, so the bound is 2^63 itself and must be
        // excluded; converting it would be undefined. The lower bound, -2^63, is exact and may be
        // converted.
        if (number >= 9223372036854775808.0)
            return largest;
        if (number < -9223372036854775808.0)
            return smallest;
        return qint64(number);
    }
    if (value.isString()) {
        const QString text = value.toString();
        static const QRegularExpression digits(QStringLiteral(R"(^[+-]?[0-9]+$)"));
        if (!digits.match(text).hasMatch())
            return 0;
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        // Digits too long for 64 bits give 0, unlike JSON numbers, which stop at the limits.
        return ok ? parsed : 0;
    }
    return 0;
}

} // namespace trovara
