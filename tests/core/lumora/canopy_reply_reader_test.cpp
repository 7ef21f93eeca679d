/*
 * Feeds JSON literals to CanopyReplyReader and compares the results with values worked out by
 * hand. Each literal goes through parse, then either straight to canopies or total, which take a
 * whole reply, or to makeTree, which takes one entry and may refuse it. Checks on single fields go
 * through one, which swaps a refused entry for a placeholder. The cases mostly pin precedence:
 * which key or envelope is read first, and whether an unusable value ends the search or lets the
 * next key have its turn. The fixture fixes the time zone, because start dates are turned into
 * local days.
 */
#include "core/lumora/canopy_reply_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

#include <ctime>

using namespace trovara;

namespace {

// A literal that does not parse gives a null document, whose array() is empty, so a typo in a test
// string shows up as a missing result and not as a parse error.
QJsonValue parse(const char *json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

Canopy one(const char *entryJson)
{
    const auto canopy = CanopyReplyReader::makeTree(parse(entryJson).toObject());
    return canopy.value_or(Canopy{QStringLiteral("<none>"), QStringLiteral("<none>")});
}

class CanopyReader : public ::testing::Test
{
protected:
    // Dates are shown in the local zone; pin it so the expected days hold.
    void SetUp() override
    {
        m_tz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        // tzset makes the C library read TZ again; changing the variable alone need not reach
        // conversions that are already set up.
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", m_tz);
        tzset();
    }
    QByteArray m_tz;
};

} // namespace

TEST_F(CanopyReader, FindsTheListUnderItsEnvelope)
{
    struct Case
    {
        const char *reply;
        QStringList ids;
    };
    // A bare array and the key "items" yield nothing. "result" is tried before "data", but a
    // "result" without a list does not block "data". In the last case "x" is no object and the
    // second dd/A is a repeat, so dd/A and dd/B remain: the same id counts twice when the names
    // differ.
    const QList<Case> cases{
        {R"([{"id":"1","name":"A"}])", {}},
        {R"({"items":[{"id":"1","name":"A"}]})", {}},
        {R"({"result":[{"id":"r","name":"A"}],"data":[{"id":"d","name":"A"}]})", {QStringLiteral("r")}},
        {R"({"result":{"data":[{"id":"rd","name":"A"}]},"data":[{"id":"d","name":"A"}]})", {QStringLiteral("rd")}},
        {R"({"result":{"total":1},"data":{"result":[{"id":"dr","name":"A"}]}})", {QStringLiteral("dr")}},
        {R"({"data":{"data":[{"id":"dd","name":"A"},"x",{"id":"dd","name":"A"},{"id":"dd","name":"B"}]}})",
         {QStringLiteral("dd"), QStringLiteral("dd")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        QStringList ids;
        for (const Canopy &canopy : CanopyReplyReader::canopies(parse(c.reply)))
            ids.append(canopy.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(CanopyReader, IdAndNameMustBeUsable)
{
    // The number 123 becomes the text "123", and "title" stands in for the missing name with its
    // outer spaces removed.
    EXPECT_EQ(one(R"({"tag_id":123,"title":" Bali Run "})").id, QStringLiteral("123"));
    EXPECT_EQ(one(R"({"tag_id":123,"title":" Bali Run "})").name, QStringLiteral("Bali Run"));
    // "tag_id" is read before "id", so its two spaces refuse the entry although "id" holds a
    // usable 9.
    EXPECT_FALSE(CanopyReplyReader::makeTree(parse(R"({"tag_id":"  ","id":"9","name":"A"})").toObject()));
    EXPECT_FALSE(CanopyReplyReader::makeTree(parse(R"({"id":"9","name":" \n "})").toObject()));
    // An empty string counts as absent; a blank one ends the search.
    EXPECT_EQ(one(R"({"id":"9","name":"","title":"T"})").name, QStringLiteral("T"));
    EXPECT_FALSE(CanopyReplyReader::makeTree(parse(R"({"id":"9","name":"  ","title":"T"})").toObject()));

    const Canopy plain = one(R"({"id":"9","name":"A"})");
    EXPECT_EQ(plain.source, QStringLiteral("canopy_search"));
    EXPECT_TRUE(plain.fromSearch);
    EXPECT_TRUE(plain.lines.isEmpty());
}

TEST_F(CanopyReader, LocationAsObjectOrAsJsonText)
{
    const Canopy asObject = one(R"({"id":"1","name":"A","location":{"name":"GBK","city":"Jakarta","bio":"x"}})");
    const Canopy asText = one(R"({"id":"1","name":"A","location":"{\"city\":\"Jakarta\",\"name\":\"GBK\",\"bio\":\"x\"}"})");
    EXPECT_EQ(asObject.locationName, QStringLiteral("GBK"));
    // QJsonObject keeps its keys sorted, so both spellings of the location give the same text, bio
    // before city before name, whatever order the reply used.
    EXPECT_EQ(asObject.locationJSON, QStringLiteral(R"({"bio":"x","city":"Jakarta","name":"GBK"})"));
    EXPECT_EQ(asObject.lines, (QStringList{QStringLiteral("GBK"), QStringLiteral("x")}));
    EXPECT_EQ(asText.locationName, asObject.locationName);
    EXPECT_EQ(asText.locationJSON, asObject.locationJSON);
    EXPECT_EQ(asText.lines, asObject.lines);

    // Text that is not JSON is dropped whole; it is not taken as the name of the place.
    const Canopy notJson = one(R"({"id":"1","name":"A","location":"Jakarta"})");
    EXPECT_FALSE(notJson.locationName);
    EXPECT_FALSE(notJson.locationJSON);
    EXPECT_TRUE(notJson.lines.isEmpty());

    // The nested object has none of its five keys, so the outer one is read with "city".
    EXPECT_EQ(one(R"({"id":"1","name":"A","location":{"location":{"city":"Bandung"},"city":"Jakarta"}})").locationName,
              QStringLiteral("Jakarta"));
}

TEST_F(CanopyReader, StartDateIsStoredAsGivenAndShownAsADate)
{
    struct Case
    {
        const char *value;
        QString shown;
    };
    // 1740816000 is 08:00 UTC on 1 March 2025. A value that is out of range, no real date or has
    // no time of day is shown unchanged. 07:00 at +07:00 is midnight UTC, so a zone west of UTC
    // would show 28 February. Month names are Indonesian, hence "Agu".
    const QList<Case> cases{
        {"1740816000", QStringLiteral("1 Mar 2025")},
        {"1000000000", QStringLiteral("1000000000")},
        {"9999999999999999999992", QStringLiteral("9999999999999999999992")},
        {"2024-13-45", QStringLiteral("2024-13-45")},
        {"2025-03-01T07:00:00Z", QStringLiteral("1 Mar 2025")},
        {"2025-03-01T07:00:00.250+07:00", QStringLiteral("1 Mar 2025")},
        {"2025-08-17T06:00:00Z", QStringLiteral("17 Agu 2025")},
        {"2025-03-01", QStringLiteral("2025-03-01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString entry = QStringLiteral(R"({"id":"1","name":"A","event":{"start_at":"%1"}})").arg(QLatin1String(c.value));
        const Canopy canopy = one(entry.toUtf8().constData());
        EXPECT_EQ(canopy.eventStartDate, QString::fromLatin1(c.value));
        // The entry has no location, so the date is the only line.
        EXPECT_EQ(canopy.lines, QStringList{c.shown});
    }
    // The date is also found outside "event": as a top-level number, kept as its digits, and
    // inside "meta" given as JSON text.
    EXPECT_EQ(one(R"({"id":"1","name":"A","startDate":1740816000})").eventStartDate, QStringLiteral("1740816000"));
    EXPECT_EQ(one(R"({"id":"1","name":"A","meta":"{\"eventDate\":\"x\"}"})").eventStartDate, QStringLiteral("x"));
}

TEST_F(CanopyReader, AtMostTwoLines)
{
    // The place name comes first, then the date, and the bio only fills what is left. Here both
    // lines are taken, so none of its text appears.
    const Canopy canopy = one(
        R"({"id":"1","name":"A","event_date":"2025-03-01T07:00:00Z","location":{"name":"GBK","bio":"one\n\ntwo\nthree"}})");
    EXPECT_EQ(canopy.lines, (QStringList{QStringLiteral("GBK"), QStringLiteral("1 Mar 2025")}));
    // The blank first line is skipped and "x" would be the third. A line that is kept keeps its
    // own spaces.
    const Canopy bioOnly = one(R"({"id":"1","name":"A","location":{"bio":" \nGBK\n  Senayan \nx"}})");
    EXPECT_EQ(bioOnly.lines, (QStringList{QStringLiteral("GBK"), QStringLiteral("  Senayan ")}));
}

TEST_F(CanopyReader, CreatorComesFromItsObjectWhenThereIsOne)
{
    // A creator object settles the matter even when it holds no name, so "Zeva" is not used; a
    // creator that is plain text is passed over for owner_name.
    EXPECT_FALSE(one(R"({"id":"1","name":"A","creator":{"id":5},"owner_name":"Zeva"})").creator);
    EXPECT_EQ(one(R"({"id":"1","name":"A","creator":"x","owner_name":"Zeva"})").creator, QStringLiteral("Zeva"));
    EXPECT_EQ(one(R"({"id":"1","name":"A","creator":{"full_name":"Z Z"}})").creator, QStringLiteral("Z Z"));
}

TEST_F(CanopyReader, CoverAndPageAddressMustBeWebAddresses)
{
    struct Case
    {
        const char *entry;
        std::optional<QString> cover;
    };
    const QList<Case> cases{
        {R"({"cover_url":"https://cdn/a.jpg"})", QStringLiteral("https://cdn/a.jpg")},
        {R"({"cover_url":"//cdn/x.jpg","photo":"https://later-key","cover_image":{"url":"https://cdn/nested.jpg"}})",
         QStringLiteral("https://cdn/nested.jpg")},
        {R"({"cover_url":"HTTPS://X","contents":[{"url":"ftp://x"},{"thumbnail":"http://cdn/c.jpg"}]})",
         QStringLiteral("http://cdn/c.jpg")},
        {R"({"contents":[{"url":"http://cdn/c.jpg"},"x"]})", std::nullopt},
        {R"({"image":{"content":"data:x"},"preview":{"thumbnail_url":"https://cdn/p.jpg"}})", QStringLiteral("https://cdn/p.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // makeTree refuses an entry without id and name, and the result is dereferenced below, so
        // both are added to every case.
        QJsonObject entry = parse(c.entry).toObject();
        entry.insert(QStringLiteral("id"), QStringLiteral("1"));
        entry.insert(QStringLiteral("name"), QStringLiteral("A"));
        EXPECT_EQ(CanopyReplyReader::makeTree(entry)->coverURL, c.cover);
    }
    EXPECT_EQ(one(R"({"id":"1","name":"A","link":"https://lumora.example/c/1"})").canopyURL,
              QStringLiteral("https://lumora.example/c/1"));
    // The relative canopy_url ends the search; "link" is not tried after it.
    EXPECT_FALSE(one(R"({"id":"1","name":"A","canopy_url":"/c/1","link":"https://x"})").canopyURL);
}

TEST_F(CanopyReader, TotalIsFoundUnderItsNamesAndEnvelopes)
{
    struct Case
    {
        const char *reply;
        std::optional<qint64> total;
    };
    // An unusable value passes the turn to the next name: "x" gives way to 7.9, which is cut to 7.
    // Five nested "result" envelopes are followed, a sixth is not. The last case is one above the
    // largest qint64, so "count" is used, and that is exactly the smallest.
    const QList<Case> cases{
        {R"({"total":"x","count":7.9})", 7},
        {R"({"totalCount":"+12"})", 12},
        {R"({"total":"1 2","meta":{"pagination":{"total_count":"-3"}}})", -3},
        {R"({"a":{"b":{"c":{"d":{"e":{"f":{"total":1}}}}}}})", std::nullopt},
        {R"({"result":{"result":{"result":{"result":{"result":{"total":5}}}}}})", 5},
        {R"({"result":{"result":{"result":{"result":{"result":{"result":{"total":6}}}}}}})", std::nullopt},
        {R"([{"total":1}])", std::nullopt},
        {R"({"total":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"total":9223372036854775808,"count":-9223372036854775808})", std::numeric_limits<qint64>::min()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(CanopyReplyReader::total(parse(c.reply)), c.total);
    }
}
