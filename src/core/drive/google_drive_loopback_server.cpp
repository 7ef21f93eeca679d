/*
 * Receives the browser's redirect at the end of a Google sign-in on a local port and hands its
 * address to the waiting coroutine. start() must come first, since it opens the port that the
 * redirect is later checked against; waitForCallback() then waits for finished(). The accepted
 * connection, the timeout and a refused request all end in finish(), which keeps the first result
 * and ignores later ones. Sockets are detached from the listener and delete themselves, so a reply
 * can still leave after this object is gone.
 */
#include "core/drive/google_drive_loopback_server.h"

#include "core/common/clock.h"
#include "core/common/signal_awaiter.h"
#include "core/drive/google_drive_requests.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace trovara {

namespace {

// A request head is read up to its blank line, never beyond about 18 KB.
constexpr qsizetype kHeadLimit = 16384;
// The size is tested before each read, so a head of 16383 bytes can still grow by one chunk, to
// 18431 at most.
constexpr qsizetype kReadChunk = 2048;
// How long a reply may take to leave before its connection is cut.
constexpr auto kReplyGrace = std::chrono::seconds(5);

const QString kUnrecognisedPage = QStringLiteral("Permintaan callback tidak dikenal. Kembali ke Trovara.");
const QString kUnrecognisedError = QStringLiteral("Alamat callback OAuth tidak cocok.");

// Sends the page and lets the connection go once it has left; the socket owns itself.
void respond(QTcpSocket *socket, const QString &message)
{
    // A closed socket will not emit disconnected again, so it is released here instead of through
    // the connection below.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    // Connected before disconnectFromHost(), which may emit disconnected at once when nothing is
    // left to send.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so the call is dropped if the socket has already been
    // deleted.
    QTimer::singleShot(kReplyGrace, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(GoogleDriveLoopbackServer::replyFor(message));
    socket->disconnectFromHost();
}

} // namespace

GoogleDriveLoopbackServer::GoogleDriveLoopbackServer(std::chrono::milliseconds waitTimeout,
                                                     std::chrono::milliseconds receiveDeadline, QObject *parent)
    : QObject(parent)
    , m_waitTimeout(waitTimeout)
    , m_receiveDeadline(receiveDeadline)
{
    connect(&m_server, &QTcpServer::newConnection, this, &GoogleDriveLoopbackServer::acceptConnection);
}

GoogleDriveLoopbackServer::~GoogleDriveLoopbackServer()
{
    // Ends the pending sleep in armTimeout(), which holds its own token and a guarded pointer and
    // so does not need this object any more.
    m_timeoutToken.cancel();
    m_server.close();
}

GoogleDriveLoopbackServer::Callback GoogleDriveLoopbackServer::start()
{
    // Port 0 lets the system choose a free port, and the loopback address accepts connections from
    // this machine only.
    if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString reason = m_server.errorString();
        m_server.close();
        return Err{GoogleDriveError::socketFailure(QStringLiteral("listen() gagal (%1).").arg(reason))};
    }
    m_port = m_server.serverPort();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QCoro::Task<GoogleDriveLoopbackServer::Callback> GoogleDriveLoopbackServer::waitForCallback()
{
    // The redirect may arrive before anyone waits. Its result is then already stored, and waiting
    // for a signal that has been emitted would not end.
    if (!m_hasFinished) {
        QPointer<GoogleDriveLoopbackServer> self(this);
        // Started but not awaited, so the timeout runs beside the wait for the signal.
        armTimeout(self, m_waitTimeout, m_timeoutToken);
        co_await nextSignal(this, &GoogleDriveLoopbackServer::finished);
        // The object may be destroyed during the wait; no member may be read until this check has
        // passed.
        if (!self)
            co_return Err{GoogleDriveError::message(QStringLiteral("Login Google dibatalkan."))};
    }
    const Callback result = *m_pendingResult;
    co_return result;
}

QCoro::Task<> GoogleDriveLoopbackServer::armTimeout(QPointer<GoogleDriveLoopbackServer> self,
                                                   std::chrono::milliseconds after, CancellationToken token)
{
    const bool elapsed = co_await Clock::current().sleep(after, token);
    if (elapsed && self)
        self->finish(Err{GoogleDriveError::timeout()});
}

void GoogleDriveLoopbackServer::finish(Callback result)
{
    if (m_hasFinished)
        return;
    // The flag and the result are set before the signal, because the resumed waiter reads them.
    // The signal comes last, as its receiver may drop this object.
    m_hasFinished = true;
    m_pendingResult = std::move(result);
    m_timeoutToken.cancel();
    closeListeningSocket();
    Q_EMIT finished();
}

void GoogleDriveLoopbackServer::closeListeningSocket()
{
    m_server.close();
}

void GoogleDriveLoopbackServer::acceptConnection()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The reply must outlive the listener, which the sign-in drops as soon as it has the address.
        socket->setParent(nullptr);
        if (m_acceptedOne || m_hasFinished) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_acceptedOne = true;

