#pragma once

#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/video_tools.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace trovara {

// The encoder settings tried in turn when a video has to be re-encoded, best first.
enum class VideoExportPreset { highestQuality, mediumQuality, lowQuality };

// What video preparation decided for one source: send it as it is, or re-encode the first seconds
// at a render size, optionally turned a quarter turn.
struct VideoExportPlan
{
    // Display size, at least 1 × 1.
    int width = 1;
    int height = 1;
    bool tooLarge = false;
    bool needsResize = false;
    bool isLong = false;
    bool sendUnchanged = false;
    // A quarter turn clockwise on top of the display rotation.
    bool rotateQuarterTurn = false;
    int renderWidth = 0;
    int renderHeight = 0;
    // Muxer of the export file, from the source's extension.
    QString outputFormat;
    QList<VideoExportPreset> presets;
    double clipSeconds = 0;
};

// Turns one local video into the bytes the video upload sends: the file as it is when it already
// fits, else an export of its first seconds at a size the marketplace takes.
class VideoPreparation
{
public:
    // Never writes next to the source; the export goes to a temporary file of its own, removed on
    // every way out. Cancelling stops the running tool and tries no further preset.
    static QCoro::Task<LumoraUploadService::Outcome<PreparedMedia>> prepareVideo(
        QString path, bool autoRotate, std::optional<int> maxDimension,
        CancellationToken cancel = CancellationToken::none());
    // The source file unchanged, at the display size already measured.
    static QCoro::Task<LumoraUploadService::Outcome<PreparedMedia>> originalVideoMedia(QString path, int width, int height,
                                                                                      QString contentType,
                                                                                      double durationSeconds);

    static constexpr qint64 kSizeTarget = 70LL * 1024 * 1024;
    static constexpr int kLongestSideLimit = 1440;
    static constexpr double kClipSeconds = 4.0;

    // The decisions for a probed source; pure.
    static VideoExportPlan plan(const VideoProbe &probe, qint64 fileSize, const QString &extension, bool autoRotate,
                                std::optional<int> maxDimension);

    // The ffmpeg arguments that export the plan's clip of `sourcePath` into `outputPath`.
    static QStringList exportArguments(const VideoProbe &probe, const VideoExportPlan &plan, VideoExportPreset preset,
                                       const QString &sourcePath, const QString &outputPath);

    // The muxer for an export extension (lower case), or none when such files are sent unchanged.
    static std::optional<QString> outputFormat(const QString &extension);
    // The MIME type of a file-name extension; "video/mp4" when the registry knows none.
    static QString contentType(const QString &extension);

    static qint64 roundedMilliseconds(double seconds);
};

} // namespace trovara
