/*
 * Runs a scriptable HTTP or HTTPS server on the loopback address for tests to talk to. A test
 * registers routes, calls start() and points its client at url(). handleRequest records each
 * incoming request, picks a handler or a fallback reply, and passes the result to respond, which
 * holds it, delays it or sends it on to writeReply to be put on the socket. Routes, the request
 * log and the handshake counter share one mutex, which is released before a handler runs.
 */
#include "fake_peer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Resources of a static library must be registered by hand.
static void initSupportResources()
{
    // A static local is initialised once, even with several threads calling, so repeated calls
    // cost nothing. The function stays outside the namespace because Q_INIT_RESOURCE does not work
    // inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(support);
        return true;
    }();
    (void)done;
}

namespace trovara::test {

namespace {

// Routes are matched against these upper-case names byte for byte, so a route registered for "get"
// would not match a GET request.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // The status line still needs some text for other codes: 418 goes out as "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}

// A resource that cannot be opened gives an empty array, with no error reported.
QByteArray readResource(const QString &path)
{
    initSupportResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

// Names compare without regard to case, as HTTP requires. With duplicates the first one wins, and
// an absent header gives an empty value, so use hasHeader to tell absent from empty.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A body that is not valid JSON, or whose top level is an array, gives an empty object.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeReply FakeReply::json(int status, const QJsonValue &value)
{
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Scalars: serialise through a one-element array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // For the string hi the wrapped form is ["hi"], 6 bytes; taking 4 bytes from position 1
        // leaves "hi" with its quotes.
        body = wrapped.mid(1, wrapped.size() - 2);
    }
    return raw(status, body);
}

FakeReply FakeReply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    // Pass an empty content type to leave the header out altogether, as the preflight reply does.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::redirect(int status, const QString &location)
{
    FakeReply reply;
    reply.status = status;
    reply.headers.append({"Location", location.toUtf8()});
    return reply;
}

FakeReply FakeReply::stall()
{
    FakeReply reply;
    reply.mode = Mode::Stall;
    return reply;
}

FakeReply FakeReply::drop()
{
    FakeReply reply;
    reply.mode = Mode::Drop;
    return reply;
}

FakeReply FakeReply::garbage()
{
    FakeReply reply;
    reply.mode = Mode::Garbage;
    return reply;
}

FakeReply FakeReply::truncated(const QByteArray &body)
{
    FakeReply reply;
    reply.mode = Mode::Truncated;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::verbatim(const QByteArray &bytes)
{
    FakeReply reply;
    reply.mode = Mode::Verbatim;
    reply.body = bytes;
    return reply;
}

FakePeer::FakePeer(bool tls, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_tls(tls)
{
    // The certificate must be in place before start() calls listen, because sslSetup only affects
    // later listen calls.
    if (m_tls) {
        const QSslCertificate certificate(readResource(QStringLiteral(":/trovara-test/tls/server.pem")), QSsl::Pem);
        const QSslKey key(readResource(QStringLiteral(":/trovara-test/tls/server.key")), QSsl::Rsa, QSsl::Pem);
        sslSetup(certificate, key);
    }
}

FakePeer::~FakePeer() = default;

QByteArray FakePeer::caCertificatePem()
{
    return readResource(QStringLiteral(":/trovara-test/tls/ca.pem"));
}

bool FakePeer::start()
{
    // Port 0 lets the system choose a free port, so several peers can run side by side. The
    // servers() loop has to come after this, as listen is what creates the server; a result of 0
    // means it failed.
    m_port = listen(QHostAddress::LocalHost, 0);
    for (QTcpServer *server : servers()) {
        auto *tls = qobject_cast<QSslServer *>(server);
        if (!tls)
            continue;
        // The handshake runs on the thread that serves the peer, a test's own: a busy machine must
        // not make it give up on a connection (Qt's default is five seconds).
        tls->setHandshakeTimeout(int(std::chrono::milliseconds(std::chrono::minutes(10)).count()));
        // Cutting happens as the handshake starts, so the client sees the connection die before
        // any HTTP is exchanged and nothing reaches the request log. Each cut uses up one from the
        // counter.
        connect(tls, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *socket) {
            QMutexLocker lock(&m_mutex);
            if (m_handshakesToCut <= 0)
                return;
            --m_handshakesToCut;
            socket->abort();
        });
    }
    return m_port != 0;
}

// Sets the number still to cut rather than adding to it; 0 turns cutting off. It has an effect
// only on a TLS peer, since start() connects the signal for QSslServer alone.
void FakePeer::cutHandshakes(int count)
{
    QMutexLocker lock(&m_mutex);
    m_handshakesToCut = count;
}

// Closes the listening sockets only: connections already accepted stay open, and m_port is kept,
// so url() still names the old address.
void FakePeer::stop()
{
    for (QTcpServer *server : servers())
        server->close();
}

QUrl FakePeer::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port));
}

