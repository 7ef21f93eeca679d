/*
 * Finds ffprobe and ffmpeg, runs them as child processes inside coroutines, and turns how they
 * ended and what they printed into a probe or an error. Both tool calls share one runner, which
 * enters the child in a mutex-guarded, process-wide registry before starting it and takes it out
 * once it has ended. Cancelling and quitting set the same mark on a child before asking it to end,
 * and the runner copies that mark into its result. The registry also holds the paths of files
 * being written, separately from the children, so a path stays until it is unregistered or the
 * shutdown takes the whole set.
 */
#include "core/lumora/video_tools.h"

#include "core/common/json_util.h"
#include "core/common/signal_awaiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <utility>

namespace trovara {

namespace {

// Trimming the whole text first skips leading blank lines: "\n\nbad file \nmore" gives "bad file".
// Blank input gives an empty string, which the callers replace with a fixed text.
QString firstLine(const QByteArray &text)
{
    const QString trimmed = QString::fromUtf8(text).trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    return end < 0 ? trimmed : trimmed.left(end).trimmed();
}

// ffprobe writes some numbers as JSON strings, such as a duration of "12.5", so both forms are
// accepted. Text that does not parse, such as "N/A", counts as absent rather than as 0.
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
    // The remainder keeps its sign in C++, so 4 is added before the second one. For -90 the turns
    // are -1, then 3, giving 270; for 450 they are 5, then 1, giving 90.
    const int turns = int(std::lround(degrees / 90.0)) % 4;
    return ((turns + 4) % 4) * 90;
}

// The first display matrix with a readable rotation wins. The "rotate" tag is only consulted when
// no matrix gives one, and a stream with neither counts as upright.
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

// One running child and whether we are the ones ending it.
struct Child
{
    // Not owned: the process is a local of VideoTools::run.
    QProcess *process = nullptr;
    // The thread that created the process. A QProcess may only be used from its own thread, so
    // stopAll picks children by this field.
    QThread *thread = nullptr;
    bool stopped = false;
};

// The running children and the files they write, so that quitting can end them all at once.
class Children
{
public:
    static Children &instance()
    {
        static Children children;
        return children;
    }

    void add(const std::shared_ptr<Child> &child)
    {
        QMutexLocker lock(&m_mutex);
        m_children.append(child);
    }
    void remove(const std::shared_ptr<Child> &child)
    {
        QMutexLocker lock(&m_mutex);
        m_children.removeAll(child);
    }
    // The lock covers only the copying, so run can still call remove while the caller waits on the
    // processes. The shared pointers keep each Child alive even after it has left the registry.
    QList<std::shared_ptr<Child>> ofThread(QThread *thread)
    {
        QMutexLocker lock(&m_mutex);
        QList<std::shared_ptr<Child>> out;
        for (const auto &child : std::as_const(m_children)) {
            if (child->thread == thread)
                out.append(child);
        }
        return out;
    }
    void addOutput(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        m_outputs.insert(path);
    }
    void removeOutput(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        m_outputs.remove(path);
    }
    // Empties the set while handing it over, so a second call does not return the same paths
    // again.
    QSet<QString> takeOutputs()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_outputs, {});
    }

private:
    QMutex m_mutex;
    QList<std::shared_ptr<Child>> m_children;
    // A path added twice is held once, and a single removal drops it.
    QSet<QString> m_outputs;
};

