#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace trovara {

// One running program per data folder: two would each keep their own copy of the records and the
// last to write would drop the other's. The first launch holds a lock on a file in the folder for
// as long as it runs (the system lets go of it however the program ends) and listens on a local
// socket named after the folder; a later launch over the same folder finds the lock held, asks the
// running program to bring its window forward, and ends. GUI thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // This launch is the one over the folder. Also true when the folder cannot be locked at all
    // (a folder closed to writing): nothing is guarded then, and nothing is refused.
    bool isPrimary() const { return m_lockFd >= 0 || !m_lockHeldElsewhere; }
    // The socket the running program listens on.
    const QString &serverName() const { return m_serverName; }

    // From a later launch: asks the running program to come forward, trying for up to `wait` while
    // it is still starting. False when it could not be reached.
    bool askPrimaryToRaise(std::chrono::milliseconds wait) const;

Q_SIGNALS:
    // A later launch asked for the window.
    void raiseRequested();

private:
    void listen();

    int m_lockFd = -1;
    bool m_lockHeldElsewhere = false;
    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace trovara
