#include "core/common/direct_http_transfer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QHash>
#include <QMutex>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <optional>

namespace trovara {

namespace {

// Large pieces keep the cost per write low; the cap on what waits in the socket's buffers keeps
// memory bounded and the progress close to what has left.
constexpr qint64 kPieceBytes = 256 * 1024;
constexpr qint64 kMaxBufferedBytes = 1024 * 1024;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxLineBytes = 4096;
constexpr int kMaxIdlePerOrigin = 6;
constexpr std::chrono::seconds kIdleLifetime{30};

QThread *g_networkThread = nullptr;

void stopNetworkThread()
{
    g_networkThread->quit();
    g_networkThread->wait();
}

// Started on first use, stopped when the application object goes.
QThread *networkThread()
{
    static QThread *const thread = [] {
        auto *t = new QThread;
        t->setObjectName(QStringLiteral("Trovara network"));
        t->start();
        g_networkThread = t;
        qAddPostRoutine(stopNetworkThread);
        return t;
    }();
    return thread;
}

struct Origin
{
    QString scheme;
    QString host;
    int port = 0;
    bool operator==(const Origin &) const = default;
};

size_t qHash(const Origin &origin, size_t seed = 0)
{
    return qHashMulti(seed, origin.scheme, origin.host, origin.port);
}

// Idle keep-alive connections by origin, on the network thread only. A connection is parked
// only after a reply read to its end; it leaves when it is taken, when the peer closes it or
// sends anything, or once it has been idle too long.
class ConnectionPool : public QObject
{
public:
    static ConnectionPool &instance()
    {
        static ConnectionPool *const pool = [] {
            auto *p = new ConnectionPool;
            // Closed on the way out, while the thread can still run their destructors.
            QObject::connect(QThread::currentThread(), &QThread::finished, p, [p] { delete p; }, Qt::DirectConnection);
            return p;
        }();
        return *pool;
    }

    // A connected socket of this origin made with this TLS configuration, or null.
    QTcpSocket *take(const Origin &origin, const QSslConfiguration &tls)
    {
        const auto found = m_idle.find(origin);
        if (found == m_idle.end())
            return nullptr;
        QList<Idle> &idle = *found;
        // The most recently used first: its TCP window is the warmest.
        for (qsizetype i = idle.size() - 1; i >= 0; --i) {
            if (idle[i].tls != tls)
                continue;
            QTcpSocket *socket = idle.takeAt(i).socket;
            forget(socket);
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
                return socket;
            socket->abort();
            socket->deleteLater();
        }
        return nullptr;
    }

    void park(const Origin &origin, const QSslConfiguration &tls, QTcpSocket *socket)
    {
        if (m_idle.value(origin).size() >= kMaxIdlePerOrigin)
            drop(m_idle.value(origin).first().socket);
        socket->setParent(this);
        auto *expiry = new QTimer(socket);
        expiry->setSingleShot(true);
        expiry->setObjectName(QStringLiteral("idle"));
        const auto dropThis = [this, socket] { drop(socket); };
        connect(expiry, &QTimer::timeout, this, dropThis);
        connect(socket, &QAbstractSocket::readyRead, this, dropThis);
        connect(socket, &QAbstractSocket::disconnected, this, dropThis);
        connect(socket, &QAbstractSocket::errorOccurred, this, dropThis);
        expiry->start(kIdleLifetime);
        m_idle[origin].append({socket, tls});
    }

private:
    struct Idle
    {
        QTcpSocket *socket;
        QSslConfiguration tls;
    };

    // Detaches the pool's watchers; the socket's new owner connects its own.
    void forget(QTcpSocket *socket)
    {
        socket->disconnect(this);
        delete socket->findChild<QTimer *>(QStringLiteral("idle"), Qt::FindDirectChildrenOnly);
        socket->setParent(nullptr);
    }

    void drop(QTcpSocket *socket)
    {
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->removeIf([socket](const Idle &i) { return i.socket == socket; }) > 0) {
                forget(socket);
                socket->abort();
                socket->deleteLater();
                if (it->isEmpty())
                    m_idle.erase(it);
                return;
            }
        }
    }