// Ends a child without waiting: terminate now, kill if it is still there after the grace.
void stopLater(Child &child)
{
    // Marked before the state is looked at, so a child that ended by itself just before the cancel
    // still counts as stopped if run has not yet read the mark.
    child.stopped = true;
    QProcess *process = child.process;
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    // The process is the timer's context object: if it is destroyed within the grace, the callback
    // never runs and the captured pointer is not used.
    QTimer::singleShot(VideoTools::kGraceMilliseconds, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

VideoToolError VideoToolError::stopped()
{
    return {Kind::stopped, QStringLiteral("Pemrosesan video dihentikan.")};
}

// Also used when the program was found but could not be started.
VideoToolError VideoToolError::toolMissing(const QString &tool)
{
    return {Kind::toolMissing, QStringLiteral("Program %1 tidak ditemukan. Pasang paket ffmpeg agar video dapat diproses.").arg(tool)};
}

// Searched again on each call, so a tool installed while the program runs is found the next time.
std::optional<QString> VideoTools::locate(const QString &tool)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first suspension.
QCoro::Task<ProcessOutput> VideoTools::run(QString program, QStringList arguments, CancellationToken cancel)
{
    ProcessOutput out;
    if (cancel.isCancelled()) {
        // `started` stays false here, so callers must test `stopped` first, or an early cancel
        // would be reported as a missing tool.
        out.stopped = true;
        co_return out;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Reading standard input gives end of file at once, so a tool that asks a question cannot wait
    // forever for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    if (onMainThread()) {
        // The child dies with the program, however the program ends. (A parent death signal
        // follows the thread that started the child, hence the main thread only.)
        const pid_t parent = ::getpid();
        // This runs in the child between fork and exec. The parent's id is captured beforehand,
        // since the child can no longer ask for it once the parent is gone.
        process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took effect, no signal will come. The child then has
            // another parent, and it exits instead of running on alone.
            if (::getppid() != parent)
                ::_exit(127);
        });
    }
    auto child = std::make_shared<Child>();
    child->process = &process;
    child->thread = QThread::currentThread();
    Children::instance().add(child);
    // With the process as context object, stopLater runs on the process's thread and the
    // connection ends with the process.
    QObject::connect(cancel.state(), &CancellationState::cancelRequested, &process, [child] { stopLater(*child); });
    // The child is registered and connected before this, so it can be stopped from its first
    // moment. If the start fails at once, the loop below is skipped.
    process.start();
    // State changes arrive from the event loop; re-checking after each one loses none.
    while (process.state() != QProcess::NotRunning)
        co_await nextSignal(&process, &QProcess::stateChanged);
    Children::instance().remove(child);

    // Only FailedToStart means that the program never ran. A child ended by a signal leaves a
    // different error here and still counts as started.
    out.started = process.error() != QProcess::FailedToStart;
    out.stopped = child->stopped;
    out.crashed = process.exitStatus() == QProcess::CrashExit;
    out.exitCode = process.exitCode();
    // QProcess drains both pipes while the event loop runs, so a talkative child does not block on
    // a full pipe and its whole output is waiting here.
    out.standardOutput = process.readAllStandardOutput();
    out.standardError = process.readAllStandardError();
    co_return out;
}

// Only records the path; the file need not exist yet.
void VideoTools::registerOutput(const QString &path)
{
    Children::instance().addOutput(path);
}

// A finished file has to be unregistered, or a later stopAll deletes it.
void VideoTools::unregisterOutput(const QString &path)
{
    Children::instance().removeOutput(path);
}

void VideoTools::stopAll()
{
    const auto children = Children::instance().ofThread(QThread::currentThread());
    for (const auto &child : children) {
        // Done directly rather than through stopLater, whose kill timer needs the event loop that
        // this blocking call holds up.
        child->stopped = true;
        if (child->process->state() != QProcess::NotRunning)
            child->process->terminate();
    }
    // One deadline for all children, who were asked to end together: if the first takes 1200 ms of
    // the 1500, the next gets the remaining 300, not a fresh grace.
    const QDeadlineTimer grace(kGraceMilliseconds);
    for (const auto &child : children) {
        // At least 1 ms, so that QProcess can still notice an exit that has already happened once
        // the grace is used up.
        if (child->process->state() != QProcess::NotRunning)
            child->process->waitForFinished(int(std::max<qint64>(grace.remainingTime(), 1)));
    }
    for (const auto &child : children) {
        if (child->process->state() != QProcess::NotRunning) {
            child->process->kill();
            child->process->waitForFinished(1000);
        }
    }
    // Comes last, after the waits, so that a child that has ended cannot write its file again. The
    // set is not split by thread: paths registered from other threads go as well.
    for (const QString &path : Children::instance().takeOutputs())
        QFile::remove(path);
}

