#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>

namespace trovara::test {

struct RecordedRequest
{
    QByteArray method;
    // The path as sent (percent-encoding kept) and decoded.
    QString rawPath;
    QString path;
    // The query as sent, e.g. "q=a%26b&limit=10".
    QString rawQuery;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The connection that carried it: 1, 2, ... in the order the peer first heard on each.
    int connection = 0;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;
};

struct FakeReply
{
    enum class Mode {
        Normal,
        Stall,     // never answer; the connection stays open
        Drop,      // close the connection without a reply
        Garbage,   // bytes that are not HTTP, then close
        Truncated, // headers promise the whole body, half of it arrives, then close
        Verbatim,  // `body` is the whole reply, sent as it stands, then close
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    Mode mode = Mode::Normal;
    // Kept back until the test calls FakePeer::releaseHeld, so it can look at what is in flight.
    bool held = false;

    static FakeReply json(int status, const QJsonValue &value);
    static FakeReply raw(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    static FakeReply redirect(int status, const QString &location);
    static FakeReply stall();
    static FakeReply drop();
    static FakeReply garbage();
    static FakeReply truncated(const QByteArray &body);
    // A reply written byte for byte (status line, headers and body framing included).
    static FakeReply verbatim(const QByteArray &bytes);

    FakeReply &withDelay(std::chrono::milliseconds d)
    {
        delay = d;
        return *this;
    }
    FakeReply &heldUntilReleased()
    {
        held = true;
        return *this;
    }
    FakeReply &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

// A scripted HTTP or HTTPS peer on 127.0.0.1 with an OS-chosen port. Routes answer by method and
// path (exact or prefix); every request is recorded. Unknown routes answer 404. Thread-safe for
// recording so benchmarks may run it on a thread of its own.
class FakePeer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    explicit FakePeer(bool tls = false, QObject *parent = nullptr);
    ~FakePeer() override;

    // Starts listening; returns false when no port could be bound.
    bool start();
    // Stops listening; later connections are refused.
    void stop();
    QUrl url() const;
    // url() with `path` appended.
    QUrl url(const QString &path) const;
    quint16 port() const { return m_port; }

    // A fixed reply for every matching request.
    void on(const QByteArray &method, const QString &path, const FakeReply &reply);
    // Replies in turn; the last one repeats.
    void onSequence(const QByteArray &method, const QString &path, const QList<FakeReply> &replies);
    void onHandler(const QByteArray &method, const QString &path, Handler handler);
    // Matches every path that starts with `prefix`.
    void onPrefix(const QByteArray &method, const QString &prefix, Handler handler);
    // The handler of an exact route, or none; lets a route that shares a path pass requests on.
    Handler routeHandler(const QByteArray &method, const QString &path) const;
    void clearRoutes();
    // Answers browsers' cross-origin requests: every reply to a request with an Origin carries
    // that origin as allowed, and an OPTIONS request without a route is a successful preflight.
    void allowCrossOrigin(bool allow = true);

    // Replies marked held, in the order their requests came; releaseHeld sends the oldest `count`.
    int heldCount() const;
    void releaseHeld(int count = 1);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const;
    void clearRequests();

    // The next `count` TLS handshakes are cut as they begin: the connection closes before a request
    // could be sent on it, as a network that drops handshakes does.
    void cutHandshakes(int count);

    // Test CA certificate (PEM) that signs the HTTPS peer's certificate.
    static QByteArray caCertificatePem();

Q_SIGNALS:
    void requestReceived(const QString &method, const QString &path);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route
    {
        QByteArray method;
        QString path;
        bool prefix = false;
        Handler handler;
    };

    void respond(QTcpSocket *socket, const FakeReply &reply);
    static void writeReply(QTcpSocket *socket, const FakeReply &reply);

    bool m_tls = false;
    bool m_allowCrossOrigin = false;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    int m_connections = 0;
    int m_handshakesToCut = 0;
    QList<QPair<QPointer<QTcpSocket>, FakeReply>> m_held;
};

} // namespace trovara::test
