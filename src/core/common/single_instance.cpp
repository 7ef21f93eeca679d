#include "core/common/single_instance.h"

#include "core/common/trovara_logger.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trovara {

namespace {

constexpr char kRaise[] = "raise\n";

// Named after where the folder really is, so every path to it (through a link) names one socket.
// The folder must exist: a path that does not resolve yet would give a name of its own.
QString serverNameFor(const QString &dataFolder)
{
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? dataFolder : canonical),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    // The user's own runtime folder where there is one; a name of its own in the temporary folder
    // otherwise (Qt puts a bare name there).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("trovara-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
}

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent)
{
    QDir().mkpath(dataFolder);
    m_serverName = serverNameFor(dataFolder);
    const QByteArray lockPath = QFile::encodeName(dataFolder + QStringLiteral("/Trovara.lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        TrovaraLogger::shared().log(QStringLiteral("[App] Kunci folder data tidak dapat dibuat:"),
                                    QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_lockHeldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    m_lockFd = fd;
    listen();
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever listened here before us is gone: the lock is ours.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        TrovaraLogger::shared().log(QStringLiteral("[App] Soket peluncuran tidak dapat dibuka:"),
                                    m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one request there is; anything else is dropped.
                if (socket->canReadLine() && socket->readLine(64) == kRaise)
                    Q_EMIT raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askPrimaryToRaise(std::chrono::milliseconds wait) const
{
    const QDeadlineTimer deadline(wait);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            socket.write(kRaise);
            const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 100)));
            socket.disconnectFromServer();
            return sent;
        }
        // Not listening yet: it has only just taken the lock.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

} // namespace trovara
