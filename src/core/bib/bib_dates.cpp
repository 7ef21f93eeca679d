/*
 * Converts between QDateTime and ISO 8601 text, with UTC as the common ground. Writing cuts the
 * time to whole seconds first, while parsing keeps milliseconds, so a caller that needs whole
 * seconds has to cut the parsed time itself. Parsing reads fixed positions, then an optional
 * fraction, then the zone, and accepts the text only when nothing is left over.
 */
#include "core/bib/bib_dates.h"

#include <QDate>
#include <QTimeZone>

namespace trovara::BIBDates {

namespace {

// Reads `count` ASCII digits at `at`; -1 when any is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    // The length check comes first, so short text gives -1 instead of a read past its end.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

bool isAt(QStringView text, qsizetype at, char16_t c)
{
    return at < text.size() && text[at].unicode() == c;
}

} // namespace

QDateTime wholeSeconds(const QDateTime &time)
{
    if (!time.isValid())
        return time;
    // For -1500 the remainder works out as 500 and the result is -2000. The outer % 1000 keeps
    // -2000 itself from losing another second.
    const qint64 msecs = time.toMSecsSinceEpoch();
    // Floor, so a time before 1970 also loses its fraction downwards, as the text form does.
    const qint64 whole = msecs >= 0 ? msecs - msecs % 1000 : msecs - ((msecs % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(whole, QTimeZone::utc());
}

QString iso8601(const QDateTime &time)
{
    return wholeSeconds(time).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseISO8601(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss[.f+](Z|±HH:mm)
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !isAt(text, 4, u'-') ||
        !isAt(text, 7, u'-') || !(isAt(text, 10, u'T') || isAt(text, 10, u't')) || !isAt(text, 13, u':') ||
        !isAt(text, 16, u':'))
        return std::nullopt;
    qsizetype at = 19;
    int msecs = 0;
    if (isAt(text, at, u'.')) {
        ++at;
        const qsizetype start = at;
        // The scale runs 100, 10, 1, 0, so ".5" is 500 ms and digits after the third add nothing:
        // ".1239" is 123 ms.
        int scale = 100;
        while (at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9') {
            msecs += int(text[at].unicode() - u'0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (isAt(text, at, u'Z') || isAt(text, at, u'z')) {
        ++at;
    } else if (isAt(text, at, u'+') || isAt(text, at, u'-')) {
        const int sign = isAt(text, at, u'-') ? -1 : 1;
        const int offsetHours = digits(text, at + 1, 2);
        const int offsetMinutes = digits(text, at + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || !isAt(text, at + 3, u':') || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "+07:00" gives 25200.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        // Sign, two digits, colon, two digits.
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    // So far the fields are only known to be digits; these types reject 30 February, hour 24 and
    // second 60.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msecs);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, QTimeZone::utc());
    // Local time runs ahead of UTC by the offset, so it is subtracted: 10:00+07:00 becomes 03:00Z.
    return local.addSecs(-offsetSeconds);
}

} // namespace trovara::BIBDates
