/*
 * Decides whether a local video can be uploaded as it stands and otherwise re-encodes its
 * beginning with ffmpeg. The source is probed first, and the plan derived from that fixes the
 * size, turn, clip length and presets before any tool writes output. The presets are then tried in
 * order until one gives a readable export that meets the size rule. Both routes end by reading the
 * whole file into memory and hashing it on a pool thread, and tool errors are translated into
 * upload errors on the way out.
 */
#include "core/lumora/video_preparation.h"

#include "core/common/async.h"
#include "core/lumora/video_export_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {

// floor to an even number, at least 2: the encoder's 4:2:0 chroma needs even sides.
int evenSide(double side)
{
    // A side of 607.5 gives 606, and a side of 1 would give 0 and is raised to 2.
    return std::max(2 * int(std::floor(side / 2.0)), 2);
}

// The values are kept as text because they go to ffmpeg unchanged as arguments.
struct PresetSettings
{
    const char *speed;
    const char *crf;
    const char *audioBitrate;
};

// A higher CRF means stronger compression, so the steps 18, 23 and 28, with falling audio
// bitrates, trade quality for a smaller file.
PresetSettings settings(VideoExportPreset preset)
{
    switch (preset) {
    case VideoExportPreset::highestQuality:
        return {"fast", "18", "160k"};
    case VideoExportPreset::mediumQuality:
        return {"fast", "23", "128k"};
    case VideoExportPreset::lowQuality:
        return {"faster", "28", "64k"};
    }
    // Reached only by a value outside the enumeration, which gets the medium settings.
    return {"fast", "23", "128k"};
}

// Removes the export file however preparation ends; quitting the program removes it too, and a
// start after a kill removes what was left (VideoExportFile).
struct TemporaryExport
{
    explicit TemporaryExport(const QString &extension)
        : file(QDir::tempPath(), extension)
        , path(file.path())
    {
        // Registered before any ffmpeg run can write to the path, and unregistered by the
        // destructor before the members are destroyed.
        VideoTools::registerOutput(path);
    }
    TemporaryExport(const TemporaryExport &) = delete;
    TemporaryExport &operator=(const TemporaryExport &) = delete;
    ~TemporaryExport() { VideoTools::unregisterOutput(path); }

    // The order of these two members matters: members are initialised as declared, and the path is
    // read from the file object.
    const VideoExportFile file;
    const QString path;
};

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() gives back what it got even when reading broke off, so a short result is found by
    // comparing sizes. An empty file passes as empty bytes, which differs from no value.
    if (bytes.size() != file.size())
        return std::nullopt;
    return bytes;
}

// The signature stays empty when the bytes could not be read, so callers test the bytes first.
struct ReadBytes
{
    std::optional<QByteArray> bytes;
    QString signature;
};

// Reading and hashing tens of megabytes is kept off the caller's thread.
QCoro::Task<ReadBytes> readAndHash(QString path)
{
    // A local, not a temporary of the co_await expression (GCC 12 destroys those twice).
    auto work = [path] {
        ReadBytes out;
        out.bytes = readWhole(path);
        if (out.bytes)
            out.signature = trovaraFastHex(QCryptographicHash::hash(*out.bytes, QCryptographicHash::Md5));
        return out;
    };
    co_return co_await onPool(std::move(work));
}

LumoraUploadError toUploadError(const VideoToolError &error)
{
    // A missing video track and a stopped tool keep their own meaning for the caller; other kinds
    // pass on only their description.
    if (error.kind == VideoToolError::Kind::noVideoTrack)
        return LumoraUploadError::invalidFile();
    if (error.kind == VideoToolError::Kind::stopped)
        return LumoraUploadError::cancelled();
    return LumoraUploadError::other(error.description());
}

} // namespace