QUrl FakePeer::url(const QString &path) const
{
    QUrl u = url();
    // The query is split off first because setPath would encode the question mark as part of the
    // path. "/a?b=1" gives path "/a" and query "b=1".
    const int q = path.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        u.setPath(path.left(q));
        u.setQuery(path.mid(q + 1));
    } else {
        u.setPath(path);
    }
    return u;
}

void FakePeer::on(const QByteArray &method, const QString &path, const FakeReply &reply)
{
    onHandler(method, path, [reply](const RecordedRequest &) { return reply; });
}

void FakePeer::onSequence(const QByteArray &method, const QString &path, const QList<FakeReply> &replies)
{
    // The position is shared through a pointer because handlers are copied out of the route table
    // before being called; a plain captured int would restart in every copy.
    auto index = std::make_shared<int>(0);
    onHandler(method, path, [replies, index](const RecordedRequest &) {
        // The last reply repeats once the list runs out: two replies are served as 0, 1, 1, 1. An
        // empty list gives index -1, for which value() returns a default FakeReply.
        const int i = std::min(*index, int(replies.size()) - 1);
        ++*index;
        return replies.value(i);
    });
}

void FakePeer::onHandler(const QByteArray &method, const QString &path, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    // A newer route for the same place replaces the older one.
    m_routes.removeIf([&](const Route &r) { return !r.prefix && r.method == method && r.path == path; });
    m_routes.append({method, path, false, std::move(handler)});
}

void FakePeer::onPrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    // Only a prefix route is replaced here, so an exact route with the same method and path stays
    // alongside it.
    m_routes.removeIf([&](const Route &r) { return r.prefix && r.method == method && r.path == prefix; });
    m_routes.append({method, prefix, true, std::move(handler)});
}

// Looks at exact routes only and returns a copy, which the caller can run after the lock is
// released. With no match the result is an empty handler.
FakePeer::Handler FakePeer::routeHandler(const QByteArray &method, const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &route : std::as_const(m_routes)) {
        if (!route.prefix && route.method == method && route.path == path)
            return route.handler;
    }
    return {};
}

void FakePeer::allowCrossOrigin(bool allow)
{
    QMutexLocker lock(&m_mutex);
    m_allowCrossOrigin = allow;
}

void FakePeer::clearRoutes()
{
    QMutexLocker lock(&m_mutex);
    m_routes.clear();
}

