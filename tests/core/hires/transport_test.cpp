/*
 * Drives the three calls of a Hi-Res upload against a fake Lumora API: asking for a resend link,
 * putting the bytes to storage, and confirming the stored object. A test scripts a reply for a
 * path, makes the call through test::run, then checks the recorded request or the error text. The
 * link() helper serves the first test directly and supplies the storage URL for the second.
 * Recorded requests accumulate within a test, so a check on their number has to clear them first.
 * The last test needs no server and covers the body texts that also turn up in the HTTP errors.
 */
#include "hires_fixture.h"

#include "lumora/fake_lumora_upload.h"

#include "core/hires/lumora_hi_res_transport.h"

using namespace trovara;
using Kind = HiResUploadError::Kind;

namespace {

// The link has to sit inside "result". One of the failing cases below sends the same key at the
// top level and is refused.
QByteArray linkReply(const QString &link)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("resend_link"), link}}},
                                     {QStringLiteral("message"), QStringLiteral("ok")}})
        .toJson();
}

} // namespace

class HiResTransport : public test::HiResStoreTest
{
protected:
    // The descriptor is filled by position as size, height, width, which the JSON check in the
    // first test confirms: 2048, 800, 1200. uploadOriginal() and finalizeResend() take width
    // before height, so the two numbers swap places there.
    Result<QUrl, HiResUploadError> link(const QString &contentID)
    {
        const HiResContentDescriptor descriptor{2048, 800, 1200, QStringLiteral("jpg")};
        return test::run(transport.requestResendLink(contentID, descriptor, lumora.accessToken));
    }

    LumoraHiResTransport transport;
};

