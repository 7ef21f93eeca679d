// Dates and media addresses of LumoraUploadService.
#include "core/lumora/lumora_upload_service.h"

#include "core/common/endpoints.h"
#include "core/common/json_util.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrlQuery>

#include <cmath>

namespace trovara {

namespace {

// Turns date texts of several shapes into QDateTime values and decides whether a media address is
// fit to keep. The EXIF and event readers match a text against patterns with named groups, and
// dateTimeFrom or makeDate builds the date from what was captured, so calendar checks and the
// choice of zone sit in one place. A text without a zone is read in the system time zone. The HTTP
// header reader leaves parsing to Qt, and the address check works on its own. Failure is an empty
// optional or false.
int capturedInt(const QRegularExpressionMatch &m, const QString &name)
{
    return m.captured(name).toInt();
}

// Milliseconds from a fraction text such as "250" or "25" (digits after the point).
int fractionMilliseconds(const QString &digits)
{
    if (digits.isEmpty())
        return 0;
    // Reading the digits as a decimal fraction gives each its place value: "25" becomes 0.25 and
    // so 250 ms, and "1239" is cut to 123 ms. The small addend keeps a product that lands just
    // below a whole number from losing a millisecond to floor.
    return int(std::floor(QString(QStringLiteral("0.") + digits).toDouble() * 1000.0 + 1e-6));
}

// "Z", "+07:00" or "+0700" as seconds east of UTC.
std::optional<int> zoneOffset(const QString &zone)
{
    // None is not the same as zero here: makeDate takes none as the system time zone and zero as
    // UTC.
    if (zone.isEmpty())
        return std::nullopt;
    if (zone == QLatin1String("Z"))
        return 0;
    const int sign = zone.front() == QLatin1Char('-') ? -1 : 1;
    // With the sign and colon gone both spellings read alike: "-03:30" leaves "0330", which gives
    // -(3 × 3600 + 30 × 60) = -12600.
    const QString digits = zone.mid(1).remove(QLatin1Char(':'));
    return sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
}

std::optional<QDateTime> makeDate(int year, int month, int day, int hour, int minute, int second, int msec,
                                  std::optional<int> offset)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The patterns check only digit counts, so a date such as 2024-02-30 or an hour of 25 is
    // turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime out = offset ? QDateTime(date, time, QTimeZone(*offset))
                                 : QDateTime(date, time, QTimeZone::systemTimeZone());
    // An offset outside the range QTimeZone accepts makes the zone, and with it the date-time,
    // invalid even though date and time passed.
    if (!out.isValid())
        return std::nullopt;
    return out;
}

// Expects a match whose pattern names y, mo, d, h, mi and s. The groups f and z may be missing or
// unmatched: they then read as empty, meaning no milliseconds and the system time zone.
std::optional<QDateTime> dateTimeFrom(const QRegularExpressionMatch &m)
{
    return makeDate(capturedInt(m, QStringLiteral("y")), capturedInt(m, QStringLiteral("mo")),
                    capturedInt(m, QStringLiteral("d")), capturedInt(m, QStringLiteral("h")),
                    capturedInt(m, QStringLiteral("mi")), capturedInt(m, QStringLiteral("s")),
                    fractionMilliseconds(m.captured(QStringLiteral("f"))), zoneOffset(m.captured(QStringLiteral("z"))));
}

} // namespace

// The pattern has no zone group, so the camera's time is taken as local to this system. A blank
// stamp such as "0000:00:00 00:00:00" fits the pattern but fails the calendar check and gives
// none.
std::optional<QDateTime> LumoraUploadService::exifDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?<y>\d{4}):(?<mo>\d{2}):(?<d>\d{2}) (?<h>\d{2}):(?<mi>\d{2}):(?<s>\d{2})$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return dateTimeFrom(m);
}

