#include "core/upload/folder_auto_detect_manager.h"

#include "core/common/service_call_log.h"
#include "core/upload/upload_store.h"

namespace trovara {

FolderAutoDetectManager::FolderAutoDetectManager()
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.shared"));
}

FolderAutoDetectManager &FolderAutoDetectManager::shared()
{
    static auto *manager = new FolderAutoDetectManager;
    return *manager;
}

void FolderAutoDetectManager::configure(UploadStore *uploadStore)
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.configure"));
    m_uploadStore = uploadStore;
    Q_EMIT changed();
}

void FolderAutoDetectManager::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.stopForApplicationTermination"));
}

} // namespace trovara
