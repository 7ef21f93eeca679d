#include "core/upload/upload_store.h"

#include "core/common/service_call_log.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace trovara {

namespace {
QPointer<UploadStore> &sharedStore()
{
    static QPointer<UploadStore> store;
    return store;
}
} // namespace

UploadStore::UploadStore(QObject *parent)
    : QObject(parent)
{
    sharedStore() = this;
    ServiceCallLog::record(QStringLiteral("UploadStore.init"));
}

UploadStore::~UploadStore() = default;

UploadStore *UploadStore::shared()
{
    return sharedStore().data();
}

void UploadStore::addFiles(const QList<QUrl> &urls)
{
    bool added = false;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile() || m_queuedFiles.contains(url))
            continue;
        m_queuedFiles.append(url);
        added = true;
    }
    if (!added)
        return;
    std::stable_sort(m_queuedFiles.begin(), m_queuedFiles.end(), [](const QUrl &a, const QUrl &b) {
        return a.fileName().localeAwareCompare(b.fileName()) < 0;
    });
    Q_EMIT changed();
}

void UploadStore::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT changed();
}

void UploadStore::setRetryRequested(bool requested)
{
    if (m_retryRequested == requested)
        return;
    m_retryRequested = requested;
    Q_EMIT retryRequestedChanged(requested);
    Q_EMIT changed();
}

void UploadStore::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("UploadStore.stopForApplicationTermination"));
    setStatusMessage(QStringLiteral("Trovara ditutup — proses background dihentikan."));
}

void UploadStore::setActiveRemoteAccountID(const std::optional<QString> &remoteID)
{
    QString id = remoteID.value_or(QString()).trimmed();
    if (id.isEmpty())
        id = defaultAccountID;
    if (id == m_activeRemoteAccountID)
        return;
    m_activeRemoteAccountID = id;
    Q_EMIT changed();
}

void UploadStore::cacheSearchedCanopies(const QList<Canopy> &canopies)
{
    // The Canopy metadata map belongs to the upload records, which keep it per account.
    Q_UNUSED(canopies);
}

} // namespace trovara