    QHash<Origin, QList<Idle>> m_idle;
};

// Reads one HTTP/1.1 response as its bytes arrive.
class ResponseReader
{
public:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done, Malformed, TooLarge };

    ResponseReader(bool headRequest, qint64 maxBodyBytes)
        : m_headRequest(headRequest)
        , m_maxBodyBytes(maxBodyBytes)
    {
    }

    // Consumes what it can of `in`.
    void read(QByteArray &in)
    {
        for (;;) {
            switch (m_state) {
            case State::Head: {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end < 0 || end > kMaxHeadBytes) {
                    const QByteArray prefix("HTTP/");
                    if (end > kMaxHeadBytes || in.size() > kMaxHeadBytes || !prefix.startsWith(in.left(prefix.size())))
                        m_state = State::Malformed;
                    return;
                }
                const bool ok = readHead(in.left(end));
                in.remove(0, end + 4);
                if (!ok)
                    m_state = State::Malformed;
                else if (status >= 100 && status < 200)
                    headers.clear(); // an interim reply; the final one follows
                else
                    m_state = framing();
                break;
            }
            case State::Body:
            case State::ChunkData:
                if (!appendCounted(in))
                    return; // more to come, or over the cap
                m_state = m_state == State::Body ? State::Done : State::ChunkEnd;
                break;
            case State::UntilClose:
                append(in, in.size());
                return;
            case State::ChunkSize: {
                QByteArray line;
                if (!takeLine(in, line))
                    return;
                const qsizetype extension = line.indexOf(';');
                const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
                const std::optional<qint64> size = chunkSize(digits);
                m_remaining = size.value_or(0);
                m_state = !size ? State::Malformed : m_remaining == 0 ? State::Trailer : State::ChunkData;
                break;
            }
            case State::ChunkEnd:
                if (in.size() < 2)
                    return;
                m_state = in.startsWith("\r\n") ? State::ChunkSize : State::Malformed;
                in.remove(0, 2);
                break;
            case State::Trailer: {
                QByteArray line;
                if (!takeLine(in, line))
                    return;
                if (line.isEmpty())
                    m_state = State::Done;
                break;
            }
            case State::Done:
            case State::Malformed:
            case State::TooLarge:
                return;
            }
        }
    }

    // Back to the start, for the same request on another connection.
    void reset() { *this = ResponseReader(m_headRequest, m_maxBodyBytes); }

    // The peer closed the connection: that ends a body without a length.
    void closed()
    {
        if (m_state == State::UntilClose)
            m_state = State::Done;
    }

    State state() const { return m_state; }

    // The connection may carry another request after this reply (once it is Done).
    bool persistent() const
    {
        if (!m_http11 || m_state != State::Done || m_closeDelimited)
            return false;
        for (const auto &[name, value] : headers) {
            if (name.compare("Connection", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray &token : value.split(','))
                if (token.trimmed().compare("close", Qt::CaseInsensitive) == 0)
                    return false;
        }
        return true;
    }

    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

private:
    bool readHead(const QByteArray &head)
    {
        headers.clear();
        for (qsizetype at = 0, number = 0; at <= head.size(); ++number) {
            qsizetype end = head.indexOf("\r\n", at);
            if (end < 0)
                end = head.size();
            const QByteArray line = head.mid(at, end - at);
            at = end + 2;
            if (line.contains('\r') || line.contains('\n'))
                return false;
            if (number == 0) {
                // "HTTP/1.x 200" and an optional reason.
                if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' '
                    || (line.size() > 12 && line[12] != ' '))
                    return false;
                const QByteArray code = line.mid(9, 3);
                if (!std::all_of(code.begin(), code.end(), isDigit))
                    return false;
                status = code.toInt();
                m_http11 = line.startsWith("HTTP/1.1");
                if (status < 100 || status == 101)
                    return false;
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t'))
                return false;
            headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        return true;
    }

    State framing()
    {
        const State state = bodyFraming();
        m_closeDelimited = state == State::UntilClose;
        return state;
    }

    State bodyFraming()
    {
        if (m_headRequest || status == 204 || status == 304)
            return State::Done;
        QList<QByteArray> codings;
        QList<QByteArray> lengths;
        for (const auto &[name, value] : std::as_const(headers)) {
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                codings += value.split(',');
            else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                lengths += value.split(',');
        }
        // Chunked only counts as the last coding; otherwise the body runs to the close.
        if (!codings.isEmpty())
            return codings.last().trimmed().toLower() == "chunked" ? State::ChunkSize : State::UntilClose;
        if (lengths.isEmpty())
            return State::UntilClose;
        m_remaining = -1;
        for (const QByteArray &text : std::as_const(lengths)) {
            const QByteArray digits = text.trimmed();
            const bool digitsOnly = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), isDigit);
            bool ok = false;
            const qint64 length = digits.toLongLong(&ok);
            if (!digitsOnly || !ok || (m_remaining >= 0 && length != m_remaining))
                return State::Malformed;
            m_remaining = length;
        }
        return m_remaining == 0 ? State::Done : State::Body;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Hex digits only, and few enough that the size cannot overflow.
    static std::optional<qint64> chunkSize(const QByteArray &text)
    {
        const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
            return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
        if (text.isEmpty() || text.size() > 15 || !hex)
            return std::nullopt;
        return text.toLongLong(nullptr, 16);
    }

    bool append(QByteArray &in, qint64 count)
    {
        if (m_maxBodyBytes >= 0 && body.size() + count > m_maxBodyBytes) {
            m_state = State::TooLarge;
            return false;
        }
        body.append(in.constData(), count);
        in.remove(0, count);
        return true;
    }

    // Takes what it can of the `m_remaining` bytes still due; true once all have arrived.
    bool appendCounted(QByteArray &in)
    {
        const qint64 take = std::min<qint64>(in.size(), m_remaining);
        if (!append(in, take))
            return false;
        m_remaining -= take;
        return m_remaining == 0;
    }

    bool takeLine(QByteArray &in, QByteArray &line)
    {
        const qsizetype end = in.indexOf("\r\n");
        if (end < 0 || end > kMaxLineBytes) {
            if (end > kMaxLineBytes || in.size() > kMaxLineBytes)
                m_state = State::Malformed;
            return false;
        }
        line = in.left(end);
        in.remove(0, end + 2);
        return true;
    }

    bool m_headRequest = false;
    qint64 m_maxBodyBytes = -1;
    State m_state = State::Head;
    qint64 m_remaining = 0;
    bool m_http11 = false;
    bool m_closeDelimited = false;
};

