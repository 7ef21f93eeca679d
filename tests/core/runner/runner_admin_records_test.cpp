/*
 * Checks how portal replies and the stored identity are turned into records, with literal JSON and
 * no network. Portal replies go through decodeRunnerAdminReply, which converts snake_case keys and
 * refuses the whole reply when one field has the wrong type. The stored identity is read by its
 * own functions, which leave keys as they are. The last test covers the text shown for a refused
 * request, including bodies that are not JSON.
 */
#include "test_util.h"

#include "core/runner/runner_admin_records.h"

#include <gtest/gtest.h>

namespace trovara {
namespace {

// Only underscores between words are converted. Those at the start and end are kept, a run in the
// middle counts as one, and a key without underscores is returned unchanged, capitals included. So
// "_owner_scoped__" keeps its first "_", turns "owner_scoped" into "ownerScoped" and gets its "__"
// back, while "EVENT_ROLE" is lower-cased word by word before the second word gets its capital.
TEST(RunnerAdminRecords, SnakeCaseKeysAreConvertedAsTheDecoderDoes)
{
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("price_per_photo"), QStringLiteral("pricePerPhoto")},
        {QStringLiteral("pricePerPhoto"), QStringLiteral("pricePerPhoto")},
        {QStringLiteral("EventDate"), QStringLiteral("EventDate")},
        {QStringLiteral("id"), QStringLiteral("id")},
        {QStringLiteral("EVENT_ROLE"), QStringLiteral("eventRole")},
        {QStringLiteral("face__search"), QStringLiteral("faceSearch")},
        {QStringLiteral("_owner_scoped__"), QStringLiteral("_ownerScoped__")},
        {QStringLiteral("___"), QStringLiteral("___")},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(RunnerAdminJson::convertFromSnakeCase(key), expected) << key.toStdString();
}

// One bad event makes the whole envelope unreadable; it is not dropped from the list. An optional
// field may be absent, but a present one must have the right type: face_search_enabled takes the
// numbers 0 and 1 but not true, bundle_threshold takes no fraction and a price takes no text.
TEST(RunnerAdminRecords, EventsAreReadStrictlyUnderEitherKeyForm)
{
    struct Case
    {
        const char *body;
        bool readable;
    };
    // The envelope's own fields are looser than an event's: "events" may be null or absent, but a
    // slug may not be null. The top level has to be an object, so an empty array fails where an
    // empty object is read.
    const Case cases[] = {
        {R"({"events":[{"slug":"a","name":"A","event_date":"2026-01-02","face_search_enabled":1,"price_per_photo":15000.5}]})", true},
        {R"({"events":[{"slug":"a","name":"A","eventDate":"2026-01-02","faceSearchEnabled":0}]})", true},
        {R"({"events":[{"slug":"a","name":"A","faceSearchEnabled":true}]})", false},
        {R"({"events":[{"slug":"a","name":"A","bundle_threshold":1.5}]})", false},
        {R"({"events":[{"slug":"a","name":"A","price_per_photo":"15000"}]})", false},
        {R"({"events":[{"slug":"a","name":"A"},{"name":"no slug"}]})", false},
        {R"({"events":[{"slug":null,"name":"A"}]})", false},
        {R"({"events":"none"})", false},
        {R"({"events":null,"owner_scoped":true})", true},
        {R"({})", true},
        {R"([])", false},
        {"<html>", false},
    };
    for (const Case &c : cases) {
        const auto envelope = decodeRunnerAdminReply<RunnerAdminNativeEventsEnvelope>(QByteArray(c.body));
        EXPECT_EQ(envelope.has_value(), c.readable) << c.body;
    }

    // The first case again, now for its values: the snake_case keys have reached the camelCase
    // fields, and the half in the price is not rounded away.
    const auto read = decodeRunnerAdminReply<RunnerAdminNativeEventsEnvelope>(QByteArray(cases[0].body));
    ASSERT_TRUE(read && read->events);
    const RunnerAdminNativeEvent &e = read->events->first();
    EXPECT_EQ(e.eventDate, QStringLiteral("2026-01-02"));
    EXPECT_EQ(e.faceSearchEnabled, 1);
    EXPECT_EQ(e.pricePerPhoto, 15000.5);
    EXPECT_FALSE(e.description.has_value());

    // A key with a capital first letter has no underscore to convert, so it stays "EventDate" and
    // does not match eventDate. It is ignored like an unknown key: the event is still read, with
    // its date unset.
    const auto capital = decodeRunnerAdminReply<RunnerAdminNativeEventsEnvelope>(
        QByteArray(R"({"events":[{"slug":"a","name":"A","EventDate":"2026-01-02"}]})"));
    ASSERT_TRUE(capital && capital->events);
    EXPECT_FALSE(capital->events->first().eventDate.has_value());

    // Absent fields stay unset rather than becoming empty lists or false, so a caller can tell
    // "not sent" from "sent empty".
    const auto empty = decodeRunnerAdminReply<RunnerAdminNativeEventsEnvelope>(QByteArray("{}"));
    EXPECT_FALSE(empty->events || empty->ownerScoped || empty->scope || empty->photographerScope);
}

TEST(RunnerAdminRecords, AnOrderNeedsItsIdentifierAndStatus)
{
    // Wraps a single order in an envelope, so each check below differs only in the order's own
    // fields.
    const auto read = [](const char *order) {
        return decodeRunnerAdminReply<RunnerAdminNativeOrdersEnvelope>(QByteArray(R"({"orders":[)") + order + "]}");
    };
    // paid_at is plain text to the decoder: "kemarin" is no date and is still kept as it came.
    const auto good = read(R"({"id":"ord-1","event_slug":"run","status":"paid","photo_count":3,"paid_at":"kemarin"})");
    ASSERT_TRUE(good && good->orders);
    EXPECT_EQ(good->orders->first().orderID, QStringLiteral("ord-1"));
    EXPECT_EQ(good->orders->first().eventSlug, QStringLiteral("run"));
    EXPECT_EQ(good->orders->first().photoCount, 3);
    EXPECT_EQ(good->orders->first().paidAt, QStringLiteral("kemarin"));

    // A missing status and a null one are refused alike, and "orderId" does not stand in for "id"
    // although the record's field is named orderID.
    EXPECT_FALSE(read(R"({"id":"ord-1","event_slug":"run"})"));
    EXPECT_FALSE(read(R"({"id":"ord-1","event_slug":"run","status":null})"));
    EXPECT_FALSE(read(R"({"orderId":"ord-1","event_slug":"run","status":"paid"})"));
}

// The identity uses camelCase keys on disk and is read without the conversion that portal replies
// get. Changing the key form on one side only would lose the full name of people already signed
// in.
TEST(RunnerAdminRecords, TheStoredIdentityIsWrittenAndReadWithoutKeyConversion)
{
    RunnerAdminNativeSession session;
    session.username = QStringLiteral("fotografer01");
    session.fullName = QStringLiteral("Foto Satu");
    session.role = QStringLiteral("Photographer");
    const QJsonObject written = session.toJson();
    // authenticated was never set, so it is left out instead of being written as null. QJsonObject
    // gives its keys in sorted order, which is why fullName comes first.
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("fullName"), QStringLiteral("role"), QStringLiteral("username")}));
    EXPECT_EQ(RunnerAdminNativeSession::fromJson(written), session);

    // The snake_case "full_name" is not recognised here. The identity is still read, with fullName
    // unset.
    const auto stored = RunnerAdminNativeSession::fromStoredJson(R"({"username":"x","role":"Operator","full_name":"X"})");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->authenticated.has_value());
    EXPECT_FALSE(stored->fullName.has_value());
    EXPECT_FALSE(RunnerAdminNativeSession::fromStoredJson("not json"));
}

TEST(RunnerAdminRecords, ARefusalSaysItsDescriptionElseItsErrorElseTheStatus)
{
    // A blank description counts as absent, so the error is used. A description of the wrong type
    // spoils the whole body: in the case with 7, even the readable "forbidden" is passed over for
    // the status text.
    const QList<QPair<QByteArray, QString>> cases = {
        {R"({"error":"forbidden","description":"Akses ditolak."})", QStringLiteral("Akses ditolak.")},
        {R"({"error":"forbidden"})", QStringLiteral("forbidden")},
        {R"({"error":"forbidden","description":"  "})", QStringLiteral("forbidden")},
        {R"({"description":7,"error":"forbidden"})", QStringLiteral("HTTP 409")},
        {"<html><body>Bad gateway</body></html>", QStringLiteral("HTTP 409")},
        {"", QStringLiteral("HTTP 409")},
    };
    for (const auto &[body, expected] : cases)
        EXPECT_EQ(RunnerAdminNativeErrorEnvelope::message(body, 409), expected) << body.toStdString();
}

} // namespace
} // namespace trovara
