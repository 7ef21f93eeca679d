/*
 * Checks how a page of Lumora's creations listing is read into found-by totals, and how its parts
 * are read: dates, counts and the address of the request. The replies are built as JSON, turned
 * into bytes and given to the parser with a fixed start of day and time of reading, so the results
 * depend neither on the clock nor on the machine's zone. Malformed input is expected to give
 * defaults, zero or no value, not an error.
 */
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/lumora/lumora_found_by.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace trovara::test {
namespace {

// A photo counts when its date lies from this instant up to the time of reading below, both
// included.
const QDateTime kDayStart(QDate(2026, 12, 12), QTime(0, 0), QTimeZone::utc());
const QDateTime kReadAt(QDate(2026, 12, 12), QTime(15, 0), QTimeZone::utc());
const QString kToday = QStringLiteral("2026-12-12T08:15:30Z");
const QString kYesterday = QStringLiteral("2026-12-11T22:00:00Z");

QJsonObject photo(const QString &id, const QString &date, qint64 found = 0, qint64 low = 0, qint64 confirmed = 0)
{
    return {{QStringLiteral("content_id"), id},
            {QStringLiteral("content_type"), QStringLiteral("photo")},
            {QStringLiteral("created_at"), date},
            {QStringLiteral("found_count"), found},
            {QStringLiteral("found_count_low"), low},
            {QStringLiteral("confirmed_count"), confirmed}};
}

// A JSON document holds an array or an object at its top, so the reply is wrapped according to
// which of the two it is.
LumoraFoundByTotals read(const QJsonValue &reply)
{
    const QByteArray bytes = reply.isArray() ? QJsonDocument(reply.toArray()).toJson()
                                             : QJsonDocument(reply.toObject()).toJson();
    return LumoraAnalytics::parseLumoraAnalytics(bytes, kDayStart, kReadAt);
}

QJsonObject envelope(const QJsonArray &items)
{
    return {{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items}}}};
}

} // namespace

TEST(FoundByReader, AddsTodaysDistinctPhotosFoundAnywhereInTheReply)
{
    // Items at the top level, in an envelope and nested inside another item are all read; the same
    // identifier twice on a page counts once; a video and yesterday's photo count nowhere.
    QJsonObject outer = photo(QStringLiteral("p1"), kToday, 4, 2, 1);
    // Sits under a key of no special meaning, so it is found only if the search goes on inside an
    // item that was itself recognised.
    outer.insert(QStringLiteral("related"), QJsonArray{photo(QStringLiteral("p2"), kToday, 3, 0, 2)});
    // The repeated p1, the old photo and the video carry large or odd counts, so adding any of
    // them by mistake would show. What remains is p1 and p2: 4 + 3 = 7, 2 + 0 = 2 and 1 + 2 = 3.
    // Of the two p1 entries the first one wins.
    const QJsonArray items{outer,
                           photo(QStringLiteral("p1"), kToday, 100, 100, 100),
                           photo(QStringLiteral("old"), kYesterday, 50, 50, 50),
                           QJsonObject{{QStringLiteral("content_id"), QStringLiteral("v1")},
                                       {QStringLiteral("content_type"), QStringLiteral("video")},
                                       {QStringLiteral("created_at"), kToday},
                                       {QStringLiteral("found_count"), 9}}};
    const LumoraFoundByTotals totals = read(QJsonObject{{QStringLiteral("result"), envelope(items)}});
    EXPECT_EQ(totals.photoCount, 2);
    EXPECT_EQ(totals.accuracy5Plus, 7);
    EXPECT_EQ(totals.accuracy5Minus, 2);
    EXPECT_EQ(totals.confirmed, 3);
    // p1 twice, p2 and the old photo: every identified photo item, counted or not.
    EXPECT_EQ(totals.rawItemCount, 4);
    EXPECT_FALSE(totals.isEntirePageOlderThanStartOfDay);
    // The reader leaves the update time unset; the model fills it in when a refresh succeeds.
    EXPECT_FALSE(totals.lastUpdated.has_value());
}

