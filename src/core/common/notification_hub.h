/*
 * Declares a single signal through which all named notifications pass, along with the names in
 * use. A receiver connects to posted() on the shared hub and compares the name itself, since the
 * hub does no filtering.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace trovara {

// Application-wide named notifications. Posts from other threads are delivered on the GUI thread.
class NotificationHub : public QObject
{
    Q_OBJECT
public:
    static NotificationHub &shared();

    // On the hub's own thread, directly connected receivers run before this returns; from another
    // thread it returns at once.
    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

Q_SIGNALS:
    void posted(const QString &name, const QVariant &object, const QVariantMap &userInfo);

private:
    NotificationHub() = default;
};

namespace Notifications {
inline const QString openQueue = QStringLiteral("Trovara.openQueue");
inline const QString openUpload = QStringLiteral("Trovara.openUpload");
inline const QString showLogin = QStringLiteral("Trovara.showLogin");
inline const QString openLogin = QStringLiteral("Trovara.openLogin");
inline const QString startWebLogin = QStringLiteral("Trovara.startWebLogin");
inline const QString addAccount = QStringLiteral("Trovara.addAccount");
inline const QString presentUpdate = QStringLiteral("Trovara.presentUpdate");
inline const QString tetherPhotoImported = QStringLiteral("Trovara.tetherPhotoImported");
} // namespace Notifications

} // namespace trovara
