/*
 * Builds HTTP requests with shared time limits, sorts responses into a body or a typed failure,
 * and prepares text for URLs and Drive queries. Replies go through checkedBody, which rules out
 * transport failures first and then lets requireSuccess judge the status. The remaining helpers
 * are independent of each other and keep no state.
 */
#include "core/drive/google_drive_requests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>

namespace trovara::GoogleDriveRequests {

namespace {

using namespace std::chrono_literals;

// The longest a whole exchange may take, so a slow line can still finish a large request.
constexpr auto kResourceTimeout = 1800s;

// Looks for the most specific explanation first.
// {"error":"invalid_grant","error_description":"Expired"} gives "OAuth error=invalid_grant;
// description=Expired"; next come the message inside an "error" object and a top-level "message",
// and last the raw body.
QString detailFrom(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        const QJsonValue description = object.value(QStringLiteral("error_description"));
        QStringList parts;
        if (error.isString())
            parts.append(QStringLiteral("OAuth error=") + error.toString());
        if (description.isString())
            parts.append(QStringLiteral("description=") + description.toString());
        if (!parts.isEmpty())
            return parts.join(QStringLiteral("; "));
        if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
            return error.toObject().value(QStringLiteral("message")).toString();
        if (object.value(QStringLiteral("message")).isString())
            return object.value(QStringLiteral("message")).toString();
    }
    // The error flag is meaningful only after the conversion on the next line has run. Binary data
    // gives an empty text, which the caller replaces with a general message.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

} // namespace

HttpRequest make(const QByteArray &method, const QUrl &url, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = timeout;
    request.totalTimeout = kResourceTimeout;
    return request;
}

// The sense is inverted: no value means success. Redirects count as failures too, since only 200
// to 299 pass.
std::optional<GoogleDriveError> requireSuccess(const HttpResponse &response)
{
    if (response.status == 0)
        return GoogleDriveError::message(QStringLiteral("Tidak ada respons HTTP dari Google."));
    if (response.status >= 200 && response.status < 300)
        return std::nullopt;
    QString detail = detailFrom(response.body);
    if (detail.isEmpty())
        detail = QStringLiteral("Permintaan Google API gagal.");
    return GoogleDriveError::httpStatus(response.status, detail);
}

DriveResult<QByteArray> checkedBody(const HttpResponse &response)
{
    // Must come before the status check, so that a broken connection is reported with its own
    // cause.
    if (response.isTransportFailure())
        return Err{DriveFailure::transport(response.failure)};
    if (auto error = requireSuccess(response))
        return Err{DriveFailure(*error)};
    return response.body;
}

// Compares ASCII ranges on purpose: QChar::isLetter would also let accented letters through.
// Slashes, quotes and dots are refused.
bool isDriveIdentifier(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                             || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                             || c == QLatin1Char('_');
        if (!allowed)
            return false;
    }
    return true;
}

QString queryLiteral(const QString &text)
{
    QString out = text;
    // Backslashes must be doubled before quotes are escaped. For a'b this gives a\'b; in the
    // reverse order the new backslash would be doubled as well and the quote left unescaped.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return out;
}

// A slash is encoded too, so "a/b" becomes "a%2Fb" and stays one path segment.
QString pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace trovara::GoogleDriveRequests

namespace trovara::GoogleDriveRequests {

QList<QueryItem> queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // Splits while still encoded, so a "%26" inside a value does not start a new item. Only the
    // first "=" separates: "a=1=2" gives the value "1=2". A plus sign stays a plus sign.
    for (const QByteArray &piece : query.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        QueryItem item;
        item.name = QUrl::fromPercentEncoding(eq < 0 ? piece : piece.left(eq));
        if (eq >= 0)
            item.value = QUrl::fromPercentEncoding(piece.mid(eq + 1));
        items.append(std::move(item));
    }
    return items;
}

// With repeated names the first wins. The pointer leads into `items`, so it is valid only while
// that list lives unchanged; do not pass a temporary list and keep the result.
const QueryItem *firstQueryItem(const QList<QueryItem> &items, const QString &name)
{
    for (const QueryItem &item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

} // namespace trovara::GoogleDriveRequests
