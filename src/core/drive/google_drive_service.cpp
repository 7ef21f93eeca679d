#include "core/drive/google_drive_service.h"

#include "core/common/service_call_log.h"

namespace trovara {

GoogleDriveService &GoogleDriveService::shared()
{
    static auto *service = new GoogleDriveService;
    return *service;
}

QCoro::Task<> GoogleDriveService::refreshSessionIfNeeded()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.refreshSessionIfNeeded"));
    co_return;
}

void GoogleDriveService::startSavedAutomationIfPossible()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.startSavedAutomationIfPossible"));
}

void GoogleDriveService::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.stopForApplicationTermination"));
}

} // namespace trovara
