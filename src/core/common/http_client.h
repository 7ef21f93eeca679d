#pragma once

#include "core/common/cancellation_token.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

enum class RedirectMode {
    // Follow redirects, never from https to http. Requests carrying an Authorization header
    // only follow redirects that stay on the same origin.
    Follow,
    // Never follow: the 3xx reply itself is returned.
    Manual,
};

// Part of a file sent as a request body: `length` bytes from `offset`, or everything from `offset`
// on when `length` is negative, between `head` and `tail` (a multipart body's framing), so a file is
// never copied into memory to be sent.
struct HttpBodyFile
{
    QString path;
    qint64 offset = 0;
    qint64 length = -1;
    QByteArray head;
    QByteArray tail;
};

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent as it stands, read in place (the caller's copy is shared, not duplicated).
    QByteArray body;
    // Sends this range of a file instead of `body`, read straight from the file as it goes out.
    std::optional<HttpBodyFile> bodyFile;
    // Idle time-out: the request fails when no bytes move for this long.
    std::chrono::milliseconds timeout{60'000};
    // Whole-request time-out; zero means none.
    std::chrono::milliseconds totalTimeout{0};
    // Largest body accepted; enforced while reading. Negative means unlimited.
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    RedirectMode redirects = RedirectMode::Follow;
    // The transport sends it once even where its method would allow another try on a new
    // connection: the caller finds out itself what arrived (a chunk of a resumable upload).
    bool sendOnce = false;
    // A request sent once (a method with side effects, or `sendOnce`) gets a connection of its own,
    // unless this is set: it then rides a kept connection (a handshake less per upload), and should
    // that connection prove dead before any reply, the transport fails it rather than send it again.
    bool reuseConnection = false;
    CancellationToken cancel = CancellationToken::none();
    // Called on the caller's thread as the body leaves: the latest figure, about every 100 ms, and
    // once more at the end when it moved since.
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
    // The failure in the words shown to the user (`HttpClient::describe`, or a more precise text).
    QString failureDescription;
    // The transport knows that no byte of the request was written (no connection, no secure channel,
    // refused or ended before sending): the peer cannot have acted on it. False wherever it may have.
    bool nothingSent = false;

    bool isTransportFailure() const { return failure != HttpFailure::None; }
    bool isSuccess() const { return failure == HttpFailure::None && status >= 200 && status < 300; }
    QByteArray headerValue(const QByteArray &name) const;
};

// The one HTTP client of every peer call, on libcurl's multi interface on a network thread of its own.
// - Status first: any reply with a status is an answer, whatever the status; a reply without one, cut
//   short or not HTTP at all is a transport failure with status 0.
// - The body cap holds while reading: a declared length over it is refused before the body comes.
// - Idle time-out (no byte moves) and total time-out (the whole request, redirects included).
// - Cancellation ends the request in flight at once; a request cancelled before it starts sends nothing.
// - A failure tells whether the request may have left (`nothingSent`): only a connection or secure
//   channel that was never made, or an end before the first byte was written, counts as not sent.
// - Redirects are followed here, never from https to http, and with an Authorization header only
//   within the same origin; a refused redirect comes back as the 3xx reply itself.
// - GET, HEAD, PUT, DELETE and OPTIONS reuse kept connections per origin (libcurl sends them once
//   more when a kept connection proves dead before any reply). Every other method (POST, PATCH)
//   goes on a connection of its own that is closed afterwards (or on a kept one with
//   `reuseConnection`), and is never sent twice.
// - A method or header holding a line break fails before anything is sent. Host, Content-Length,
//   Transfer-Encoding, Connection and Expect are the transport's own.
// - Certificates of TROVARA_EXTRA_CA_CERTS are trusted on top of the system's.
// Completion and progress arrive on the caller's thread, which must run an event loop.
class HttpClient
{
public:
    static QCoro::Task<HttpResponse> send(HttpRequest request);

    // The Indonesian text shown to the user for a transport failure.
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
