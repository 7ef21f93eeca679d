/*
 * Checks the parts of the Drive client that need no server, token or clock, by calling static
 * functions on values built by hand. One test turns status codes and reply bodies into the error
 * text a user would see. The other covers the fixed error texts, the rule for identifiers, the
 * quoting of search text and the splitting of a callback address into query items.
 */
#include "drive_fixture.h"

namespace trovara {
namespace {

// One reply and the text it must produce. An empty description means the reply counts as a success
// and no error may come back.
struct StatusCase
{
    int status;
    QByteArray body;
    QString description;
};

TEST(DriveRequests, StatusTestReadsGooglesErrorShapes)
{
    // Bytes that cannot be decoded as UTF-8, so the 503 row must fall back to the general text
    // instead of showing the body.
    const QByteArray notUtf8("\xff\xfe\xfd");
    const StatusCase cases[] = {
        {204, {}, {}},
        {299, "{}", {}},
        {199, {}, QStringLiteral("Google API HTTP 199: Permintaan Google API gagal.")},
        {300, {}, QStringLiteral("Google API HTTP 300: Permintaan Google API gagal.")},
        {400, R"({"error":"invalid_grant","error_description":"Expired"})",
         QStringLiteral("Google API HTTP 400: OAuth error=invalid_grant; description=Expired")},
        {401, R"({"error":"invalid_client"})", QStringLiteral("Google API HTTP 401: OAuth error=invalid_client")},
        {403, R"({"error":{"code":403,"message":"Rate Limit Exceeded"}})", QStringLiteral("Google API HTTP 403: Rate Limit Exceeded")},
        {500, R"({"message":"Internal"})", QStringLiteral("Google API HTTP 500: Internal")},
        {500, R"({"error":7})", QStringLiteral("Google API HTTP 500: {\"error\":7}")},
        {400, R"({"error":{"message":"ignored"},"error_description":"Only this"})",
         QStringLiteral("Google API HTTP 400: description=Only this")},
        {502, "<html><body>Bad gateway</body></html>", QStringLiteral("Google API HTTP 502: <html><body>Bad gateway</body></html>")},
        {503, notUtf8, QStringLiteral("Google API HTTP 503: Permintaan Google API gagal.")},
        {0, {}, QStringLiteral("Tidak ada respons HTTP dari Google.")},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.status);
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        const auto error = GoogleDriveService::requireSuccess(response);
        // A missing error in the other branch becomes a default one, so the comparison fails
        // instead of reading an empty optional.
        if (c.description.isEmpty())
            EXPECT_FALSE(error.has_value());
        else
            EXPECT_EQ(error.value_or(GoogleDriveError()).errorDescription(), c.description);
    }
}

TEST(DriveRequests, ErrorTextsAndIdentifierRules)
{
    EXPECT_EQ(GoogleDriveError::socketFailure(QStringLiteral("listen() gagal (x).")).errorDescription(),
              QStringLiteral("Tidak dapat membuka callback login lokal: listen() gagal (x)."));
    EXPECT_EQ(GoogleDriveError::timeout().errorDescription(), QStringLiteral("Waktu login Google habis. Silakan coba kembali."));

    EXPECT_TRUE(GoogleDriveRequests::isDriveIdentifier(QStringLiteral("1AbC-_z9")));
    for (const char *bad : {"", "a/b", "a'b", "a b", "a%2F", "..", "é"})
        EXPECT_FALSE(GoogleDriveRequests::isDriveIdentifier(QString::fromUtf8(bad))) << bad;
    // The input holds one quote and one backslash; each gains a backslash in front, so a\b becomes
    // a\\b.
    EXPECT_EQ(GoogleDriveRequests::queryLiteral(QStringLiteral("it's a\\b")), QStringLiteral("it\\'s a\\\\b"));

    // Four items: a repeated name whose first value wins and decodes %2B to a plus, a name without
    // an equals sign (no value), and one with an empty value.
    const auto items = GoogleDriveRequests::queryItems(QUrl(QStringLiteral("http://127.0.0.1:1/?state=a%2Bb&state=second&error&code=")));
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(GoogleDriveRequests::firstQueryItem(items, QStringLiteral("state"))->value, QStringLiteral("a+b"));
    EXPECT_FALSE(GoogleDriveRequests::firstQueryItem(items, QStringLiteral("error"))->value.has_value());
    EXPECT_EQ(GoogleDriveRequests::firstQueryItem(items, QStringLiteral("code"))->value, QString());
    EXPECT_EQ(GoogleDriveRequests::firstQueryItem(items, QStringLiteral("Code")), nullptr);
}

} // namespace
} // namespace trovara