// Tries a plain number first, then the patterns from the strictest to the loosest. A pattern that
// matches but yields an impossible date does not end the search; none comes back once no form
// fits.
std::optional<QDateTime> LumoraUploadService::parseEventDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = json::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;

    bool isNumber = false;
    double x = QLocale::c().toDouble(trimmed, &isNumber);
    if (isNumber && std::isfinite(x)) {
        // Larger values count as milliseconds, others as seconds: 1700000000000 is divided to
        // 1700000000, so both spellings give the same instant.
        if (x > 10'000'000'000.0)
            x /= 1000.0;
        // Zero and negative numbers are no dates; they fall through to the patterns, which do not
        // match them either.
        if (x > 0)
            return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(x * 1000.0)), QTimeZone::utc());
    }

    // Internet date-time, with or without fractional seconds.
    static const QRegularExpression internet(QStringLiteral(
        R"(^(?<y>\d{4})-(?<mo>\d{2})-(?<d>\d{2})T(?<h>\d{2}):(?<mi>\d{2}):(?<s>\d{2})(?:\.(?<f>\d+))?(?<z>Z|[+-]\d{2}:?\d{2})$)"));
    if (const auto m = internet.match(trimmed); m.hasMatch()) {
        if (auto date = dateTimeFrom(m))
            return date;
    }
    // Date and time with a space or "T"; fractional seconds only together with a zone.
    static const QRegularExpression dateTime(QStringLiteral(
        R"(^(?<y>\d{4})-(?<mo>\d{1,2})-(?<d>\d{1,2})[ T](?<h>\d{1,2}):(?<mi>\d{1,2}):(?<s>\d{1,2})(?:(?:\.(?<f>\d{3}))?(?<z>Z|[+-]\d{2}:\d{2}))?$)"));
    // Single-digit parts are accepted here, so "2024-5-1 9:05:00" is read, in the system time zone
    // as it names none.
    if (const auto m = dateTime.match(trimmed); m.hasMatch()) {
        if (auto date = dateTimeFrom(m))
            return date;
    }
    static const QRegularExpression yearFirst(QStringLiteral(R"(^(?<y>\d{4})-(?<mo>\d{1,2})-(?<d>\d{1,2})$)"));
    // Group 2 is the separator, and the back-reference demands the same one twice: "3/4/2024" is 3
    // April, while "3-4/2024" does not match. Adding a group before it would shift that number.
    static const QRegularExpression dayFirst(QStringLiteral(R"(^(?<d>\d{1,2})([-/])(?<mo>\d{1,2})\2(?<y>\d{4})$)"));
    for (const auto *pattern : {&yearFirst, &dayFirst}) {
        if (const auto m = pattern->match(trimmed); m.hasMatch()) {
            // A bare day becomes midnight in the system time zone.
            if (auto date = makeDate(capturedInt(m, QStringLiteral("y")), capturedInt(m, QStringLiteral("mo")),
                                     capturedInt(m, QStringLiteral("d")), 0, 0, 0, 0, std::nullopt))
                return date;
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> LumoraUploadService::parseHTTPDate(const QByteArray &text)
{
    QString date = json::trimmed(QString::fromLatin1(text));
    // The form servers send ends in "GMT", which Qt's reader of the mail form does not take.
    for (const QLatin1String zone : {QLatin1String(" GMT"), QLatin1String(" UTC"), QLatin1String(" UT")}) {
        if (date.endsWith(zone, Qt::CaseInsensitive)) {
            // The numeric offset means the same as the zone name and is a form the RFC 2822 reader
            // takes. A text with none of these endings goes to Qt unchanged.
            date = date.chopped(zone.size()) + QStringLiteral(" +0000");
            break;
        }
    }
    const QDateTime parsed = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

bool LumoraUploadService::isStableLumoraMediaURL(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    const auto within = [&host](const QString &domain) {
        // The added dot keeps the match on a label boundary: for a domain "example.com",
        // "a.example.com" passes and "myexample.com" does not. An empty domain matches nothing.
        return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
    };
    if (!within(Endpoints::lumoraMediaDomain()) && !within(Endpoints::googleContentDomain()))
        return false;
    // QUrl gives -1 only when the address names no port, so even an explicit ":443" is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return false;
    // Entries must be in lower case, because query names are lowered before the lookup.
    static const QSet<QString> signedNames{
        QStringLiteral("signature"),        QStringLiteral("expires"),          QStringLiteral("awsaccesskeyid"),
        QStringLiteral("x-amz-signature"),  QStringLiteral("x-amz-credential"), QStringLiteral("x-amz-expires"),
        QStringLiteral("x-goog-signature"), QStringLiteral("x-goog-credential"), QStringLiteral("x-goog-expires"),
        QStringLiteral("upload_key"),       QStringLiteral("uploadkey"),
    };
    // Names are compared decoded, so a percent-encoded spelling of a listed name is found as well.
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (signedNames.contains(item.first.toLower()))
            return false;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    return !path.contains(QLatin1String("/gs/v3/creations/link")) && !path.contains(QLatin1String("/upload-url"));
}

} // namespace trovara
