/*
 * Pins the exact text that TrovaraLogger and APIConfig produce. Masking and address building are
 * static calls that map an input to an output, so they run from case tables. The other logger
 * tests go through the one shared instance: one captures standard output around two calls, the
 * other clears the log before reading it.
 */
#include "core/common/trovara_logger.h"
#include "core/lumora/api_config.h"

#include <gtest/gtest.h>

using namespace trovara;

TEST(TrovaraLogger, MasksTokensAndSignedStorageValues)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Only the secret is replaced; the key word keeps its case and the spacing after it. "Bearer"
    // with nothing behind it stays as it is, and X-Amz-Date is left readable. A value runs through
    // percent escapes such as %2F and stops at an ampersand, a quote or white space.
    const Case cases[] = {
        {QStringLiteral("Authorization: Bearer abc.DEF-123_~+/=="), QStringLiteral("Authorization: Bearer [REDACTED]")},
        {QStringLiteral("bearer  tok123 rest"), QStringLiteral("bearer  [REDACTED] rest")},
        {QStringLiteral("ends with Bearer"), QStringLiteral("ends with Bearer")},
        {QStringLiteral("u?X-Amz-Credential=AKIA%2F2026&X-Amz-Date=20260101T000000Z"),
         QStringLiteral("u?X-Amz-Credential=[REDACTED]&X-Amz-Date=20260101T000000Z")},
        {QStringLiteral("x-amz-signature=deadbeef x-amz-security-token=abc"),
         QStringLiteral("x-amz-signature=[REDACTED] x-amz-security-token=[REDACTED]")},
        {QStringLiteral("X-Goog-Signature=aa11&X-Goog-Credential=svc%40p"),
         QStringLiteral("X-Goog-Signature=[REDACTED]&X-Goog-Credential=[REDACTED]")},
        // Inside JSON text: escaped slashes belong to the value, an escaped ampersand ends it.
        {QStringLiteral(R"({"url":"https:\/\/s3\/k?X-Amz-Credential=AK\/2026\u0026X-Amz-Signature=ff"})"),
         QStringLiteral(R"({"url":"https:\/\/s3\/k?X-Amz-Credential=[REDACTED]\u0026X-Amz-Signature=[REDACTED]"})")},
        {QStringLiteral(R"({"auth":"Bearer ab\/cd"})"), QStringLiteral(R"({"auth":"Bearer [REDACTED]"})")},
        // Every Unicode white space counts as one: no-break, em and ideographic spaces, line separator.
        {QStringLiteral("Bearer\u00a0tok123"), QStringLiteral("Bearer\u00a0[REDACTED]")},
        {QStringLiteral("BEARER\u2003\u3000tok123 rest"), QStringLiteral("BEARER\u2003\u3000[REDACTED] rest")},
        {QStringLiteral("Bearer\u2028tok123"), QStringLiteral("Bearer\u2028[REDACTED]")},
        {QStringLiteral("X-Amz-Signature=ff00\u00a0next"), QStringLiteral("X-Amz-Signature=[REDACTED]\u00a0next")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrovaraLogger::redact(c.in), c.out) << c.in.toStdString();
}

TEST(TrovaraLogger, JoinsItemsWithTheSeparator)
{
    // Capturing has to start before the first call. log puts a space between items and ends with a
    // newline, while logWith takes the separator and the ending as its first two arguments.
    testing::internal::CaptureStdout();
    TrovaraLogger::shared().log(QStringLiteral("LUMORA /x HTTP:"), 200);
    TrovaraLogger::shared().logWith(QStringLiteral("|"), QStringLiteral("!\n"), QStringLiteral("a"), 1.5, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "LUMORA /x HTTP: 200\na|1.5|true!\n");
}

TEST(TrovaraLogger, LogFileOperationsTolerateAMissingFile)
{
    auto &logger = TrovaraLogger::shared();
    EXPECT_TRUE(logger.url().endsWith(QStringLiteral("Trovara/Logs/trovara.log")));
    // Clearing first makes the result independent of earlier logging; reading then gives a fixed
    // sentence, not an empty string.
    logger.clear();
    EXPECT_EQ(logger.readText(), QStringLiteral("Belum ada log."));
}

TEST(APIConfig, ResendListQueryIsClampedAndOrdered)
{
    struct Case
    {
        int page;
        std::optional<int> limit;
        QString query;
    };
    const QString tail = QStringLiteral("&filter=resend&sort_by=title&sort_dir=desc");
    // The page is raised to at least 1 and the limit held between 1 and 100, so 0 and 500 become 1
    // and 100. A case without a limit calls the function with the page alone and expects its
    // default, 20.
    const Case cases[] = {
        {1, 20, QStringLiteral("page=1&limit=20") + tail},
        {0, 500, QStringLiteral("page=1&limit=100") + tail},
        {-3, 0, QStringLiteral("page=1&limit=1") + tail},
        {7, 101, QStringLiteral("page=7&limit=100") + tail},
        {2, 100, QStringLiteral("page=2&limit=100") + tail},
        {3, std::nullopt, QStringLiteral("page=3&limit=20") + tail},
    };
    for (const Case &c : cases) {
        const QUrl url = c.limit ? APIConfig::creationsResendListURL(c.page, *c.limit) : APIConfig::creationsResendListURL(c.page);
        EXPECT_EQ(url.path(), QStringLiteral("/gs/v5/creations"));
        EXPECT_EQ(url.query(), c.query) << c.page;
    }
    EXPECT_EQ(APIConfig::profileURL().toString(), APIConfig::baseURL().toString() + QStringLiteral("/member/v1/gs/auth/self"));
    EXPECT_EQ(APIConfig::loginURL(), APIConfig::oauthLoginURL());
}
