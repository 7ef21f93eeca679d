/*
 * Covers the way a photo record becomes a post to the runner portal and the way the portal's
 * answer becomes a result. The first test needs no server: it hands records to sourceURLs and
 * checks the links or the refusal that come back. The others run publish against the fixture's
 * portal, set its replies through peer() where needed, and read the recorded requests afterwards.
 * The error texts are compared whole, so a reworded message shows up here as a failure.
 */
#include "runner_portal_sync_fixture.h"

#include "core/common/endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace trovara {
namespace {

using test::FakeReply;
using test::RunnerPortalSyncTest;
namespace Transport = RunnerPortalSyncTransport;

// The id is built from the trimmed remoteID, but the remoteID field keeps its spaces, so a padded
// identifier reaches the transport exactly as the test wrote it. URLs left out stay nullopt, which
// differs from an empty string. The capture time is fixed in UTC so that takenAt can be compared
// as exact text.
BIBAnalysisRecord record(const QString &remoteID, std::optional<QString> remoteURL = {}, std::optional<QString> previewURL = {})
{
    BIBAnalysisRecord r;
    r.id = QStringLiteral("remote:") + remoteID.trimmed();
    r.fileName = QStringLiteral("DSC_0001.JPG");
    r.filePath = QStringLiteral("/tidak/ada/DSC_0001.JPG");
    r.remoteID = remoteID;
    r.remoteURL = std::move(remoteURL);
    r.previewURL = std::move(previewURL);
    r.uploadedAt = QDateTime(QDate(2024, 5, 1), QTime(3, 4, 5), QTimeZone::utc());
    return r;
}

QString drive()
{
    return Endpoints::googleDriveWebUrl().host();
}

TEST(RunnerPortalLinks, DrivePhotosGetStableLinksAndLumoraPhotosOnlyLastingOnes)
{
    const QString id = QStringLiteral("1AbC_def-XYZ");
    const QString lumora = QStringLiteral("https://media.") + Endpoints::lumoraSiteDomain();
    // Drive is recognised by a lower-case "gdrive:" prefix or by a Drive link on a record whose
    // identifier says nothing. "GDRIVE:" therefore falls through to the Lumora rule and, with no
    // links, gets the Lumora refusal. Each refused Lumora row after that changes one thing in the
    // original link of the accepted row: a signature query, an upload-url path, plain http, a port
    // or a foreign host. The preview link stays good, so a single bad link is enough to refuse the
    // pair.
    const struct
    {
        BIBAnalysisRecord r;
        QString provider; // empty: refused
        // Read only when sourceURLs fails, so accepted rows leave it empty.
        QString refusal;
    } cases[] = {
        {record(QStringLiteral("  gdrive:") + id + QStringLiteral(" ")), QStringLiteral("google_drive"), {}},
        {record(QStringLiteral("gdrive:short")), {}, RunnerSyncError::driveIdMessage},
        {record(QStringLiteral("gdrive:bad*id12345")), {}, RunnerSyncError::driveIdMessage},
        {record(QStringLiteral("x"), QStringLiteral("https://") + drive() + QStringLiteral("/file/d/") + id + QStringLiteral("/view")),
         QStringLiteral("google_drive"), {}},
        {record(QStringLiteral("x"), QStringLiteral("https://") + drive() + QStringLiteral("/file/d/")), {}, RunnerSyncError::driveIdMessage},
        {record(QStringLiteral("GDRIVE:") + id), {}, RunnerSyncError::lumoraLinksMessage},
        {record(QStringLiteral("lumora:1"), lumora + QStringLiteral("/o.jpg"), lumora + QStringLiteral("/p.jpg")), QStringLiteral("lumora"), {}},
        {record(QStringLiteral("lumora:1"), lumora + QStringLiteral("/o.jpg?X-Amz-Signature=1"), lumora + QStringLiteral("/p.jpg")), {}, RunnerSyncError::lumoraLinksMessage},
        {record(QStringLiteral("lumora:1"), lumora + QStringLiteral("/upload-url/o.jpg"), lumora + QStringLiteral("/p.jpg")), {}, RunnerSyncError::lumoraLinksMessage},
        {record(QStringLiteral("lumora:1"), QStringLiteral("http://media.") + Endpoints::lumoraSiteDomain() + QStringLiteral("/o.jpg"), lumora + QStringLiteral("/p.jpg")), {}, RunnerSyncError::lumoraLinksMessage},
        {record(QStringLiteral("lumora:1"), lumora + QStringLiteral(":8443/o.jpg"), lumora + QStringLiteral("/p.jpg")), {}, RunnerSyncError::lumoraLinksMessage},
        {record(QStringLiteral("lumora:1"), QStringLiteral("https://evil.example/o.jpg"), lumora + QStringLiteral("/p.jpg")), {}, RunnerSyncError::lumoraLinksMessage},
    };
    for (const auto &c : cases) {
        const auto links = Transport::sourceURLs(c.r);
        // Asserted, not merely expected, because the branch below reads either the value or the
        // error on the strength of it. The identifier and URL in the message tell which row
        // failed.
        ASSERT_EQ(links.ok(), !c.provider.isEmpty()) << c.r.remoteID->toStdString() << " " << c.r.remoteURL.value_or(QString()).toStdString();
        if (links) {
            EXPECT_EQ(links->provider, c.provider);
        } else {
            EXPECT_EQ(links.error().description(), c.refusal);
        }
    }
    // Reuses row 0, which must therefore stay first in the table. Its identifier is padded and
    // prefixed, yet both links must carry the bare id, so trimming and cutting off the prefix come
    // before the links are built.
    const auto driveLinks = Transport::sourceURLs(cases[0].r);
    EXPECT_EQ(driveLinks->preview.toString(), QStringLiteral("https://") + drive() + QStringLiteral("/thumbnail?id=") + id + QStringLiteral("&sz=w1280"));
    EXPECT_EQ(driveLinks->original.toString(), QStringLiteral("https://") + drive() + QStringLiteral("/uc?export=download&id=") + id);
}

TEST_F(RunnerPortalSyncTest, OnePhotoIsPostedWithItsTokenLinksAndSortedBody)
{
    BIBAnalysisRecord r = record(QStringLiteral(" gdrive:1AbC_def-XYZ "));
    r.treeName = QStringLiteral("Jakarta 10K");
    // The second candidate has the higher confidence, 0.99, but only "1234" is passed to publish.
    // The body must then hold that one code with its own 0.9, not the best value of the record.
    r.candidates = {{QStringLiteral("1234"), QStringLiteral("1234"), 0.9f, 1}, {QStringLiteral("55"), QStringLiteral("55"), 0.99f, 4}};
    // The two extra slashes must be gone from the address before the path is joined on; otherwise
    // rawPath below would not be the plain "/api/ingest/external".
    const RunnerPortalConfiguration configuration{endpoint() + QStringLiteral("//"), jakarta, jakartaToken};
    const auto result = test::run(Transport::publish(r, configuration, {QStringLiteral("1234")}, RunnerFaceDescriptors{}));
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result->galleryPublished, true);

