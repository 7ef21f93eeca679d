/*
 * Turns dates, durations and prices into the dashboard's Indonesian text, using one shared locale
 * object whatever the system language is.
 */
#include "core/dashboard/dashboard_formats.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace trovara::DashboardFormats {

namespace {

const QLocale &indonesian()
{
    static const QLocale locale(QLocale::Indonesian, QLocale::Indonesia);
    return locale;
}

} // namespace

QString dateText(const QDateTime &date)
{
    return indonesian().toString(date.toLocalTime(), QStringLiteral("dd MMM yyyy HH:mm"));
}

QString todayDateText(const QDateTime &now)
{
    return indonesian().toString(now.toLocalTime().date(), QStringLiteral("dddd, dd MMMM yyyy"));
}

QString formatDuration(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, also gets the dash. A value
    // such as 0.3 passes and shows as "00:00".
    if (!(seconds > 0))
        return QStringLiteral("—");
    // Durations beyond a 64-bit count of seconds are not recorded; they show as the largest one.
    const double rounded = std::round(seconds);
    // Converting a double beyond the qint64 range is undefined, so the limit sits just below 2^63,
    // about 9.223e18; infinity ends here too.
    const qint64 whole = rounded >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(rounded);
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString formatPrice(qint64 price)
{
    const qint64 value = price < 1 ? 0 : price;
    const QString text = indonesian().toCurrencyString(double(value), QStringLiteral("Rp "), 0);
    return text.isEmpty() ? QStringLiteral("Rp ") + QString::number(value) : text;
}

} // namespace trovara::DashboardFormats
