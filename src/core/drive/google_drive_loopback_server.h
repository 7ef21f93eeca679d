#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"
#include "core/drive/google_drive_error.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace trovara {

// The one-shot HTTP listener that receives Google's redirect during a sign-in. It listens on
// 127.0.0.1 only, reads one request from the first connection (each connection gets a receive
// deadline, so a silent client cannot hold it), answers the browser with a short page and hands
// the requested address, or the reason it refused it, to the sign-in. It does not judge the
// OAuth answer: the sign-in does. Main thread.
class GoogleDriveLoopbackServer : public QObject
{
    Q_OBJECT
public:
    using Callback = Result<QUrl, GoogleDriveError>;

    explicit GoogleDriveLoopbackServer(std::chrono::milliseconds waitTimeout = std::chrono::seconds(300),
                                       std::chrono::milliseconds receiveDeadline = std::chrono::seconds(10),
                                       QObject *parent = nullptr);
    ~GoogleDriveLoopbackServer() override;

    // Starts listening; returns the redirect address "http://127.0.0.1:<port>".
    Callback start();
    // The address of the redirect request, or the failure: a refused request, the time-out
    // after `waitTimeout`, or what `finish` was given. A result that came first is returned at once.
    QCoro::Task<Callback> waitForCallback();
    // Ends the wait with `result` the first time and stops listening; later calls do nothing.
    void finish(Callback result);
    // Stops listening without ending the wait.
    void closeListeningSocket();

    quint16 port() const { return m_port; }
    bool isListening() const { return m_server.isListening(); }
    bool hasFinished() const { return m_hasFinished; }

    // The page the browser is shown for `message`; every value in it is escaped.
    static QByteArray replyFor(const QString &message);

Q_SIGNALS:
    void finished();

private:
    void acceptConnection();
    void handleRequest(QTcpSocket *socket, const QByteArray &head);
    static QCoro::Task<> armTimeout(QPointer<GoogleDriveLoopbackServer> self, std::chrono::milliseconds after,
                                    CancellationToken token);

    QTcpServer m_server;
    std::chrono::milliseconds m_waitTimeout;
    std::chrono::milliseconds m_receiveDeadline;
    quint16 m_port = 0;
    bool m_acceptedOne = false;
    bool m_hasFinished = false;
    std::optional<Callback> m_pendingResult;
    CancellationToken m_timeoutToken;
};

} // namespace trovara
