// Photo preparation of LumoraUploadService.
#include "core/lumora/lumora_upload_service.h"

#include <QFileInfo>

namespace trovara {

LumoraUploadService::Outcome<PreparedJPEG> LumoraUploadService::prepareJPEG(const QUrl &, int, int,
                                                                            const std::optional<QUrl> &,
                                                                            const std::optional<QByteArray> &,
                                                                            const std::optional<TrovaraWatermarkSettings> &)
{
    return Err{LumoraUploadError::imageReadFailed()};
}

std::optional<QDateTime> LumoraUploadService::captureDate(const QUrl &fileURL)
{
    const QDateTime born = QFileInfo(fileURL.toLocalFile()).birthTime();
    if (born.isValid())
        return born;
    return std::nullopt;
}

} // namespace trovara
