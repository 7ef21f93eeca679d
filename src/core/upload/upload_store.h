#pragma once

#include "core/lumora/canopy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace trovara {

// The upload queue and its records. The coordinator creates the one instance at start-up; code
// without an injected store reaches it through `shared()`. Main thread.
class UploadStore : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultAccountID = QStringLiteral("default");

    explicit UploadStore(QObject *parent = nullptr);
    ~UploadStore() override;

    // The live store, or null; never keeps it alive.
    static UploadStore *shared();

    // Queues each regular file not yet queued, in file-name order; returns at once.
    void addFiles(const QList<QUrl> &urls);
    const QList<QUrl> &queuedFiles() const { return m_queuedFiles; }

    const QString &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &message);

    bool retryRequested() const { return m_retryRequested; }
    void setRetryRequested(bool requested);

    // Saves pending records, disarms automatic upload and cancels background work.
    void stopForApplicationTermination();

    // The account whose fingerprints and remote-to-original map are in use; trimmed, "default"
    // when empty or absent.
    void setActiveRemoteAccountID(const std::optional<QString> &remoteID);
    const QString &activeRemoteAccountID() const { return m_activeRemoteAccountID; }

    // Remembers the searched Canopies for the active account.
    void cacheSearchedCanopies(const QList<Canopy> &canopies);

Q_SIGNALS:
    void changed();
    void retryRequestedChanged(bool requested);

private:
    QList<QUrl> m_queuedFiles;
    QString m_statusMessage = QStringLiteral("Siap untuk upload");
    bool m_retryRequested = false;
    QString m_activeRemoteAccountID = defaultAccountID;
};

} // namespace trovara
