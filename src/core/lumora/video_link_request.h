#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/video_upload_log.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace trovara {

// The presigned address of a video archive and the signature Lumora accepted with it.
struct VideoLink
{
    QUrl url;
    QString signature;
    // Lumora's clock as the link's reply stated it.
    std::optional<LumoraClockReading> lumoraClock;
};

// What the link step needs of the running upload.
struct VideoLinkInput
{
    qint64 zipBytes = 0;
    QString zipMD5;
    int width = 0;
    int height = 0;
    int durationMilliseconds = 0;
    QString preparedSignature;
    QString locationJSON;
    QString accessToken;
};

// Asks Lumora for the video link, trying each signature candidate. When every candidate is refused
// and the refusal names a limit, probes the height and duration bounds for the log, then fails.
class VideoLinkRequest
{
public:
    struct BoundaryProbe
    {
        QString name;
        int heightCap = 0;
        int durationCap = 0;
    };
    static const QList<BoundaryProbe> &boundaryProbes();

    static QCoro::Task<LumoraUploadService::Outcome<VideoLink>> requestVideoLink(
        LumoraUploadService service, VideoLinkInput input, VideoUploadLog videoLog, UploadProgressHandler onProgress,
        CancellationToken cancel = CancellationToken::none());

    static QJsonObject videoObject(int width, int height, qint64 size, int durationMilliseconds);
    // Height and duration capped, width following the aspect ratio (at least 2).
    static QJsonObject probeVideoObject(const VideoLinkInput &input, const BoundaryProbe &probe);
    // Whether the last refusal speaks of a height, a duration or an "lte" bound.
    static bool mentionsLimit(const std::optional<QString> &message, const QByteArray &reply);
};

} // namespace trovara