        // Held by shared pointers because the handlers below are separate copies of the lambdas
        // and must see the same bytes and the same flag.
        auto head = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QPointer<GoogleDriveLoopbackServer> self(this);
        // Reached from a complete head, a disconnect or the deadline, whichever is first; the flag
        // makes the later ones do nothing.
        auto conclude = [self, socket, head, done, deadline] {
            if (*done)
                return;
            *done = true;
            deadline->stop();
            if (self) {
                self->handleRequest(socket, *head);
            } else {
                socket->abort();
                socket->deleteLater();
            }
        };
        auto read = [socket, head, conclude] {
            while (socket->bytesAvailable() > 0 && head->size() < kHeadLimit) {
                head->append(socket->read(kReadChunk));
                // The whole head is searched, not just the new chunk, so a blank line split
                // between two reads is still found.
                if (head->contains("\r\n\r\n"))
                    break;
            }
            if (head->contains("\r\n\r\n") || head->size() >= kHeadLimit)
                conclude();
        };
        connect(socket, &QTcpSocket::readyRead, socket, read);
        // Bytes may still be buffered when the peer closes, so they are read before the head is
        // judged as it stands.
        connect(socket, &QTcpSocket::disconnected, socket, [read, conclude] {
            read();
            conclude();
        });
        connect(deadline, &QTimer::timeout, socket, conclude);
        deadline->start(m_receiveDeadline);
        // Data that came in before readyRead was connected would bring no signal of its own.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

void GoogleDriveLoopbackServer::handleRequest(QTcpSocket *socket, const QByteArray &head)
{
    // Stateless makes a sequence cut off at the end an error as well. The text is then cleared and
    // the request fails the address check.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(head);
    if (decoder.hasError())
        text.clear();
    const qsizetype lineEnd = text.indexOf(QLatin1String("\r\n"));
    const QString requestLine = lineEnd < 0 ? text : text.left(lineEnd);
    const QStringList pieces = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QUrl address;
    if (pieces.size() >= 2)
        address = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + pieces.at(1), QUrl::StrictMode);
    // Only our own address with the path "/" is a redirect; the address handed on is never another host's.
    const bool recognised = address.isValid() && address.path() == QLatin1String("/")
                            && address.host() == QLatin1String("127.0.0.1") && address.port() == m_port
                            && address.userInfo().isEmpty();
    if (!recognised) {
        respond(socket, kUnrecognisedPage);
        finish(Err{GoogleDriveError::message(kUnrecognisedError)});
        return;
    }

    const auto items = GoogleDriveRequests::queryItems(address);
    const auto *error = GoogleDriveRequests::firstQueryItem(items, QStringLiteral("error"));
    const auto *code = GoogleDriveRequests::firstQueryItem(items, QStringLiteral("code"));
    QString message;
    // An error wins over a code if both are present; an error item without a value is passed over.
    if (error && error->value) {
        message = *error->value == QLatin1String("access_denied")
                      ? QStringLiteral("Login Google dibatalkan atau ditolak. Kembali ke Trovara untuk melihat statusnya.")
                      : QStringLiteral("Google mengembalikan error: ") + *error->value
                            + QStringLiteral(". Kembali ke Trovara untuk melihat statusnya.");
    } else if (code && code->value && !code->value->isEmpty()) {
        message = QStringLiteral("Respons Google diterima. Trovara sedang menyelesaikan login. Kembali ke aplikasi dan "
                                 "tunggu status akun berubah menjadi terhubung.");
    } else {
        message = QStringLiteral("Google tidak mengirim kode login. Kembali ke Trovara lalu coba login lagi.");
    }
    respond(socket, message);
    // Any recognised redirect is handed on as a result, even one with an error or no code, so the
    // receiver must read the query itself.
    finish(address);
}

QByteArray GoogleDriveLoopbackServer::replyFor(const QString &message)
{
    // The message can contain the error value from the address, so it is escaped: "<b>" is shown
    // as text. The body is turned into UTF-8 first because Content-Length counts bytes, not
    // characters.
    const QByteArray body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Trovara Google "
                                           "Login</title></head><body style=\"font-family:-apple-system,sans-serif;"
                                           "padding:3rem;max-width:640px;margin:auto\"><h2>Trovara</h2><p>%1</p>"
                                           "</body></html>")
                                .arg(message.toHtmlEscaped())
                                .toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace trovara