QList<RecordedRequest> FakePeer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<RecordedRequest> FakePeer::requests(const QByteArray &method, const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    QList<RecordedRequest> out;
    for (const auto &r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

// Takes no lock itself, since requests() already locks the mutex.
int FakePeer::count(const QByteArray &method, const QString &path) const
{
    return int(requests(method, path).size());
}

// Connection numbering is not reset, so later requests on an open connection keep their number.
void FakePeer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

bool FakePeer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    const QUrl url = request.url();
    recorded.rawPath = url.path(QUrl::FullyEncoded);
    recorded.path = url.path(QUrl::FullyDecoded);
    recorded.rawQuery = url.query(QUrl::FullyEncoded);
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();

    Handler handler;
    bool allowCrossOrigin = false;
    {
        QMutexLocker lock(&m_mutex);
        allowCrossOrigin = m_allowCrossOrigin;
        const char *const connectionKey = "trovaraFakePeerConnection";
        // The number is stored on the socket itself, so requests sent over one kept-alive
        // connection share it, which lets a test check for reuse.
        if (!socket->property(connectionKey).isValid())
            socket->setProperty(connectionKey, ++m_connections);
        recorded.connection = socket->property(connectionKey).toInt();
        // Logged before any reply is chosen, so requests that are stalled or dropped are counted
        // too.
        m_requests.append(recorded);
        // Exact routes win over prefixes; among prefixes the longest wins.
        int bestPrefix = -1;
        for (const auto &route : std::as_const(m_routes)) {
            if (route.method != recorded.method)
                continue;
            // The break lets an exact match override a prefix handler picked earlier in the loop,
            // wherever it stands in the list.
            if (!route.prefix && route.path == recorded.path) {
                handler = route.handler;
                break;
            }
            // For "/a/b/c", prefix "/a" sets bestPrefix to 2 and "/a/b" then beats it with 4.
            // Starting at -1 lets even an empty prefix match.
            if (route.prefix && recorded.path.startsWith(route.path) && route.path.size() > bestPrefix) {
                bestPrefix = int(route.path.size());
                handler = route.handler;
            }
        }
    }
    // Emitted outside the lock so that a directly connected slot can call requests() or on()
    // without deadlock. The handler is already chosen, so route changes made there apply from the
    // next request.
    Q_EMIT requestReceived(QString::fromLatin1(recorded.method), recorded.path);

    const QByteArray origin = recorded.header("Origin");
    // A registered route comes first, even for OPTIONS; the automatic preflight answer and the 404
    // are fallbacks.
    FakeReply reply;
    if (handler)
        reply = handler(recorded);
    else if (allowCrossOrigin && recorded.method == "OPTIONS" && !origin.isEmpty())
        reply = FakeReply::raw(204, {}, {})
                    .withHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS")
                    .withHeader("Access-Control-Allow-Headers", recorded.header("Access-Control-Request-Headers"))
                    .withHeader("Access-Control-Max-Age", "600");
    else
        reply = FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("not found")}});
    // The caller's origin is echoed rather than "*", because browsers refuse the wildcard when
    // credentials are allowed. This covers the 404 too, so a page can read it.
    if (allowCrossOrigin && !origin.isEmpty())
        reply.withHeader("Access-Control-Allow-Origin", origin).withHeader("Access-Control-Allow-Credentials", "true").withHeader("Vary", "Origin");
    respond(socket, reply);
    // True tells the base class the request is taken care of, even if the reply is held, delayed
    // or never sent.
    return true;
}

void FakePeer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeReply(socket, FakeReply::json(404, QJsonObject{}));
}

int FakePeer::heldCount() const
{
    return int(m_held.size());
}

void FakePeer::releaseHeld(int count)
{
    // Oldest first. An entry whose socket has gone still uses up one of the count: releasing 2
    // when the first client has left answers only the second.
    while (count-- > 0 && !m_held.isEmpty()) {
        auto [socket, reply] = m_held.takeFirst();
        // Without clearing the flag, respond would put the reply straight back in the queue. A
        // delay set on it starts counting from here.
        reply.held = false;
        if (socket)
            respond(socket, reply);
    }
}

void FakePeer::respond(QTcpSocket *socket, const FakeReply &reply)
{
    if (reply.held) {
        m_held.append({QPointer<QTcpSocket>(socket), reply});
        return;
    }
    if (reply.delay.count() > 0) {
        // The client may disconnect before the timer fires; the guarded pointer then turns null
        // and the reply is discarded. Passing this as context cancels the call if the peer is
        // destroyed first.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay, this, [guard, reply] {
            if (guard)
                writeReply(guard, reply);
        });
        return;
    }
    writeReply(socket, reply);
}

// Status and headers are used only in Normal mode; the other modes ignore them, including any
// cross-origin headers added earlier.
void FakePeer::writeReply(QTcpSocket *socket, const FakeReply &reply)
{
    switch (reply.mode) {
    case FakeReply::Mode::Stall:
        // The connection stays open with nothing written, so the client waits until its own
        // timeout.
        return;
    case FakeReply::Mode::Drop:
        socket->abort();
        return;
    case FakeReply::Mode::Verbatim:
    case FakeReply::Mode::Garbage:
        // The garbage needs an explicit length because its first byte is zero, which would
        // otherwise end the string at once.
        socket->write(reply.mode == FakeReply::Mode::Verbatim ? reply.body
                                                               : QByteArray("\x00\xff\x13garbage that is not HTTP\r\n\r\n", 30));
        socket->flush();
        socket->disconnectFromHost();
        return;
    case FakeReply::Mode::Truncated: {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        // The header promises the full size but half the body follows: for 10 bytes,
        // Content-Length says 10 and 5 are sent before the connection closes.
        socket->write(head + reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    case FakeReply::Mode::Normal:
        break;
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A Content-Length supplied by the test is kept as given, even if it disagrees with the body;
    // otherwise the real size is added so the client knows where the reply ends on a kept-open
    // connection.
    bool hasLength = false;
    for (const auto &h : reply.headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "\r\n";
    out += reply.body;
    socket->write(out);
}

} // namespace trovara::test
