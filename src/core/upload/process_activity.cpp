/*
 * Sends logind an Inhibit call on the system bus and keeps the file descriptor it answers with,
 * which is the lock itself. The activity and the reply handler share one State, so a reply that
 * arrives after the activity is destroyed still finds valid memory. With no bus connection the
 * caller gets an activity that holds nothing.
 */
#include "core/upload/process_activity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace trovara {

struct ProcessActivity::State
{
    // Set by the destructor and read by the reply handler, which may run later.
    bool ended = false;
    // Closing the descriptor releases the lock.
    QDBusUnixFileDescriptor lock;
};

std::unique_ptr<ProcessActivity> ProcessActivity::begin(const QString &reason)
{
    std::unique_ptr<ProcessActivity> activity(new ProcessActivity);
    activity->m_state = std::make_shared<State>();

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return activity;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Trovara") << reason << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = activity->m_state](QDBusPendingCallWatcher *w) {
                         QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         // An activity ended before the reply lets the descriptor close here.
                         if (!reply.isError() && !state->ended)
                             state->lock = reply.value();
                         w->deleteLater();
                     });
    return activity;
}

ProcessActivity::~ProcessActivity()
{
    m_state->ended = true;
    // A pending reply handler can keep the State alive beyond this object, so the descriptor is
    // dropped here and not left to State's own destruction.
    m_state->lock = QDBusUnixFileDescriptor();
}

bool ProcessActivity::isHeld() const
{
    return m_state->lock.isValid();
}

} // namespace trovara