QCoro::Task<LumoraUploadService::Outcome<PreparedMedia>> VideoPreparation::prepareVideo(QString path, bool autoRotate,
                                                                                       std::optional<int> maxDimension,
                                                                                       CancellationToken cancel)
{
    const auto probed = co_await VideoTools::probe(path, cancel);
    if (!probed.ok())
        co_return Err{toUploadError(probed.error())};
    const QFileInfo source(path);
    const QString ext = source.suffix().toLower();
    const QString type = contentType(ext);
    const VideoExportPlan plan = VideoPreparation::plan(*probed, source.size(), ext, autoRotate, maxDimension);
    // This also catches extensions without a known muxer, so the code below can rely on a filled
    // output format and preset list.
    if (plan.sendUnchanged)
        co_return co_await originalVideoMedia(path, plan.width, plan.height, type, probed->durationSeconds);

    const QString outputExt = ext.isEmpty() ? QStringLiteral("mov") : ext;
    // One temporary file serves all presets. It lives in the coroutine's frame, so each co_return
    // below destroys it, after the bytes have been copied into memory.
    const TemporaryExport output(outputExt);
    for (const VideoExportPreset preset : plan.presets) {
        // Clears what the previous preset left, so that a rejected export cannot be taken for the
        // new one.
        QFile::remove(output.path);
        const QStringList arguments = exportArguments(*probed, plan, preset, path, output.path);
        const auto exported = co_await VideoTools::ffmpeg(arguments, cancel);
        if (!exported.ok()) {
            // Without ffmpeg no other preset can work either, and a stopped export is not retried.
            const auto kind = exported.error().kind;
            if (kind == VideoToolError::Kind::toolMissing || kind == VideoToolError::Kind::stopped)
                co_return Err{toUploadError(exported.error())};
            continue;
        }
        // Size is a reason to go on to the next preset only if the source itself was over the
        // target; otherwise the first readable export is taken. An export of exactly the target
        // size passes.
        if (plan.tooLarge && QFileInfo(output.path).size() > kSizeTarget)
            continue;
        const ReadBytes read = co_await readAndHash(output.path);
        if (!read.bytes)
            continue;
        PreparedMedia media;
        media.data = *read.bytes;
        // The reported size and duration come from the plan and not from a second probe; the
        // filters pad the picture to exactly this size.
        media.width = plan.renderWidth;
        media.height = plan.renderHeight;
        media.signature = read.signature;
        media.fileName = source.fileName();
        media.contentType = type;
        media.extension = outputExt;
        media.durationMilliseconds = int(roundedMilliseconds(plan.clipSeconds));
        co_return media;
    }
    // Reached when each preset failed in ffmpeg, stayed too large or left an export that could not
    // be read.
    co_return Err{LumoraUploadError::invalidResponse(
        QStringLiteral("Video terlalu besar untuk alur upload Lumora (target ≤ ") + QString::asprintf("%.0f", 70.0)
        + QStringLiteral(" MB) dan tidak berhasil dikompres oleh FFmpeg. File asli tidak diubah."))};
}

QCoro::Task<LumoraUploadService::Outcome<PreparedMedia>> VideoPreparation::originalVideoMedia(QString path, int width,
                                                                                             int height, QString contentType,
                                                                                             double durationSeconds)
{
    // The file is read again in full here, since probing it gave only its properties.
    const ReadBytes read = co_await readAndHash(path);
    if (!read.bytes)
        co_return Err{LumoraUploadError::other(QStringLiteral("Video tidak dapat dibaca: ") + QFileInfo(path).fileName())};
    const QFileInfo source(path);
    PreparedMedia media;
    media.data = *read.bytes;
    media.width = width;
    media.height = height;
    media.signature = read.signature;
    media.fileName = source.fileName();
    media.contentType = contentType;
    media.extension = source.suffix().isEmpty() ? QStringLiteral("bin") : source.suffix().toLower();
    media.durationMilliseconds = int(roundedMilliseconds(durationSeconds));
    co_return media;
}

qint64 VideoPreparation::roundedMilliseconds(double seconds)
{
    // Rounds to the nearest millisecond: 4.0004 s becomes 4000 and 4.0006 s becomes 4001, which is
    // the step at which plan() calls a video long.
    return qint64(std::llround(seconds * 1000.0));
}

// The comparison is case-sensitive, so "MOV" finds no muxer; prepareVideo lower-cases the suffix
// beforehand.
std::optional<QString> VideoPreparation::outputFormat(const QString &extension)
{
    if (extension == QLatin1String("mov"))
        return QStringLiteral("mov");
    if (extension == QLatin1String("mp4"))
        return QStringLiteral("mp4");
    if (extension == QLatin1String("m4v"))
        return QStringLiteral("ipod");
    if (extension == QLatin1String("3gp"))
        return QStringLiteral("3gp");
    if (extension == QLatin1String("3g2"))
        return QStringLiteral("3g2");
    return std::nullopt;
}

QString VideoPreparation::contentType(const QString &extension)
{
    if (!extension.isEmpty()) {
        static const QMimeDatabase database;
        // Only the name is looked up, so the made-up base name "x" is enough and no file has to
        // exist. If several types claim the extension, the first is used.
        const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
        if (!types.isEmpty())
            return types.first().name();
    }
    return QStringLiteral("video/mp4");
}