class Exchange;

// What the caller's side and the network thread share for one request. The mutex guards the
// two object pointers and `progressQueued`; the caller's thread alone touches the rest after start.
struct Link
{
    QMutex mutex;
    QObject *caller = nullptr; // receives posted calls on the caller's thread; null once it is gone
    Exchange *worker = nullptr; // null once the exchange has finished
    bool progressQueued = false;
    std::atomic<qint64> sent{0};

    std::coroutine_handle<> waiter;
    bool callerGone = false;
    HttpResponse response; // written by the exchange before it posts the resumption
    std::function<void(qint64, qint64)> onProgress;
    qint64 total = 0;
};

// The request on the network thread: connects, writes, reads, and hands its answer back once.
class Exchange : public QObject
{
public:
    Exchange(const HttpRequest &request, std::shared_ptr<Link> link)
        : m_method(request.method)
        , m_url(request.url)
        , m_headers(request.headers)
        , m_body(request.body)
        , m_device(request.bodyDevice)
        , m_deviceStart(request.bodyDevice ? request.bodyDevice->pos() : 0)
        , m_total(link->total)
        , m_idleTimeout(request.timeout)
        , m_totalTimeout(request.totalTimeout)
        , m_reader(request.method == "HEAD", request.maxBodyBytes)
        , m_link(std::move(link))
    {
    }

