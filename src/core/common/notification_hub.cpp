/*
 * Creates the one hub on first use and emits each post on the hub's thread, directly or through
 * its event queue.
 */
#include "core/common/notification_hub.h"

#include <QCoreApplication>
#include <QThread>

namespace trovara {

NotificationHub &NotificationHub::shared()
{
    static NotificationHub *hub = [] {
        auto *h = new NotificationHub;
        // Without an application object yet, the hub stays on the thread that first called
        // shared().
        if (QCoreApplication::instance())
            h->moveToThread(QCoreApplication::instance()->thread());
        return h;
    }();
    return *hub;
}

void NotificationHub::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT posted(name, object, userInfo);
        return;
    }
    // Queued, so post() returns before receivers run; the lambda holds copies.
    QMetaObject::invokeMethod(this, [this, name, object, userInfo] { Q_EMIT posted(name, object, userInfo); },
                              Qt::QueuedConnection);
}

} // namespace trovara