TEST_F(HiResTransport, ResendLinkIsAskedWithTheTrimmedIDAndMustBeHttps)
{
    raise(QStringLiteral("c-1"), QStringLiteral("a.jpg"));
    const auto ok = link(QStringLiteral("  c-1\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->scheme(), QStringLiteral("https"));
    const auto sent = lumora.api().requests("POST", QStringLiteral("/gs/v2/creations/resend/link")).first();
    EXPECT_EQ(sent.json(), (QJsonObject{{QStringLiteral("content_id"), QStringLiteral("c-1")},
                                         {QStringLiteral("content"), QJsonObject{{QStringLiteral("size"), 2048},
                                                                                 {QStringLiteral("height"), 800},
                                                                                 {QStringLiteral("width"), 1200},
                                                                                 {QStringLiteral("extension"), QStringLiteral("jpg")}}}}));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");

    // Without clearing, the request of the successful call above would still be counted, and the
    // zero below could not show that a blank ID is refused before anything is sent.
    lumora.api().clearRequests();
    const auto blank = link(QStringLiteral("   "));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().errorDescription(), QStringLiteral("Content ID Lumora tidak valid."));
    EXPECT_EQ(lumora.api().requests().size(), 0);

    // Each reply is a way to end up without a usable link: a plain http address, an empty string,
    // a number, a key at the wrong level, and two HTTP errors. The 500 text is cut to 500
    // characters, the 6 of "<html>" plus 494 of the 3000 x. The 404 body starts with bytes that
    // cannot occur in UTF-8, so a fixed sentence stands in for it.
    const struct
    {
        test::FakeReply reply;
        QString description;
    } cases[] = {
        {test::FakeReply::raw(200, linkReply(QStringLiteral("http://storage.example/o.jpg"))),
         QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.")},
        {test::FakeReply::raw(200, linkReply(QString())), QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.")},
        {test::FakeReply::raw(200, R"({"result":{"resend_link":7}})"), QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.")},
        {test::FakeReply::raw(200, R"({"resend_link":"https://s.example/o"})"),
         QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.")},
        {test::FakeReply::raw(500, "<html>" + QByteArray(3000, 'x') + "</html>", "text/html"),
         QStringLiteral("Lumora HTTP 500: <html>") + QString(494, QLatin1Char('x'))},
        {test::FakeReply::raw(404, QByteArray("\xff\xfe bad", 6), "text/plain"),
         QStringLiteral("Lumora HTTP 404: Respons server tidak dapat dibaca.")},
    };
    for (const auto &c : cases) {
        lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend/link"), c.reply);
        const auto failed = link(QStringLiteral("c-1"));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().errorDescription(), c.description);
    }
}

// The link carries its own signature, so the PUT must go out without the access token. Image
// dimensions travel as metadata headers, as decimal text.
TEST_F(HiResTransport, StorageUploadCarriesOnlyThePresignedAuthority)
{
    raise(QStringLiteral("c-1"), QStringLiteral("a.jpg"));
    const QUrl resendURL = *link(QStringLiteral("c-1"));
    const QByteArray bytes(4096, 'j');
    ASSERT_TRUE(test::run(transport.uploadOriginal(bytes, 1200, 800, QStringLiteral("image/jpeg"), resendURL)));
    const auto put = lumora.api().requests().last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_FALSE(put.hasHeader("Authorization"));
    EXPECT_EQ(put.body, bytes);
    EXPECT_EQ(put.header("x-amz-meta-imagewidth"), "1200");
    EXPECT_EQ(put.header("x-amz-meta-imageheight"), "800");
    EXPECT_EQ(put.header("Content-Type"), "image/jpeg");

    // No description means the upload must succeed. 201 and 204 count as success even with an
    // empty body, 403 becomes the expired-link text instead of quoting the server, and an empty
    // 500 body gets a placeholder detail.
    const struct
    {
        test::FakeReply reply;
        std::optional<QString> description;
    } cases[] = {
        {test::FakeReply::raw(201, QByteArray()), std::nullopt},
        {test::FakeReply::raw(204, QByteArray()), std::nullopt},
        {test::FakeReply::raw(403, "SignatureDoesNotMatch"),
         QStringLiteral("Link upload Hi-Res sudah kedaluwarsa. Minta resend_link baru lalu ulangi.")},
        {test::FakeReply::raw(500, QByteArray()), QStringLiteral("Upload Hi-Res HTTP 500: Tidak ada detail dari server.")},
    };
    for (const auto &c : cases) {
        // The handler holds its own copy of the reply, so it does not depend on the loop variable
        // once registered.
        lumora.api().onPrefix("PUT", QStringLiteral("/storage/"), [reply = c.reply](const test::RecordedRequest &) { return reply; });
        const auto result = test::run(transport.uploadOriginal(bytes, 1200, 800, QStringLiteral("image/jpeg"), resendURL));
        // Success is expected exactly when the case has no description; error() is read only in
        // the other branch.
        EXPECT_EQ(result.ok(), !c.description);
        if (c.description) {
            EXPECT_EQ(result.error().errorDescription(), *c.description);
        }
    }
}

TEST_F(HiResTransport, ConfirmationNamesTheObjectWithoutItsSignature)
{
    // The query holds the signature and credential. The confirmation must send only scheme, host
    // and path, so both the query and the fragment are dropped from this URL.
    const QUrl link(QStringLiteral("https://storage.example/resend/c-1/1.jpg?X-Amz-Signature=abc&X-Amz-Credential=k#frag"));
    // A 200 is enough for success here: the body is deliberately not JSON, so the call must not
    // depend on parsing it.
    lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend"), test::FakeReply::raw(200, "ok, not json", "text/plain"));
    ASSERT_TRUE(test::run(transport.finalizeResend(QStringLiteral(" c-1 "), link, 4096, 1200, 800, lumora.accessToken)));
    const QJsonObject body = lumora.api().requests("POST", QStringLiteral("/gs/v2/creations/resend")).first().json();
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("content"), QStringLiteral("https://storage.example/resend/c-1/1.jpg")},
                                 {QStringLiteral("content_id"), QStringLiteral("c-1")},
                                 {QStringLiteral("height"), 800},
                                 {QStringLiteral("size"), 4096},
                                 {QStringLiteral("width"), 1200}}));

    // A JSON error body is quoted as received, in its compact form, and its message field is not
    // extracted.
    lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend"), test::FakeReply::json(409, QJsonObject{{QStringLiteral("message"), QStringLiteral("done")}}));
    const auto refused = test::run(transport.finalizeResend(QStringLiteral("c-1"), link, 4096, 1200, 800, lumora.accessToken));
    EXPECT_EQ(refused.error().errorDescription(), QStringLiteral("Lumora HTTP 409: {\"message\":\"done\"}"));
    // The ID is a lone newline, which trims to nothing, so the call ends with the same kind of
    // error as a blank ID when asking for a link.
    EXPECT_EQ(test::run(transport.finalizeResend(QStringLiteral("\n"), link, 1, 1, 1, lumora.accessToken)).error().kind,
              Kind::invalidContentID);
}

TEST_F(HiResTransport, ATimedOutCallFailsWithTheTransportText)
{
    // The timeout is a plain member that has to be set before the call. It is kept short because
    // the stalled reply makes the test wait it out in full.
    transport.timeout = std::chrono::milliseconds(300);
    lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend"), test::FakeReply::stall());
    const auto result = test::run(
        transport.finalizeResend(QStringLiteral("c-1"), QUrl(QStringLiteral("https://s.example/o")), 1, 1, 1, lumora.accessToken));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, HttpFailure::TimedOut);
    EXPECT_EQ(result.error().errorDescription(), HttpClient::describe(HttpFailure::TimedOut));
}

TEST(HiResSafeMessage, EmptyUnreadableAndLongBodies)
{
    EXPECT_EQ(LumoraHiResTransport::safeMessage(QByteArray()), QStringLiteral("Tidak ada detail dari server."));
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the body cannot
    // be decoded.
    EXPECT_EQ(LumoraHiResTransport::safeMessage("\xc3\x28"), QStringLiteral("Respons server tidak dapat dibaca."));
    // Characters, not bytes or code units: 600 accented letters written decomposed give 500.
    QString decomposed;
    // Each "e" with its combining accent is one character in two UTF-16 units. Cutting 600 of them
    // to 500 characters therefore leaves a QString of size 1000, with no accent split from its
    // letter.
    for (int i = 0; i < 600; ++i)
        decomposed += QStringLiteral("e\u0301");
    EXPECT_EQ(LumoraHiResTransport::safeMessage(decomposed.toUtf8()).size(), 1000);
    EXPECT_EQ(HiResUploadError::uploadFailed(0, QStringLiteral("Respons S3 tidak valid.")).errorDescription(),
              QStringLiteral("Upload Hi-Res HTTP 0: Respons S3 tidak valid."));
}