    void start()
    {
        const QString scheme = m_url.scheme().toLower();
        const bool tls = scheme == QLatin1String("https");
        if ((!tls && scheme != QLatin1String("http")) || m_url.host().isEmpty())
            return fail(HttpFailure::Other, QStringLiteral("Protocol \"%1\" is unknown").arg(scheme));
        if (m_device && (m_device->isSequential() || !m_device->isReadable()))
            return fail(HttpFailure::Other);
        // A line break in a name or value would end the head early and smuggle in more of it.
        const auto unsafe = [](const QByteArray &text) {
            return text.contains('\r') || text.contains('\n') || text.contains('\0');
        };
        const bool unsafeHeader = std::any_of(m_headers.cbegin(), m_headers.cend(), [&](const auto &h) {
            return unsafe(h.first) || unsafe(h.second) || h.first.contains(':');
        });
        if (unsafe(m_method) || m_method.contains(' ') || unsafeHeader)
            return fail(HttpFailure::Other, QStringLiteral("Invalid character in the request head"));

        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        connect(m_idle, &QTimer::timeout, this, [this] { fail(HttpFailure::TimedOut); });
        m_whole = new QTimer(this);
        m_whole->setSingleShot(true);
        connect(m_whole, &QTimer::timeout, this, [this] { fail(HttpFailure::TimedOut); });
        if (m_totalTimeout.count() > 0)
            m_whole->start(m_totalTimeout);
        touch();

        m_origin = {scheme, m_url.host().toLower(), m_url.port(tls ? 443 : 80)};
        if (tls)
            m_tlsConfiguration = QSslConfiguration::defaultConfiguration();
        if (QTcpSocket *idle = ConnectionPool::instance().take(m_origin, m_tlsConfiguration)) {
            m_reused = true;
            adopt(idle);
            sendHead();
        } else {
            connectFresh();
        }
    }

    void fail(HttpFailure failure, QString description = {})
    {
        HttpResponse response;
        response.url = m_url;
        response.failure = failure;
        response.failureDescription = description.isEmpty() ? HttpClient::describe(failure) : description;
        finish(std::move(response));
    }

private:
    void connectFresh()
    {
        const quint16 port = quint16(m_origin.port);
        if (m_origin.scheme == QLatin1String("https")) {
            auto *tls = new QSslSocket;
            tls->setSslConfiguration(m_tlsConfiguration);
            adopt(tls);
            connect(m_tls, &QSslSocket::encrypted, this, &Exchange::sendHead);
            m_tls->connectToHostEncrypted(m_url.host(), port); // the host name also goes out as SNI
        } else {
            adopt(new QTcpSocket);
            connect(m_socket, &QTcpSocket::connected, this, &Exchange::sendHead);
            m_socket->connectToHost(m_url.host(), port);
        }
    }