// Two questions are kept apart. The raw count says whether something is a photo item with a usable
// identifier; the photo count also needs a date within today. A case of 1 and 0 is therefore
// recognised but not counted, and still helps to fill its page.
TEST(FoundByReader, WhatMakesAnItemAndWhetherItCounts)
{
    struct Case
    {
        const char *what;
        QJsonObject item;
        qint64 raw;
        qint64 counted;
    };
    // Both helpers take the object by value, so each case changes its own copy and the base stays
    // as it is.
    auto with = [](QJsonObject o, const char *key, const QJsonValue &value) {
        o.insert(QString::fromLatin1(key), value);
        return o;
    };
    auto without = [](QJsonObject o, const char *key) {
        o.remove(QString::fromLatin1(key));
        return o;
    };
    const QJsonObject base = photo(QStringLiteral("p"), kToday, 1);
    // Without a type, an item passes as a photo if it has the found_count key, even with a null
    // value, and no video address.
    const QJsonObject untyped = without(base, "content_type");
    const Case cases[] = {
        {"type in capitals", with(base, "content_type", QStringLiteral("PHOTO")), 1, 1},
        {"untyped with found_count", untyped, 1, 1},
        {"untyped with a null found_count", with(untyped, "found_count", QJsonValue::Null), 1, 1},
        {"untyped without found_count", without(untyped, "found_count"), 0, 0},
        {"untyped with a video address", with(untyped, "video_url", QStringLiteral("https://v")), 0, 0},
        {"string id", with(without(base, "content_id"), "id", QStringLiteral("p9")), 1, 1},
        {"numeric id only", with(without(base, "content_id"), "id", 42), 0, 0},
        {"original_at today beats created_at yesterday",
         with(with(base, "created_at", kYesterday), "original_at", kToday), 1, 1},
        {"original_at yesterday beats created_at today", with(base, "original_at", kYesterday), 1, 0},
        {"unreadable original_at falls back", with(base, "original_at", QStringLiteral("kemarin")), 1, 1},
        {"after the time of reading", with(base, "created_at", QStringLiteral("2026-12-12T15:00:01Z")), 1, 0},
        {"exactly at the start of the day", with(base, "created_at", QStringLiteral("2026-12-12T00:00:00Z")), 1, 1},
        {"no date", without(base, "created_at"), 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LumoraFoundByTotals totals = read(envelope({c.item}));
        EXPECT_EQ(totals.rawItemCount, c.raw);
        EXPECT_EQ(totals.photoCount, c.counted);
    }
}

TEST(FoundByReader, ANumericIdStillHasItsInsideSearched)
{
    QJsonObject outer = photo(QString(), kToday, 5);
    // Leaves the outer item with only the number 7 as its identifier, which is not accepted. Its
    // found count of 5 must stay out of the sum, while the photo inside it still adds 2.
    outer.remove(QStringLiteral("content_id"));
    outer.insert(QStringLiteral("id"), 7);
    outer.insert(QStringLiteral("children"), QJsonArray{photo(QStringLiteral("inner"), kToday, 2)});
    const LumoraFoundByTotals totals = read(QJsonArray{outer});
    EXPECT_EQ(totals.photoCount, 1);
    EXPECT_EQ(totals.accuracy5Plus, 2);
}

// The flag needs at least one dated item, with all the dated ones before the day's start. Undated
// items have no say, so a page with nothing but undated items, or an empty one, is not called old.
// This flag is what lets the model stop paging at a full page of yesterday.
TEST(FoundByReader, APageIsOlderThanTodayOnlyWhenEveryDatedItemIs)
{
    const QJsonObject undated{{QStringLiteral("content_id"), QStringLiteral("u")},
                              {QStringLiteral("content_type"), QStringLiteral("photo")}};
    EXPECT_TRUE(read(envelope({photo(QStringLiteral("a"), kYesterday), undated})).isEntirePageOlderThanStartOfDay);
    EXPECT_FALSE(read(envelope({photo(QStringLiteral("a"), kYesterday), photo(QStringLiteral("b"), kToday)}))
                     .isEntirePageOlderThanStartOfDay);
    EXPECT_FALSE(read(envelope({undated})).isEntirePageOlderThanStartOfDay);
    EXPECT_FALSE(read(envelope({})).isEntirePageOlderThanStartOfDay);
}

// Includes an error page, an empty body and JSON cut off halfway. Default totals mean no items,
// which the model's paging takes for a short last page.
TEST(FoundByReader, BytesThatAreNotJsonGiveTheDefaultTotals)
{
    for (const QByteArray &bytes : {QByteArray("<html>502</html>"), QByteArray(), QByteArray("{\"data\":")})
        EXPECT_EQ(LumoraAnalytics::parseLumoraAnalytics(bytes, kDayStart, kReadAt), LumoraFoundByTotals{});
}

TEST(FoundByReader, ReadsInternetDatesWithAZone)
{
    // Offsets are converted to UTC: 08:15:30+07:00 becomes 01:15:30, and 08:15:30.5-03:30 becomes
    // 11:45:30.500. Rejected are a space in place of the T, a missing zone, an offset without its
    // colon, and a day that does not exist, such as 30 February.
    const struct
    {
        const char *text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2026-12-12T08:15:30.250Z", QDateTime(QDate(2026, 12, 12), QTime(8, 15, 30, 250), QTimeZone::utc())},
        {"2026-12-12T08:15:30+07:00", QDateTime(QDate(2026, 12, 12), QTime(1, 15, 30), QTimeZone::utc())},
        {"2026-12-12T08:15:30.5-03:30", QDateTime(QDate(2026, 12, 12), QTime(11, 45, 30, 500), QTimeZone::utc())},
        {"2026-12-12 08:15:30Z", std::nullopt},
        {"2026-12-12T08:15:30", std::nullopt},
        {"2026-12-12T08:15:30+0700", std::nullopt},
        {"2026-02-30T08:15:30Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LumoraAnalytics::parseDate(QJsonValue(QString::fromLatin1(c.text))), c.expected);
    }
    // A number is not taken for a timestamp; only text is read as a date.
    EXPECT_EQ(LumoraAnalytics::parseDate(QJsonValue(1765500000)), std::nullopt);
    EXPECT_EQ(LumoraAnalytics::parseDate(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(FoundByReader, ReadsCountsAsWholeNumbersOrZero)
{
    // Text must be a whole number from end to end, with an optional sign: a fraction, a leading
    // space or a value too large for 64 bits gives 0. JSON numbers lose their fraction towards
    // zero, so 3.9 gives 3 and -3.9 gives -3. Booleans count as 1 and 0, and other kinds give 0.
    const struct
    {
        QJsonValue value;
        qint64 expected;
    } cases[] = {
        {QJsonValue(QStringLiteral("12")), 12},
        {QJsonValue(QStringLiteral("-4")), -4},
        {QJsonValue(QStringLiteral("+4")), 4},
        {QJsonValue(QStringLiteral("12.5")), 0},
        {QJsonValue(QStringLiteral(" 12")), 0},
        {QJsonValue(QStringLiteral("")), 0},
        {QJsonValue(QStringLiteral("99999999999999999999")), 0},
        {QJsonValue(3.9), 3},
        {QJsonValue(-3.9), -3},
        {QJsonValue(true), 1},
        {QJsonValue(false), 0},
        {QJsonValue(QJsonValue::Null), 0},
        {QJsonValue(QJsonArray{5}), 0},
        {QJsonValue(QJsonValue::Undefined), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(LumoraAnalytics::intValue(c.value), c.expected);
    }
    // A large count in the reply keeps all its digits.
    const auto document = QJsonDocument::fromJson("[9007199254740993]");
    // This is 2^53 + 1, which a double cannot hold; a detour through one would end in 992.
    EXPECT_EQ(LumoraAnalytics::intValue(document.array().at(0)), 9007199254740993LL);
}

TEST(FoundByReader, AsksForOnePageOfTwentyNewestFirst)
{
    // The address is built from the variable at the time of the call. It is unset again right
    // after, so this made-up host does not reach other tests in the same process.
    qputenv(Endpoints::kLumoraApiUrlVar, "https://lumora.test/api");
    const QUrl url = LumoraAnalytics::lumoraCreationsAnalyticsURL(2);
    qunsetenv(Endpoints::kLumoraApiUrlVar);
    // The limit of 20 has to agree with the page size that the model's paging treats as full.
    EXPECT_EQ(url.toString(),
              QStringLiteral("https://lumora.test/api/gs/v5/creations?page=2&limit=20&filter=all&sort_by=created_at&sort_dir=desc"));
}

} // namespace trovara::test
