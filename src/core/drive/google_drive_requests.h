#pragma once

#include "core/common/http_client.h"
#include "core/drive/google_drive_error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace trovara::GoogleDriveRequests {

// A request built the one way every Drive, user-information and broker call is: method set
// explicitly, the per-request idle time-out, the session's 30-minute ceiling, no cached replies.
HttpRequest make(const QByteArray &method, const QUrl &url, std::chrono::milliseconds timeout);

// The status test: a 2xx reply passes; any other status gives `httpStatus` with the detail read
// from the body (OAuth "error"/"error_description", an "error" object's "message", a top-level
// "message", else the body text); a reply without a status gives the "no HTTP reply" message.
std::optional<GoogleDriveError> requireSuccess(const HttpResponse &response);

// The body of a successful reply, or why there is none: a transport failure as itself, a
// refused status through the status test.
DriveResult<QByteArray> checkedBody(const HttpResponse &response);

// Drive file identifiers are made of letters, digits, "-" and "_".
bool isDriveIdentifier(const QString &id);
// `text` inside a single-quoted Drive query literal.
QString queryLiteral(const QString &text);
// `id` percent-encoded as one path segment.
QString pathSegment(const QString &id);

} // namespace trovara::GoogleDriveRequests

namespace trovara::GoogleDriveRequests {

// One "name=value" item of a query; `value` is absent for a bare "name".
struct QueryItem
{
    QString name;
    std::optional<QString> value;
};

// The items of `url`'s query, percent-decoded ("+" stays "+"), in order.
QList<QueryItem> queryItems(const QUrl &url);
// The first item named exactly `name`, or null.
const QueryItem *firstQueryItem(const QList<QueryItem> &items, const QString &name);

} // namespace trovara::GoogleDriveRequests