    void adopt(QTcpSocket *socket)
    {
        socket->setParent(this);
        m_socket = socket;
        m_tls = qobject_cast<QSslSocket *>(socket);
        if (m_tls)
            connect(m_tls, &QSslSocket::encryptedBytesWritten, this, &Exchange::written);
        connect(m_socket, &QAbstractSocket::bytesWritten, this, &Exchange::written);
        connect(m_socket, &QAbstractSocket::readyRead, this, &Exchange::readable);
        connect(m_socket, &QAbstractSocket::disconnected, this, &Exchange::closed);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Exchange::socketError);
    }

    // A kept-alive connection the peer closed before answering anything: the request goes again,
    // once, on a new connection. The body can be read again and the peer has not replied.
    bool retryStale()
    {
        if (!m_reused || m_answered || m_finished)
            return false;
        m_reused = false;
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
        m_tls = nullptr;
        if (m_device && !m_device->seek(m_deviceStart)) {
            fail(HttpFailure::Other);
            return true;
        }
        m_written = 0;
        m_headBytes = 0;
        m_headSent = false;
        m_in.clear();
        m_reader.reset();
        connectFresh();
        return true;
    }

    void sendHead()
    {
        touch();
        QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: "
                          + m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        for (const auto &[name, value] : std::as_const(m_headers)) {
            // Framing and connection handling are the transfer's own.
            if (name.compare("Host", Qt::CaseInsensitive) == 0
                || name.compare("Content-Length", Qt::CaseInsensitive) == 0
                || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
                || name.compare("Connection", Qt::CaseInsensitive) == 0)
                continue;
            head += name + ": " + value + "\r\n";
        }
        if (m_total > 0 || (m_method != "GET" && m_method != "HEAD"))
            head += "Content-Length: " + QByteArray::number(m_total) + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        m_socket->write(head);
        m_headBytes = head.size();
        m_headSent = true;
        pump();
    }

    qint64 buffered() const { return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0); }

    // Keeps the socket's buffers filled with body pieces.
    void pump()
    {
        while (m_written < m_total && buffered() < kMaxBufferedBytes) {
            const qint64 piece = std::min(kPieceBytes, m_total - m_written);
            qint64 handed = -1;
            if (m_device) {
                const QByteArray bytes = m_device->read(piece);
                handed = bytes.size() == piece ? m_socket->write(bytes) : -1;
            } else {
                // Shared, not copied, into the socket's buffer; m_body outlives it (finish() aborts
                // the socket, which drops the buffer).
                handed = m_socket->write(QByteArray::fromRawData(m_body.constData() + m_written, piece));
            }
            if (handed != piece)
                return fail(m_device ? HttpFailure::Other : HttpFailure::ConnectionLost);
            m_written += piece;
        }
        reportProgress();
    }

    void written()
    {
        touch();
        // The handshake's own bytes count as written too; the body waits for the head.
        if (!m_headSent)
            return;
        if (m_written < m_total)
            pump();
        else
            reportProgress();
    }

    // The body bytes that have left the socket's buffers (the head and TLS framing make it a
    // slight underestimate until the end).
    void reportProgress()
    {
        const qint64 sent = std::clamp(m_written + m_headBytes - buffered(), qint64(0), m_written);
        if (sent <= m_link->sent.load(std::memory_order_relaxed) || m_total <= 0)
            return;
        m_link->sent.store(sent);
        QMutexLocker lock(&m_link->mutex);
        if (!m_link->caller || m_link->progressQueued)
            return;
        m_link->progressQueued = true;
        QMetaObject::invokeMethod(
            m_link->caller,
            [link = m_link] {
                {
                    QMutexLocker lock(&link->mutex);
                    link->progressQueued = false;
                }
                if (!link->callerGone && link->onProgress)
                    link->onProgress(link->sent.load(), link->total);
            },
            Qt::QueuedConnection);
    }

    void readable()
    {
        touch();
        receive();
        m_reader.read(m_in);
        settle(false);
    }

    void closed()
    {
        receive();
        if (retryStale())
            return;
        m_reader.read(m_in);
        m_reader.closed();
        settle(true);
    }

    void receive()
    {
        const QByteArray bytes = m_socket->readAll();
        m_answered = m_answered || !bytes.isEmpty();
        m_in += bytes;
    }

    void socketError(QAbstractSocket::SocketError error)
    {
        if (error != QAbstractSocket::RemoteHostClosedError && retryStale())
            return;
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            return closed();
        case QAbstractSocket::ConnectionRefusedError:
            return fail(HttpFailure::CannotConnect);
        case QAbstractSocket::HostNotFoundError:
            return fail(HttpFailure::HostNotFound);
        case QAbstractSocket::SocketTimeoutError:
            return fail(HttpFailure::TimedOut);
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return fail(HttpFailure::SecureConnectionFailed);
        default:
            return fail(HttpFailure::Other, m_socket->errorString());
        }
    }

    // Ends the exchange once the reader has a verdict; a reply that ends early or is not HTTP is
    // a lost connection, as the network access manager reports it.
    void settle(bool connectionClosed)
    {
        switch (m_reader.state()) {
        case ResponseReader::State::Done: {
            // Reused only when nothing of this exchange is left on the wire either way.
            const bool reusable = m_reader.persistent() && m_in.isEmpty() && m_written == m_total
                                  && buffered() == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
            HttpResponse response;
            response.url = m_url;
            response.status = m_reader.status;
            response.headers = std::move(m_reader.headers);
            response.body = std::move(m_reader.body);
            return finish(std::move(response), reusable);
        }
        case ResponseReader::State::TooLarge:
            return fail(HttpFailure::BodyTooLarge);
        case ResponseReader::State::Malformed:
            return fail(HttpFailure::ConnectionLost);
        default:
            if (connectionClosed)
                fail(HttpFailure::ConnectionLost);
        }
    }

    void touch()
    {
        if (m_idle && m_idleTimeout.count() > 0)
            m_idle->start(m_idleTimeout);
    }

    void finish(HttpResponse response, bool reusable = false)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_idle) {
            m_idle->stop();
            m_whole->stop();
        }
        if (m_socket) {
            m_socket->disconnect(this);
            if (reusable)
                ConnectionPool::instance().park(m_origin, m_tlsConfiguration, m_socket);
            else
                m_socket->abort();
        }
        // The caller's copy of the device outlives this one, so it is released on its own thread.
        m_device.reset();
        QMutexLocker lock(&m_link->mutex);
        m_link->response = std::move(response);
        m_link->worker = nullptr;
        if (m_link->caller) {
            QMetaObject::invokeMethod(
                m_link->caller,
                [link = m_link] {
                    if (!link->callerGone)
                        link->waiter.resume();
                },
                Qt::QueuedConnection);
        }
        lock.unlock();
        deleteLater();
    }

    QByteArray m_method;
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    std::shared_ptr<QIODevice> m_device;
    qint64 m_deviceStart = 0;
    qint64 m_total = 0;
    qint64 m_written = 0;
    qint64 m_headBytes = 0;
    bool m_headSent = false;
    std::chrono::milliseconds m_idleTimeout;
    std::chrono::milliseconds m_totalTimeout;
    QTimer *m_idle = nullptr;
    QTimer *m_whole = nullptr;
    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_tls = nullptr;
    Origin m_origin;
    QSslConfiguration m_tlsConfiguration;
    bool m_reused = false;
    bool m_answered = false; // a byte of the reply has arrived on this connection
    QByteArray m_in;
    ResponseReader m_reader;
    bool m_finished = false;
    std::shared_ptr<Link> m_link;
};

