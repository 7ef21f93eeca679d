#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace trovara::test {

// Makes a short test-pattern clip with ffmpeg. `extra` goes before the output name (codec
// choices, rotation metadata...). Returns false when ffmpeg failed.
inline bool makeClip(const QString &path, int width, int height, double seconds, const QStringList &extra = {},
                     bool withAudio = true)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3").arg(width).arg(height).arg(seconds)};
    if (withAudio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=duration=%1").arg(seconds) << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << extra << QStringLiteral("file:") + path;
    return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

// Marks a clip's display rotation (clockwise degrees), as a camera held upright does. ffmpeg
// writes the display matrix only when it copies the stream.
inline bool setRotation(const QString &path, int degrees)
{
    const QString tagged = path + QStringLiteral(".tagged.") + QFileInfo(path).suffix();
    const bool ok = QProcess::execute(QStringLiteral("ffmpeg"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                                       QStringLiteral("file:") + path, QStringLiteral("-c"), QStringLiteral("copy"),
                                       QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=%1").arg(degrees),
                                       QStringLiteral("file:") + tagged})
                    == 0;
    return ok && QFile::remove(path) && QFile::rename(tagged, path);
}

// What ffprobe says of a file: the first video stream's size and rotation, the container's
// duration and format name.
struct ProbedFile
{
    int width = 0;
    int height = 0;
    double rotation = 0;
    double duration = 0;
    QString formatName;
    int videoStreams = 0;
};

inline ProbedFile probeFile(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                              QStringLiteral("json"), QStringLiteral("-show_format"),
                                              QStringLiteral("-show_streams"), QStringLiteral("file:") + path});
    process.waitForFinished(30000);
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    ProbedFile out;
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    out.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    out.formatName = format.value(QStringLiteral("format_name")).toString();
    for (const QJsonValue &v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() != QLatin1String("video"))
            continue;
        if (out.videoStreams++ > 0)
            continue;
        out.width = s.value(QStringLiteral("width")).toInt();
        out.height = s.value(QStringLiteral("height")).toInt();
        for (const QJsonValue &side : s.value(QStringLiteral("side_data_list")).toArray())
            out.rotation = side.toObject().value(QStringLiteral("rotation")).toDouble(out.rotation);
    }
    return out;
}

// Collects what the process writes to standard output (the diagnostic log) while it lives.
class CapturedStdout
{
public:
    CapturedStdout()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // A failing test gets the captured lines (and any failure reported meanwhile) printed.
    ~CapturedStdout()
    {
        const QString captured = text();
        if (::testing::Test::HasFailure())
            std::fputs(captured.toUtf8().constData(), stdout);
    }

    // Everything written so far; restores standard output first.
    QString text()
    {
        restore();
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll());
    }
    QStringList lines() { return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace trovara::test
