#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace trovara {

// The staged diagnostic log of one video upload: every line carries the seconds since the flow
// began, so a slow stage stands out.
class VideoUploadLog
{
public:
    // Starts the clock now.
    VideoUploadLog();

    void operator()(const QString &message) const;
    // Seconds since the flow began.
    double elapsed() const;
    // Seconds since `start`, a reading of the monotonic clock.
    static double secondsSince(std::chrono::milliseconds start);
    // "%.3f" of a number of seconds.
    static QString seconds(double value);

    // A line of the video path that has no flow start to measure from.
    static void videoLogStatic(const QString &message);
    // "nil" for an absent value.
    static QString orNil(const std::optional<QString> &value);
    // The bytes as UTF-8 text, or "<non-utf8>".
    static QString utf8OrMarker(const QByteArray &bytes, qsizetype maxCharacters = -1);

private:
    std::chrono::milliseconds m_start;
};

} // namespace trovara
