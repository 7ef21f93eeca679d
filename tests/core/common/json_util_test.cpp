/*
 * Pins down the contract of the JSON helpers: how dates, UUIDs and numbers convert, which input is
 * refused, and how objects are read and written. The tests share no state, so they can run in any
 * order. Conversions are checked against literal values, and refusals appear as empty results or
 * as a reader whose ok() is false.
 */
#include "core/common/json_util.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

TEST(JsonUtil, ReferenceDatesRoundTrip)
{
    const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(json::toReferenceSeconds(epoch2001), 0.0);
    // The reference epoch is 978307200 s after the Unix epoch, so the negated value must land on
    // Unix time 0.
    EXPECT_EQ(json::fromReferenceSeconds(-978307200.0).toMSecsSinceEpoch(), 0);
    // The odd 123 ms matters: 787312800.123 s has no exact double, so the way back must recover
    // the precise millisecond.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1765620000123LL, QTimeZone::utc());
    EXPECT_EQ(json::fromReferenceSeconds(json::toReferenceSeconds(t)), t);
}

TEST(JsonUtil, UuidTextIsCanonicalUpperCase)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(json::uuidText(uuid), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(json::parseUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")), uuid);
    // QUuid itself accepts braces, as the setup above shows, but parseUuid must refuse them.
    EXPECT_FALSE(json::parseUuid(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")));
    EXPECT_FALSE(json::parseUuid(QStringLiteral("not-a-uuid")));
}

TEST(JsonUtil, ParseToleratesFragmentsOnlyWhenAsked)
{
    EXPECT_FALSE(json::parse("42"));
    EXPECT_EQ(json::parse("42", true)->toInteger(), 42);
    EXPECT_EQ(json::parse("\"x\"", true)->toString(), QStringLiteral("x"));
    // A parsed null is a present result holding a null value, distinct from the empty result that
    // signals failure.
    EXPECT_TRUE(json::parse("null", true)->isNull());
    EXPECT_FALSE(json::parse("{oops", true));
    EXPECT_FALSE(json::parse("", true));
    EXPECT_TRUE(json::parse("[1,2]")->isArray());
}

TEST(JsonUtil, NumberTextKeepsLargeIdentifiersExact)
{
    // The id is 2^53 + 1; passing through a double would turn it into 9007199254740992.
    const auto doc = json::parse(R"({"id": 9007199254740993, "half": 1.5, "twelve": 12.0, "yes": true, "neg": -7})");
    const QJsonObject o = doc->toObject();
    EXPECT_EQ(json::numberText(o.value(QStringLiteral("id"))), QStringLiteral("9007199254740993"));
    EXPECT_EQ(json::numberText(o.value(QStringLiteral("half"))), QStringLiteral("1.5"));
    EXPECT_EQ(json::numberText(o.value(QStringLiteral("twelve"))), QStringLiteral("12"));
    EXPECT_EQ(json::numberText(o.value(QStringLiteral("yes"))), QStringLiteral("1"));
    EXPECT_EQ(json::numberText(o.value(QStringLiteral("neg"))), QStringLiteral("-7"));
    EXPECT_EQ(json::numberValue(o.value(QStringLiteral("yes"))), 1.0);
}

TEST(JsonUtil, StrictReaderFailsOnMissingOrMistypedRequiredKeys)
{
    struct Case
    {
        const char *json;
        bool ok;
    };
    const Case cases[] = {
        {R"({"name":"a","count":3,"note":null})", true},
        {R"({"name":"a","count":3})", true},
        {R"({"count":3})", false},                  // required key missing
        {R"({"name":null,"count":3})", false},      // null is not a string
        {R"({"name":"a","count":"3"})", false},     // wrong type
        {R"({"name":"a","count":3.5})", false},     // not an integer
        {R"({"name":"a","count":3,"note":5})", false}, // optional present with the wrong type
    };
    for (const Case &c : cases) {
        // Failure must stick: with the name missing, the later count read succeeds, yet ok() must
        // still be false at the end.
        json::ObjectReader r(QJsonDocument::fromJson(c.json).object());
        r.string(QStringLiteral("name"));
        r.integer(QStringLiteral("count"));
        r.optString(QStringLiteral("note"));
        EXPECT_EQ(r.ok(), c.ok) << c.json;
    }
}

TEST(JsonUtil, WriterLeavesAbsentOptionalsOut)
{
    const QJsonObject o = json::ObjectWriter()
                              .set(QStringLiteral("a"), QStringLiteral("x"))
                              .setOptional(QStringLiteral("b"), std::optional<QString>())
                              .setOptional(QStringLiteral("c"), std::optional<QString>(QStringLiteral("y")))
                              .object();
    // QJsonObject returns its keys sorted, so this checks which keys exist, not the order they
    // were set.
    EXPECT_EQ(o.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}
