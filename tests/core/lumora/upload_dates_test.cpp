/*
 * Table-driven checks of three static helpers of LumoraUploadService: EXIF dates, event dates
 * typed or sent as text, and media URLs that may be kept. Nothing touches the network. Each row
 * pairs an input with its expected result, and an absent value means the text must be refused.
 */
#include "core/lumora/lumora_upload_service.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

// Expected values use the machine's own zone, so rows without an offset hold wherever the test
// runs.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

TEST(UploadDates, ExifAndEventDates)
{
    EXPECT_EQ(LumoraUploadService::exifDate(QStringLiteral("2024:05:01 07:30:00")), local(2024, 5, 1, 7, 30));
    EXPECT_EQ(LumoraUploadService::exifDate(QStringLiteral("2024-05-01 07:30:00")), std::nullopt);
    EXPECT_EQ(LumoraUploadService::exifDate(QStringLiteral("2024:13:01 07:30:00")), std::nullopt);

    struct Case
    {
        std::optional<QString> text;
        std::optional<QDateTime> date;
    };
    // Bare digits are epoch time: ten digits count as seconds and thirteen as milliseconds, while
    // 0 is refused. Slashed or dashed short dates put the day first, so 01/05/2024 is 1 May.
    // Fractions are accepted with a zone or offset but refused without one. An offset is applied,
    // so 17:20:30+07:00 is 10:20:30 UTC.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  \n"), std::nullopt},
        {QStringLiteral("1714558830"), utc(2024, 5, 1, 10, 20, 30)},
        {QStringLiteral("1714558830250"), utc(2024, 5, 1, 10, 20, 30, 250)},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("2024-05-01T10:20:30.250Z"), utc(2024, 5, 1, 10, 20, 30, 250)},
        {QStringLiteral("2024-05-01T17:20:30+07:00"), utc(2024, 5, 1, 10, 20, 30)},
        {QStringLiteral("2024-05-01 17:20:30.500+07:00"), utc(2024, 5, 1, 10, 20, 30, 500)},
        {QStringLiteral("2024-05-01 10:20:30"), local(2024, 5, 1, 10, 20, 30)},
        {QStringLiteral(" 2024-05-01T10:20:30 "), local(2024, 5, 1, 10, 20, 30)},
        {QStringLiteral("2024-05-01"), local(2024, 5, 1)},
        {QStringLiteral("01-05-2024"), local(2024, 5, 1)},
        {QStringLiteral("01/05/2024"), local(2024, 5, 1)},
        {QStringLiteral("01/05-2024"), std::nullopt},
        {QStringLiteral("2024-05-01 10:20:30.250"), std::nullopt},
        {QStringLiteral("31/02/2024"), std::nullopt},
        {QStringLiteral("besok pagi"), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto parsed = LumoraUploadService::parseEventDate(c.text);
        EXPECT_EQ(parsed.has_value(), c.date.has_value()) << c.text.value_or(QStringLiteral("<none>")).toStdString();
        // Both sides are checked because a mismatch above does not stop the loop. Only the instant
        // is compared.
        if (parsed && c.date)
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.date->toMSecsSinceEpoch()) << c.text->toStdString();
    }
}

TEST(UploadDates, StableMediaAddresses)
{
    struct Case
    {
        const char *url;
        bool stable;
    };
    // The domain must match at a dot, so evil-lumora.example fails although it ends in the same
    // letters. Signing parameters are refused whatever their case, while a plain w=400 passes.
    const Case cases[] = {
        {"https://cdn.lumora.example/originals/a.jpg", true},
        {"https://lumora.example/a.jpg?w=400", true},
        {"https://lh3.googleusercontent.com/abc", true},
        {"https://cdn.lumora.example/a.jpg?X-AMZ-SIGNATURE=ff", false},
        {"https://cdn.lumora.example/a.jpg?Expires=1&Signature=x", false},
        {"https://cdn.lumora.example/a.jpg?uploadKey=k", false},
        {"http://cdn.lumora.example/a.jpg", false},
        {"https://cdn.lumora.example:8443/a.jpg", false},
        {"https://user@cdn.lumora.example/a.jpg", false},
        {"https://cdn.lumora.example/v1/upload-url/a.jpg", false},
        {"https://api.lumora.example/gs/v3/creations/link", false},
        {"https://evil-lumora.example/a.jpg", false},
        {"https://lumora.example.evil.test/a.jpg", false},
        {"not a url", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LumoraUploadService::isStableLumoraMediaURL(QString::fromLatin1(c.url)), c.stable) << c.url;
    EXPECT_FALSE(LumoraUploadService::isStableLumoraMediaURL(std::nullopt));
}