QString VideoTools::reason(const QByteArray &standardError, const QString &path)
{
    // "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5575c39a2180] moov atom not found": the reader and its address
    // mean nothing to the photographer.
    static const QRegularExpression origin(QStringLiteral(R"(^(?:\[[^\]\n]*@\s*0x[0-9A-Fa-f]+\]\s*)+)"));
    QString line = firstLine(standardError);
    // The pattern takes several prefixes in a row, so "[a @ 0x1] [b @ 0x2] text" becomes "text".
    line.remove(origin);
    if (!path.isEmpty()) {
        // The tool may name the file as the URL it was given or as a bare path. With
        // "file:/v/a.mp4: Invalid data", the 13 characters of the name and the 2 of ": " are cut,
        // leaving "Invalid data".
        for (const QString &name : {mediaURL(path), QFileInfo(path).absoluteFilePath()}) {
            if (line.startsWith(name + QStringLiteral(": "))) {
                line = line.mid(name.size() + 2);
                break;
            }
        }
    }
    return line.trimmed();
}

// A relative path is resolved against the current directory, and the name is appended without
// escaping. reason looks for this exact form, so the two must change together.
QString VideoTools::mediaURL(const QString &path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QCoro::Task<Result<VideoProbe, VideoToolError>> VideoTools::probe(QString path, CancellationToken cancel)
{
    const auto ffprobe = locate(QStringLiteral("ffprobe"));
    if (!ffprobe)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffprobe"))};
    // "-v error" keeps banners and warnings out of the error output, so its first line is a usable
    // reason. The JSON arrives separately on standard output.
    const QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                mediaURL(path)};
    const ProcessOutput out = co_await run(*ffprobe, arguments, cancel);
    if (out.stopped)
        co_return Err{VideoToolError::stopped()};
    if (!out.started)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffprobe"))};
    if (!out.succeeded()) {
        const QString why = reason(out.standardError, path);
        co_return Err{VideoToolError{VideoToolError::Kind::unreadable,
                                     QStringLiteral("Video tidak dapat dibaca: ")
                                         + (why.isEmpty() ? QStringLiteral("ffprobe gagal.") : why)}};
    }
    // A clean exit is not yet a success: the parser still refuses files without a video track or a
    // usable duration.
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
        // Skips on instead of leaving the loop, because an audio stream may follow the video. With
        // cover art at 0, video at 1 and audio at 2, the result is stream 1 with hasAudio set.
        if (type != QLatin1String("video") || coverArt || probe.streamIndex >= 0)
            continue;
        // A stream without an index leaves -1, which counts as not found, so a later video stream
        // can still be taken.
        probe.streamIndex = stream.value(QStringLiteral("index")).toInt(-1);
        probe.naturalWidth = stream.value(QStringLiteral("width")).toInt();
        probe.naturalHeight = stream.value(QStringLiteral("height")).toInt();
        probe.rotation = rotationOf(stream);
        streamDuration = numberOrText(stream.value(QStringLiteral("duration")));
    }
    if (probe.streamIndex < 0)
        return Err{VideoToolError{VideoToolError::Kind::noVideoTrack, QStringLiteral("File tidak memiliki track video.")}};

    std::optional<double> duration = numberOrText(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    // Only a missing, unparsable or non-finite container duration falls back to the stream's. A
    // negative one is refused below, while 0 is accepted.
    if (!duration || !std::isfinite(*duration))
        duration = streamDuration;
    if (!duration || !std::isfinite(*duration) || *duration < 0)
        return Err{VideoToolError{VideoToolError::Kind::unreadable, QStringLiteral("Video tidak dapat dibaca: durasi tidak diketahui.")}};
    probe.durationSeconds = *duration;
    return probe;
}

// Deletes nothing on failure or cancel; a partial output is left to the caller or to stopAll.
QCoro::Task<Result<void, VideoToolError>> VideoTools::ffmpeg(QStringList arguments, CancellationToken cancel)
{
    const auto ffmpeg = locate(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffmpeg"))};
    const ProcessOutput out = co_await run(*ffmpeg, arguments, cancel);
    if (out.stopped)
        co_return Err{VideoToolError::stopped()};
    if (!out.started)
        co_return Err{VideoToolError::toolMissing(QStringLiteral("ffmpeg"))};
    if (!out.succeeded()) {
        // No path is passed, since the arguments are not examined here, so the message may still
        // contain a file name.
        const QString why = reason(out.standardError);
        co_return Err{VideoToolError{VideoToolError::Kind::exportFailed,
                                     QStringLiteral("Pemrosesan video gagal: ") + (why.isEmpty() ? QStringLiteral("ffmpeg gagal.") : why)}};
    }
    co_return {};
}

} // namespace trovara
