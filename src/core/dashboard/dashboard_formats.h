#pragma once

#include <QDateTime>
#include <QString>

namespace trovara::DashboardFormats {

// "12 Des 2026 14:05": day, the Indonesian short month, year and 24-hour time, in the local zone.
QString dateText(const QDateTime &date);
// "Sabtu, 05 Desember 2026".
QString todayDateText(const QDateTime &now);
// Whole minutes and seconds, "62:05" (no hour field); "—" for zero, negative or not a number.
QString formatDuration(double seconds);
// "Rp 15.000"; anything below 1 shows as "Rp 0".
QString formatPrice(qint64 price);

} // namespace trovara::DashboardFormats
