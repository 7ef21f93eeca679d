#pragma once

#include <QObject>

#include <functional>

namespace trovara {

// Turns any number of changes marked during one event-loop turn into a single notification,
// so observers of a busy store redraw once rather than per field.
class ChangeCoalescer
{
public:
    ChangeCoalescer(QObject *owner, std::function<void()> notify)
        : m_owner(owner)
        , m_notify(std::move(notify))
    {
    }

    void mark()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            m_owner,
            [this] {
                m_pending = false;
                m_notify();
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_owner;
    std::function<void()> m_notify;
    bool m_pending = false;
};

} // namespace trovara
