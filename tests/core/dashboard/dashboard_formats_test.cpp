/*
 * Pins the exact texts the dashboard shows for durations, rupiah prices and Indonesian dates,
 * including what zero, negative and non-numeric input turns into.
 */
#include "test_util.h"

#include "core/dashboard/dashboard_formats.h"

#include <cmath>

#include <gtest/gtest.h>

namespace trovara::test {

TEST(DashboardFormats, DurationsInMinutesAndSeconds)
{
    // Seconds are rounded before they are split, so 59.5 carries over into 01:00 and 0.5 shows as
    // 00:01, while 0.4 still gives 00:00. Zero, negatives and NaN give the dash. Minutes do not
    // roll over into hours.
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {
        {62 * 60 + 5, "62:05"}, {65.4, "01:05"}, {59.5, "01:00"}, {0.4, "00:00"}, {0.5, "00:01"},
        {6000 * 60, "6000:00"}, {0, "—"},        {-3, "—"},       {std::nan(""), "—"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DashboardFormats::formatDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(DashboardFormats, PricesInRupiahGroupedByThousands)
{
    EXPECT_EQ(DashboardFormats::formatPrice(15000), QStringLiteral("Rp 15.000"));
    EXPECT_EQ(DashboardFormats::formatPrice(1250000), QStringLiteral("Rp 1.250.000"));
    EXPECT_EQ(DashboardFormats::formatPrice(0), QStringLiteral("Rp 0"));
    // A negative amount is clamped to zero instead of being shown with a sign.
    EXPECT_EQ(DashboardFormats::formatPrice(-500), QStringLiteral("Rp 0"));
}

TEST(DashboardFormats, DatesInIndonesian)
{
    EXPECT_EQ(DashboardFormats::dateText(QDateTime(QDate(2026, 12, 12), QTime(14, 5))), QStringLiteral("12 Des 2026 14:05"));
    EXPECT_EQ(DashboardFormats::todayDateText(QDateTime(QDate(2026, 12, 5), QTime(9, 0))),
              QStringLiteral("Sabtu, 05 Desember 2026"));
    EXPECT_EQ(DashboardFormats::todayDateText(QDateTime(QDate(2027, 3, 1), QTime(0, 0))), QStringLiteral("Senin, 01 Maret 2027"));
}

} // namespace trovara::test
