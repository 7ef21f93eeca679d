#include "core/lumora/video_tools.h"

#include "core/common/json_util.h"
#include "core/common/signal_awaiter.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace trovara {

namespace {

QString firstLine(const QByteArray &text)
{
    const QString trimmed = QString::fromUtf8(text).trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    return end < 0 ? trimmed : trimmed.left(end).trimmed();
}

std::optional<double> numberOrText(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

int quarterTurns(double degrees)
{
    const int turns = int(std::lround(degrees / 90.0)) % 4;
    return ((turns + 4) % 4) * 90;
}

int rotationOf(const QJsonObject &stream)
{
    for (const QJsonValue &entry : stream.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonObject side = entry.toObject();
        if (side.value(QStringLiteral("side_data_type")).toString() != QLatin1String("Display Matrix"))
            continue;
        if (const auto degrees = numberOrText(side.value(QStringLiteral("rotation"))))
            return quarterTurns(*degrees);
    }
    if (const auto degrees = numberOrText(stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"))))
        return quarterTurns(*degrees);
    return 0;
}

} // namespace

VideoToolError VideoToolError::toolMissing(const QString &tool)
{
    return {Kind::toolMissing, QStringLiteral("Program %1 tidak ditemukan. Pasang paket ffmpeg agar video dapat diproses.").arg(tool)};
}

std::optional<QString> VideoTools::locate(const QString &tool)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<ProcessOutput> VideoTools::run(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // State changes arrive from the event loop; re-checking after each one loses none.
    while (process.state() != QProcess::NotRunning)
        co_await nextSignal(&process, &QProcess::stateChanged);

    ProcessOutput out;
    out.started = process.error() != QProcess::FailedToStart;
    out.crashed = process.exitStatus() == QProcess::CrashExit;
    out.exitCode = process.exitCode();
    out.standardOutput = process.readAllStandardOutput();
    out.standardError = process.readAllStandardError();
    co_return out;
}

QString VideoTools::mediaURL(const QString &path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QCoro::Task<Result<VideoProbe, VideoToolError>> VideoTools::probe(QString path)
{
    const auto ffprobe = locate(QStringLiteral("ffprobe"));
    if (!ffprobe)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffprobe"))};
    const QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                mediaURL(path)};
    const ProcessOutput out = co_await run(*ffprobe, arguments);
    if (!out.started)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffprobe"))};
    if (!out.succeeded()) {
        const QString reason = firstLine(out.standardError);
        co_return Err{VideoToolError{VideoToolError::Kind::unreadable,
                                     QStringLiteral("Video tidak dapat dibaca: ")
                                         + (reason.isEmpty() ? QStringLiteral("ffprobe gagal.") : reason)}};
    }
    co_return parseProbe(out.standardOutput);
}

Result<VideoProbe, VideoToolError> VideoTools::parseProbe(const QByteArray &json)
{
    const auto parsed = json::parse(json);
    if (!parsed || !parsed->isObject())
        return Err{VideoToolError{VideoToolError::Kind::unreadable, QStringLiteral("Video tidak dapat dibaca: keluaran ffprobe tidak valid.")}};
    const QJsonObject root = parsed->toObject();

    VideoProbe probe;
    std::optional<double> streamDuration;
    for (const QJsonValue &entry : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = entry.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("audio"))
            probe.hasAudio = true;
        // Cover art is stored as a video stream of one picture; it is not the video.
        const bool coverArt = stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1;
        if (type != QLatin1String("video") || coverArt || probe.streamIndex >= 0)
            continue;
        probe.streamIndex = stream.value(QStringLiteral("index")).toInt(-1);
        probe.naturalWidth = stream.value(QStringLiteral("width")).toInt();
        probe.naturalHeight = stream.value(QStringLiteral("height")).toInt();
        probe.rotation = rotationOf(stream);
        streamDuration = numberOrText(stream.value(QStringLiteral("duration")));
    }
    if (probe.streamIndex < 0)
        return Err{VideoToolError{VideoToolError::Kind::noVideoTrack, QStringLiteral("File tidak memiliki track video.")}};

    std::optional<double> duration = numberOrText(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    if (!duration || !std::isfinite(*duration))
        duration = streamDuration;
    if (!duration || !std::isfinite(*duration) || *duration < 0)
        return Err{VideoToolError{VideoToolError::Kind::unreadable, QStringLiteral("Video tidak dapat dibaca: durasi tidak diketahui.")}};
    probe.durationSeconds = *duration;
    return probe;
}

QCoro::Task<Result<void, VideoToolError>> VideoTools::ffmpeg(QStringList arguments)
{
    const auto ffmpeg = locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffmpeg"))};
    const ProcessOutput out = co_await run(*ffmpeg, arguments);
    if (!out.started)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffmpeg"))};
    if (!out.succeeded()) {
        const QString reason = firstLine(out.standardError);
        co_return Err{VideoToolError{VideoToolError::Kind::exportFailed,
                                     QStringLiteral("Pemrosesan video gagal: ") + (reason.isEmpty() ? QStringLiteral("ffmpeg gagal.") : reason)}};
    }
    co_return {};
}

} // namespace trovara