// The caller's end: posted calls land on its object; when the caller's frame goes (finished or
// destroyed while waiting), nothing more is delivered and a running exchange is told to stop.
class CallerEnd
{
public:
    explicit CallerEnd(std::shared_ptr<Link> link)
        : m_link(std::move(link))
    {
        m_link->caller = new QObject;
    }

    ~CallerEnd()
    {
        m_link->callerGone = true;
        m_link->onProgress = nullptr;
        QMutexLocker lock(&m_link->mutex);
        if (Exchange *worker = m_link->worker)
            QMetaObject::invokeMethod(worker, [worker] { worker->fail(HttpFailure::Cancelled); }, Qt::QueuedConnection);
        m_link->caller->deleteLater();
        m_link->caller = nullptr;
    }

    CallerEnd(const CallerEnd &) = delete;
    CallerEnd &operator=(const CallerEnd &) = delete;

private:
    std::shared_ptr<Link> m_link;
};

// Starts the exchange only once the caller is suspended, so the resumption always finds it waiting.
struct Completion
{
    std::shared_ptr<Link> link;
    Exchange *worker;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        link->waiter = handle;
        QMetaObject::invokeMethod(worker, [w = worker] { w->start(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<HttpResponse> DirectHttpTransfer::send(HttpRequest request)
{
    if (request.cancel.isCancelled()) {
        HttpResponse response;
        response.url = request.url;
        response.failure = HttpFailure::Cancelled;
        response.failureDescription = HttpClient::describe(response.failure);
        co_return response;
    }

    auto link = std::make_shared<Link>();
    link->onProgress = std::move(request.uploadProgress);
    link->total = request.bodyDevice ? std::max<qint64>(0, request.bodyDevice->size() - request.bodyDevice->pos())
                                     : request.body.size();
    CallerEnd callerEnd(link);
    auto *worker = new Exchange(request, link);
    link->worker = worker;
    worker->moveToThread(networkThread());
    QObject::connect(request.cancel.state(), &CancellationState::cancelRequested, worker,
                     [worker] { worker->fail(HttpFailure::Cancelled); });

    Completion completion{link, worker};
    co_await completion;
    HttpResponse response = std::move(link->response);
    co_return response;
}

} // namespace trovara
