/*
 * Checks how the service decides whether faces may be sent for an event. fetchFaceIndexReadiness
 * asks the portal once and turns the reply into an error or an empty optional, which means ready.
 * ensureFaceIndexReady adds state on the service: callers share a running request, and a success
 * is remembered for a minute while a failure is not. The tests tell a remembered answer from a new
 * one by counting requests to the status path.
 */
#include "manual_clock.h"
#include "runner_portal_sync_fixture.h"

#include <QJsonArray>

namespace trovara {
namespace {

using test::FakeReply;
using test::RunnerPortalSyncTest;
using test::run;
using Kind = RunnerSyncError::Kind;

const QString kVersion = RunnerPortalSyncService::faceModelVersion;

class FaceReadinessTest : public RunnerPortalSyncTest
{
protected:
    // The configuration is passed in directly, so these tests need neither a sign-in nor a stored
    // token.
    RunnerPortalConfiguration configuration(const QString &slug) const { return {endpoint(), slug, jakartaToken}; }
    int statusRequests() const { return portal.peer().count("GET", QStringLiteral("/api/face/status")); }
};

TEST_F(FaceReadinessTest, StatusRepliesAreReadByTheRules)
{
    // Enabled and with a key but naming no model, so the field added by the helper below decides
    // each case.
    const QJsonObject on{{QStringLiteral("faceSearchEnabled"), true}, {QStringLiteral("keyConfigured"), true}};
    const auto with = [&](const QString &key, const QJsonValue &value) {
        QJsonObject o = on;
        // Inserting replaces an existing key, which is how one row turns the enabled flag into a
        // string.
        o.insert(key, value);
        return o;
    };
    // The model may be named in any of three fields. The enabled flag must be a real boolean here:
    // the string "true" counts as disabled, stricter than the catalogue's reading. A 200 reply
    // that is not JSON also ends as disabled. For an HTTP error the portal's own JSON message is
    // shown, otherwise a general text with the status code.
    const struct
    {
        FakeReply reply;
        std::optional<Kind> kind;
        QString description;
    } cases[] = {
        {FakeReply::json(200, with(QStringLiteral("supportedModelVersions"), QJsonArray{QStringLiteral("lama"), kVersion})), {}, {}},
        {FakeReply::json(200, with(QStringLiteral("preferredModelVersion"), kVersion)), {}, {}},
        {FakeReply::json(200, with(QStringLiteral("modelVersion"), kVersion)), {}, {}},
        {FakeReply::json(200, with(QStringLiteral("supportedModelVersions"), QJsonArray{})), Kind::faceModelMismatch, {}},
        {FakeReply::json(200, QJsonObject{{QStringLiteral("faceSearchEnabled"), true}, {QStringLiteral("modelVersion"), kVersion}}),
         Kind::faceIndexKeyNotConfigured, {}},
        {FakeReply::json(200, with(QStringLiteral("faceSearchEnabled"), QStringLiteral("true"))), Kind::faceSearchDisabled, {}},
        {FakeReply::raw(200, "<html>"), Kind::faceSearchDisabled, {}},
        {FakeReply::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("Worker sedang pemeliharaan.")}}), Kind::server,
         QStringLiteral("Worker sedang pemeliharaan.")},
        {FakeReply::raw(503, "<html>error</html>", "text/html"), Kind::server,
         QStringLiteral("Pemeriksaan kesiapan indeks wajah gagal (HTTP 503).")},
    };
    for (const auto &c : cases) {
        portal.peer().on("GET", QStringLiteral("/api/face/status"), c.reply);
        const std::optional<RunnerSyncError> error = run(RunnerPortalSyncService::fetchFaceIndexReadiness(configuration(jakarta)));
        // Must stop the test on a mismatch, since both optionals are dereferenced below.
        ASSERT_EQ(error.has_value(), c.kind.has_value()) << c.reply.body.toStdString();
        if (error) {
            EXPECT_EQ(error->kind, *c.kind) << c.reply.body.toStdString();
            if (!c.description.isEmpty()) {
                EXPECT_EQ(error->description(), c.description);
            }
        }
    }
    const auto request = portal.peer().requests().last();
    // The token in the configuration is not sent; the query string alone names the event.
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.rawQuery, QStringLiteral("event=jakarta-10k-2026"));
}

TEST_F(FaceReadinessTest, OneRequestPerEventIsSharedAndASuccessIsTrustedForAMinute)
{
    test::ManualClock clock;
    portal.peer().on("GET", QStringLiteral("/api/face/status"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("faceSearchEnabled"), true},
                                                      {QStringLiteral("keyConfigured"), true},
                                                      {QStringLiteral("modelVersion"), kVersion}})
                         .withDelay(std::chrono::milliseconds(100)));
    // The outer optional tells whether the call has finished, the inner one whether it found an
    // error.
    std::optional<std::optional<RunnerSyncError>> first, second;
    // The lambdas are kept in named variables because a coroutine reaches its captures through the
    // lambda object, which has to outlive the suspension.
    auto a = [&]() -> QCoro::Task<> { first = co_await service->ensureFaceIndexReady(configuration(jakarta)); };
    auto b = [&]() -> QCoro::Task<> { second = co_await service->ensureFaceIndexReady(configuration(jakarta)); };
    // The first call runs up to its suspension before the second starts, and the delayed reply
    // keeps that request open for the second to join.
    a();
    b();
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);
    EXPECT_EQ(statusRequests(), 1);

    clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(run(service->ensureFaceIndexReady(configuration(jakarta))));
    EXPECT_EQ(statusRequests(), 1);
    // 59 and 2 make 61 seconds after the success, just past the minute, so the portal is asked
    // again.
    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(run(service->ensureFaceIndexReady(configuration(jakarta))));
    EXPECT_EQ(statusRequests(), 2);
}

TEST_F(FaceReadinessTest, AFailureIsNotRemembered)
{
    portal.peer().on("GET", QStringLiteral("/api/face/status"), FakeReply::json(200, QJsonObject{}));
    EXPECT_EQ(run(service->ensureFaceIndexReady(configuration(jakarta)))->kind, Kind::faceSearchDisabled);
    EXPECT_TRUE(run(service->ensureFaceIndexReady(configuration(jakarta))));
    // A remembered failure would have left this at one.
    EXPECT_EQ(statusRequests(), 2);
    // A plain HTTP address ends as its own kind of error, not as a failed server check.
    const RunnerPortalConfiguration plain{QStringLiteral("http://runner.example"), jakarta, jakartaToken};
    EXPECT_EQ(run(service->ensureFaceIndexReady(plain))->kind, Kind::invalidEndpoint);
}

} // namespace
} // namespace trovara
