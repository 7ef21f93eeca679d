/*
 * Writes tagged lines about a video upload to the shared logger, stamped with the monotonic time
 * since the log object was made, and formats the values that go into them.
 */
#include "core/lumora/video_upload_log.h"

#include "core/common/clock.h"
#include "core/common/trovara_logger.h"

#include <QStringDecoder>

namespace trovara {

VideoUploadLog::VideoUploadLog()
    : m_start(Clock::current().monotonic())
{
}

void VideoUploadLog::operator()(const QString &message) const
{
    TrovaraLogger::shared().log(QStringLiteral("[VIDEO UPLOAD] +") + seconds(elapsed()) + QStringLiteral("s ") + message);
}

double VideoUploadLog::elapsed() const
{
    return secondsSince(m_start);
}

double VideoUploadLog::secondsSince(std::chrono::milliseconds start)
{
    return double((Clock::current().monotonic() - start).count()) / 1000.0;
}

QString VideoUploadLog::seconds(double value)
{
    return QString::asprintf("%.3f", value);
}

void VideoUploadLog::videoLogStatic(const QString &message)
{
    TrovaraLogger::shared().log(QStringLiteral("[VIDEO UPLOAD] ") + message);
}

QString VideoUploadLog::orNil(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("nil");
}

QString VideoUploadLog::utf8OrMarker(const QByteArray &bytes, qsizetype maxCharacters)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The whole input is decoded before any cut, so a bad byte beyond the limit still gives the
    // marker.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("<non-utf8>");
    // The limit counts UTF-16 units, and a negative one means no limit. With a limit of 3 and a
    // surrogate pair at positions 2 and 3, the text is cut to 2.
    if (maxCharacters >= 0 && text.size() > maxCharacters) {
        // Never cut a character in half.
        text.truncate(text.at(maxCharacters - 1).isHighSurrogate() ? maxCharacters - 1 : maxCharacters);
    }
    return text;
}

} // namespace trovara
