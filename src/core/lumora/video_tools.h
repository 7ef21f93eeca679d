#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace trovara {

// Why ffprobe or ffmpeg could not do what was asked, with the text the photographer sees.
struct VideoToolError
{
    enum class Kind {
        toolMissing,   // ffmpeg or ffprobe is not installed
        unreadable,    // the file cannot be read as a media file
        noVideoTrack,  // readable, but without a video stream
        exportFailed,  // ffmpeg ran and did not produce the file
        stopped,       // stopped before it ended: the run was cancelled or the program is quitting
    };

    Kind kind = Kind::unreadable;
    QString message;

    static VideoToolError toolMissing(const QString &tool);
    static VideoToolError stopped();
    QString description() const { return message; }
};

// What ffprobe reports of a file's first video stream and its container.
struct VideoProbe
{
    int streamIndex = -1;
    // Coded frame size, before the display rotation.
    int naturalWidth = 0;
    int naturalHeight = 0;
    // Display rotation in quarter turns, normalised to 0, 90, 180 or 270.
    int rotation = 0;
    // Container duration (the stream's when the container names none).
    double durationSeconds = 0;
    bool hasAudio = false;
};

struct ProcessOutput
{
    bool started = false;
    // Ended by us (cancellation or quitting), not by itself.
    bool stopped = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

// Runs ffprobe and ffmpeg as child processes from argument lists (never a shell), awaiting them on
// the event loop. File names are handed over as "file:" URLs of absolute paths, so that no name
// is ever read as an option or a protocol. Every child is known until it ends: cancelling stops it
// (terminate, then kill after a short grace), and so does quitting the program, which also deletes
// the files the children were writing. Children started on the main thread die with the program
// even when it crashes.
class VideoTools
{
public:
    // The installed program on PATH, or none.
    static std::optional<QString> locate(const QString &tool);

    // Starts `program` and resumes when it has ended (or could not start). Cancelling `cancel`
    // stops the child; the output then says `stopped`.
    static QCoro::Task<ProcessOutput> run(QString program, QStringList arguments,
                                          CancellationToken cancel = CancellationToken::none());

    static QString mediaURL(const QString &path);

    static QCoro::Task<Result<VideoProbe, VideoToolError>> probe(QString path,
                                                                 CancellationToken cancel = CancellationToken::none());
    // Reads ffprobe's JSON; exposed for tests of odd containers.
    static Result<VideoProbe, VideoToolError> parseProbe(const QByteArray &json);

    // Runs ffmpeg with `arguments` (which name the output file themselves).
    static QCoro::Task<Result<void, VideoToolError>> ffmpeg(QStringList arguments,
                                                            CancellationToken cancel = CancellationToken::none());

    // The first line of a tool's error output as the photographer reads it: without the
    // "[demuxer @ 0x…]" prefix and without the file's own address.
    static QString reason(const QByteArray &standardError, const QString &path = {});

    // A file a child is writing, deleted by stopAll if it still exists then. Remove it yourself
    // as well on your own way out.
    static void registerOutput(const QString &path);
    static void unregisterOutput(const QString &path);

    // Stops every running child of this thread now (terminate, a short grace, kill), waits for
    // them, and deletes the registered outputs. For the program's shutdown: it blocks.
    static void stopAll();

    static constexpr int kGraceMilliseconds = 1500;
};

} // namespace trovara