    const auto request = portal.peer().requests("POST", QStringLiteral("/api/ingest/external")).last();
    EXPECT_EQ(request.rawPath, QStringLiteral("/api/ingest/external"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + jakartaToken.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    // Compared as raw bytes because a parsed object would no longer show the key order, which runs
    // alphabetically from allowEmptyBib to visibility. The odd confidence is 0.9f widened from
    // float to double: the nearest float to 0.9 prints as 0.8999999761581421.
    EXPECT_TRUE(request.body.startsWith("{\"allowEmptyBib\":true,\"bibCodes\":[\"1234\"],\"confidence\":0.8999999761581421,"));
    EXPECT_TRUE(request.body.endsWith("\"visibility\":\"public\"}"));
    const QJsonObject body = request.json();
    // The reference goes out with its spaces, and the photoId below is computed from that same
    // untrimmed text. Trimming in only one of the two places would give the same photo a different
    // photoId.
    EXPECT_EQ(body.value(QStringLiteral("sourceRef")).toString(), QStringLiteral(" gdrive:1AbC_def-XYZ "));
    EXPECT_EQ(body.value(QStringLiteral("photoId")).toString(),
              Transport::photoId(QStringLiteral("google_drive"), QStringLiteral(" gdrive:1AbC_def-XYZ ")));
    EXPECT_EQ(body.value(QStringLiteral("photoId")).toString().size(), 50);
    EXPECT_EQ(body.value(QStringLiteral("takenAt")).toString(), QStringLiteral("2024-05-01T03:04:05Z"));
    EXPECT_EQ(body.value(QStringLiteral("manualConfirmed")), QJsonValue(false));
    // An empty descriptor list was passed, and it must leave out both the embeddings and the model
    // version instead of sending an empty array.
    EXPECT_FALSE(body.contains(QStringLiteral("faceEmbeddings")));
    EXPECT_FALSE(body.contains(QStringLiteral("modelVersion")));

    // One face of 128 numbers. With it the body gains one embedding, the model version and the
    // consent flag, none of which the caller sets separately.
    RunnerFaceDescriptors faces{QList<double>(128, 0.25)};
    // The candidate now reads "Koreksi manual" and manualConfirmed turns from false to true. No
    // codes are passed to publish this time, so bibCodes is empty although the record has
    // candidate "77": the codes come from the argument, not from the record.
    r.candidates = {{QStringLiteral("77"), QStringLiteral("Koreksi manual"), 0, 1}};
    ASSERT_TRUE(test::run(Transport::publish(r, configuration, {}, faces)).ok());
    const QJsonObject withFaces = portal.peer().requests().last().json();
    EXPECT_EQ(withFaces.value(QStringLiteral("faceEmbeddings")).toArray().size(), 1);
    EXPECT_EQ(withFaces.value(QStringLiteral("modelVersion")).toString(), Transport::faceModelVersion);
    EXPECT_EQ(withFaces.value(QStringLiteral("faceIndexConsentConfirmed")), QJsonValue(true));
    EXPECT_EQ(withFaces.value(QStringLiteral("manualConfirmed")), QJsonValue(true));
    EXPECT_EQ(withFaces.value(QStringLiteral("bibCodes")).toArray().size(), 0);
}

TEST_F(RunnerPortalSyncTest, TheTokenGoesOnlyToAnAddressThatPassesTheRule)
{
    const BIBAnalysisRecord r = record(QStringLiteral("gdrive:1AbC_def-XYZ"));
    // Keeps the portal's port but swaps in plain http and a host name that is not local, the first
    // of three addresses to be refused. The others are an https address that already has a path
    // and an empty one.
    QUrl plain = portal.url();
    plain.setScheme(QStringLiteral("http"));
    plain.setHost(QStringLiteral("runner.example"));
    for (const QString &address : {plain.toString(), QStringLiteral("https://runner.example/api"), QString()}) {
        const auto result = test::run(Transport::publish(r, {address, jakarta, jakartaToken}, {}, std::nullopt));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(), QStringLiteral("URL Runner tidak valid."));
    }
    // The error text alone would not show whether a request went out before the refusal, so the
    // portal's record is checked as well.
    EXPECT_EQ(portal.peer().requests().size(), 0);
}

TEST_F(RunnerPortalSyncTest, RefusalsAndOddRepliesReadAsTheirMessages)
{
    // The rows follow the order in which a message is chosen: the reply's description, then its
    // error code, then the bare status when the body is not JSON. The 307 is reported as it
    // stands, not followed to the other host. The last row is a 200 whose body lacks
    // faceEmbeddingsStoredEncrypted, and success without that field counts as unreadable.
    const struct
    {
        FakeReply reply;
        QString description;
    } cases[] = {
        {FakeReply::json(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("forbidden")}, {QStringLiteral("description"), QStringLiteral("Token dicabut.")}}),
         QStringLiteral("Token dicabut.")},
        {FakeReply::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_photo")}}), QStringLiteral("invalid_photo")},
        {FakeReply::raw(502, "<html>Bad gateway</html>", "text/html"), QStringLiteral("HTTP 502")},
        {FakeReply::redirect(307, QStringLiteral("https://elsewhere.example/api/ingest/external")), QStringLiteral("HTTP 307")},
        {FakeReply::json(200, QJsonObject{{QStringLiteral("galleryPublished"), true}}), RunnerSyncError::unreadableReplyMessage},
    };
    const BIBAnalysisRecord r = record(QStringLiteral("gdrive:1AbC_def-XYZ"));
    for (const auto &c : cases) {
        // Registers the row's reply on the same route in each pass; the latest registration has to
        // be the one that answers.
        portal.peer().on("POST", QStringLiteral("/api/ingest/external"), c.reply);
        const auto result = test::run(Transport::publish(r, {endpoint(), jakarta, jakartaToken}, {}, std::nullopt));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(), c.description);
    }
    // The reverse of the last row: the stored count is there, even as 0, and galleryPublished is
    // missing. That is still a success, with the flag reading as not published.
    portal.peer().on("POST", QStringLiteral("/api/ingest/external"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("faceEmbeddingsStoredEncrypted"), 0}}));
    const auto missingFlag = test::run(Transport::publish(r, {endpoint(), jakarta, jakartaToken}, {}, std::nullopt));
    ASSERT_TRUE(missingFlag.ok());
    EXPECT_FALSE(missingFlag->galleryPublished);
}

} // namespace
} // namespace trovara
