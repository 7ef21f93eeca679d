#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace trovara::BIBDates {

// "2024-05-01T03:04:05Z": UTC, whole seconds (a fraction is dropped).
QString iso8601(const QDateTime &time);

// An internet date-time ("Z" or a "+07:00" offset), with or without a fraction of a second, as
// the index file and Drive write them. None for anything else.
std::optional<QDateTime> parseISO8601(QStringView text);

// The time cut to whole seconds, as the index keeps it.
QDateTime wholeSeconds(const QDateTime &time);

} // namespace trovara::BIBDates
