#pragma once

#include "core/common/cancellation_token.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace trovara {

enum class RedirectMode {
    // Follow redirects, never from https to http. Requests carrying an Authorization header
    // only follow redirects that stay on the same origin.
    Follow,
    // Never follow: the 3xx reply itself is returned.
    Manual,
};

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Streams the body from a device instead of `body` (kept open until the reply ends).
    std::shared_ptr<QIODevice> bodyDevice;
    // Idle time-out: the request fails when no bytes move for this long.
    std::chrono::milliseconds timeout{60'000};
    // Whole-request time-out; zero means none.
    std::chrono::milliseconds totalTimeout{0};
    // Largest body accepted; enforced while reading. Negative means unlimited.
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    RedirectMode redirects = RedirectMode::Follow;
    CancellationToken cancel = CancellationToken::none();
    // Called on the client's thread as the body is sent.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;

    HttpRequest &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    QByteArray headerValue(const QByteArray &name) const;
};

enum class HttpFailure {
    None,
    TimedOut,
    Cancelled,
    CannotConnect,
    ConnectionLost,
    HostNotFound,
    SecureConnectionFailed,
    BodyTooLarge,
    Other,
};

struct HttpResponse
{
    // The HTTP status when the peer answered; 0 when the transfer failed before a status.
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url;

    HttpFailure failure = HttpFailure::None;
    // Description of a transport failure in the words the rest of the program matches on
    // ("The request timed out.", "cancelled", ...).
    QString failureDescription;

    bool isTransportFailure() const { return failure != HttpFailure::None; }
    bool isSuccess() const { return failure == HttpFailure::None && status >= 200 && status < 300; }
    QByteArray headerValue(const QByteArray &name) const;
};

// One thin client over QNetworkAccessManager: status first, a reply without a status is a
// transport failure, body caps while reading, idle and total time-outs, abort on cancel.
class HttpClient
{
public:
    static QCoro::Task<HttpResponse> send(HttpRequest request);

    // The manager used on the calling thread (one per thread, created on first use).
    static QNetworkAccessManager *networkManager();

    static QString describe(HttpFailure failure);
};

// Appends `path` to `base` without a doubled or missing slash; the base's query is dropped.
QUrl appendPath(const QUrl &base, const QString &path);

// Percent-encodes a query value in full (every reserved character, including & = + / ? #).
QByteArray percentEncodeQueryValue(const QString &value);
// Builds "k1=v1&k2=v2" with keys and values fully encoded, in the given order.
QString encodeQuery(const QList<QPair<QString, QString>> &items);
// `base` with the encoded query attached (replacing any query it had).
QUrl withQuery(const QUrl &base, const QList<QPair<QString, QString>> &items);

} // namespace trovara