VideoExportPlan VideoPreparation::plan(const VideoProbe &probe, qint64 fileSize, const QString &extension,
                                       bool autoRotate, std::optional<int> maxDimension)
{
    VideoExportPlan plan;
    // A quarter turn in the display rotation swaps the stored sides: 1920 × 1080 with rotation 90
    // is shown as 1080 × 1920. The later decisions all use the displayed sides.
    const bool sideways = probe.rotation == 90 || probe.rotation == 270;
    const int displayWidth = sideways ? probe.naturalHeight : probe.naturalWidth;
    const int displayHeight = sideways ? probe.naturalWidth : probe.naturalHeight;
    // Sides of at least 1 keep the scale below from dividing by zero.
    plan.width = std::max(displayWidth, 1);
    plan.height = std::max(displayHeight, 1);
    plan.tooLarge = fileSize > kSizeTarget;
    plan.needsResize = plan.width > kLongestSideLimit || plan.height > kLongestSideLimit;
    plan.isLong = roundedMilliseconds(probe.durationSeconds) >= 4001;
    // Only a picture wider than high is turned; square and upright ones stay as they are.
    plan.rotateQuarterTurn = autoRotate && plan.width > plan.height;

    const auto format = outputFormat(extension);
    // Without a muxer the source goes out unchanged whatever its size or length. With one, asking
    // for rotation or a maximum dimension is enough to cause an export, even of a small, short
    // video.
    plan.sendUnchanged = !format
                         || (!autoRotate && !maxDimension && !plan.tooLarge && !plan.needsResize && !plan.isLong);
    // The render size, presets and clip length keep their defaults here, so a caller must look at
    // sendUnchanged before using them.
    if (plan.sendUnchanged)
        return plan;
    plan.outputFormat = *format;

    double renderWidth = plan.rotateQuarterTurn ? plan.height : plan.width;
    double renderHeight = plan.rotateQuarterTurn ? plan.width : plan.height;
    std::optional<int> limit;
    // A requested maximum below 1 counts as none, and one above 1440 is lowered to 1440.
    if (maxDimension && *maxDimension >= 1)
        limit = std::min(*maxDimension, kLongestSideLimit);
    else if (plan.needsResize || plan.tooLarge)
        limit = kLongestSideLimit;
    // A 1920 × 1080 picture with a limit of 1440 gets the scale 0.75 and becomes 1440 × 810, or
    // 810 × 1440 when turned. The upper bound of 1.0 keeps smaller pictures from being enlarged.
    const double scale = limit ? std::min(double(*limit) / std::max(renderWidth, renderHeight), 1.0) : 1.0;
    plan.renderWidth = evenSide(renderWidth * scale);
    plan.renderHeight = evenSide(renderHeight * scale);

    // The lower presets are there for sources that break a limit; one exported only for a turn or
    // a requested size gets a single attempt.
    if (plan.isLong || plan.needsResize || plan.tooLarge)
        plan.presets = {VideoExportPreset::highestQuality, VideoExportPreset::mediumQuality, VideoExportPreset::lowQuality};
    else
        plan.presets = {VideoExportPreset::highestQuality};
    // A 12.5 s video is cut to 4 s, while one of 3.2 s keeps its length.
    plan.clipSeconds = kClipSeconds < probe.durationSeconds ? kClipSeconds : probe.durationSeconds;
    return plan;
}

QStringList VideoPreparation::exportArguments(const VideoProbe &probe, const VideoExportPlan &plan,
                                              VideoExportPreset preset, const QString &sourcePath,
                                              const QString &outputPath)
{
    const PresetSettings s = settings(preset);
    const QString w = QString::number(plan.renderWidth);
    const QString h = QString::number(plan.renderHeight);
    // ffmpeg turns the picture upright from the display matrix first; the rest fits it into the
    // render size without distortion, centred.
    QString filters;
    // The turn must come before scaling, because the render sides have already been swapped for
    // it.
    if (plan.rotateQuarterTurn)
        filters += QStringLiteral("transpose=clock,");
    // Each side was floored to an even number by itself, so the ratio can be slightly off the
    // picture's. Padding fills that gap, and setsar=1 declares square pixels so that players do
    // not stretch the result.
    filters += QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2,setsar=1")
                   .arg(w, h);

    // "-nostdin" keeps ffmpeg from waiting for input. "-t" stands after the input and so limits
    // what is written, and fixed notation such as "4.000000" avoids an exponent.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                     QStringLiteral("-y"), QStringLiteral("-i"), VideoTools::mediaURL(sourcePath),
                     QStringLiteral("-t"), QString::number(plan.clipSeconds, 'f', 6),
                     QStringLiteral("-map"), QStringLiteral("0:%1").arg(probe.streamIndex)};
    // An explicit "-map" turns off ffmpeg's own choice of streams, so sound has to be mapped as
    // well. The "?" lets the export go on if that stream is absent.
    if (probe.hasAudio)
        args << QStringLiteral("-map") << QStringLiteral("0:a:0?") << QStringLiteral("-c:a") << QStringLiteral("aac")
             << QStringLiteral("-b:a") << QString::fromLatin1(s.audioBitrate);
    // "+faststart" moves the index to the front of the file, so playback can begin before all of
    // it has arrived. The output comes last because ffmpeg applies options to the file that
    // follows them.
    args << QStringLiteral("-vf") << filters << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QString::fromLatin1(s.speed) << QStringLiteral("-crf") << QString::fromLatin1(s.crf)
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-f") << plan.outputFormat
         << VideoTools::mediaURL(outputPath);
    return args;
}

} // namespace trovara
