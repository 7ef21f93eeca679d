/*
 * Turns an image file into an upload payload: bytes, dimensions, extension and MIME type. Without
 * effects the file's own bytes are passed on and only the upright size is worked out. With a LUT
 * or watermark the image is decoded, altered and encoded anew as JPEG. An optional stamp of size
 * and modification time, taken earlier by the caller, is compared again around the steps that read
 * the path, so a file seen to change midway gives an error instead of mixed data.
 */
#include "core/hires/hi_res_media_metadata.h"

#include "core/common/trovara_logger.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/lut_preview_renderer.h"
#include "core/imaging/trovara_image_io.h"
#include "core/imaging/trovara_watermark_renderer.h"

#include <QFile>
#include <QFileInfo>

namespace trovara {

// Builds a new QFileInfo on each call, so repeated calls see the file's current state. A missing
// path or a directory gives none, which never equals an expected stamp.
std::optional<HiResFileStamp> HiResFileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return HiResFileStamp{info.size(), info.lastModified().toUTC()};
}

namespace HiResMediaMetadata {

namespace {

using Kind = HiResUploadError::Kind;

// None means the file could not be opened or was read short; an empty file gives an empty array
// instead.
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= 0)
        return QByteArray();
    if (const uchar *mapped = file.map(0, size)) {
        // A deep copy, because the mapped memory is gone after unmap. If mapping fails, the
        // ordinary read below takes over.
        QByteArray bytes(reinterpret_cast<const char *>(mapped), size);
        file.unmap(const_cast<uchar *>(mapped));
        return bytes;
    }
    QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

Result<HiResPayload, HiResUploadError> read(const QString &path, const std::optional<QByteArray> &lutData,
                                            const std::optional<TrovaraWatermarkSettings> &watermark,
                                            const std::optional<HiResFileStamp> &expected)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    // Judged by the file name alone, ignoring case, before the file is opened.
    if (ext != QLatin1String("jpg") && ext != QLatin1String("jpeg") && ext != QLatin1String("png"))
        return Err{HiResUploadError::of(Kind::unsupportedFile)};
    const auto unchanged = [&] { return !expected || HiResFileStamp::of(path) == expected; };
    if (!unchanged())
        return Err{HiResUploadError::of(Kind::unreadableImage)};
    std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return Err{HiResUploadError::of(Kind::unreadableImage)};
    const std::optional<TrovaraImageProperties> properties = TrovaraImageIO::properties(path);
    // Bytes and properties come from separate reads of the path; checking the stamp after both
    // ties them to the same file state.
    if (!properties || !unchanged())
        return Err{HiResUploadError::of(Kind::unreadableImage)};
    if (properties->width <= 0 || properties->height <= 0)
        return Err{HiResUploadError::of(Kind::missingDimensions)};
    const int orientation = properties->orientation;
    // EXIF orientations 5 to 8 include a quarter turn, so the sides swap: a 4000x3000 image with
    // orientation 6 is reported as 3000x4000.
    const bool turned = orientation >= 5 && orientation <= 8;
    const qint64 uprightWidth = turned ? properties->height : properties->width;
    const qint64 uprightHeight = turned ? properties->width : properties->height;
    const QString raw = number(properties->width) + QLatin1Char('x') + number(properties->height);

    if (!lutData && !watermark) {
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Original bytes preserved • raw=") + raw
                                    + QStringLiteral(" exifOrientation=") + number(orientation) + QStringLiteral(" visual=")
                                    + number(uprightWidth) + QLatin1Char('x') + number(uprightHeight));
        return HiResPayload{std::move(*bytes), uprightWidth, uprightHeight, ext,
                            ext == QLatin1String("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")};
    }

    // The effects work on decoded pixels, so the file's bytes are released first to avoid holding
    // both in memory.
    bytes.reset();
    std::optional<QImage> image = TrovaraImageIO::decode(path);
    // The last stamp check, since the path is not read again after the decode.
    if (!image || image->isNull() || !unchanged())
        return Err{HiResUploadError::of(Kind::lutProcessingFailed)};
    // The LUT runs before the watermark, so it does not recolour the drawn mark. Each step
    // consumes the image and must store its result back before the next one uses it.
    if (lutData) {
        image = LUTPreviewRenderer::applyCube(*lutData, std::move(*image));
        if (!image)
            return Err{HiResUploadError::of(Kind::lutProcessingFailed)};
    }
    if (watermark) {
        auto drawn = TrovaraWatermarkRenderer::apply(*watermark, std::move(*image));
        if (!drawn)
            return Err{HiResUploadError::other(errorDescription(drawn.error()))};
        image = std::move(drawn.value());
    }
    const std::optional<QByteArray> jpeg = TrovaraImageIO::encodeJPEG(*image, 98);
    if (!jpeg)
        return Err{HiResUploadError::of(Kind::lutProcessingFailed)};
    // Measured on the finished image rather than taken from the file's properties, so the
    // payload's size matches the encoded pixels. A PNG source also leaves here as "jpg".
    const qint64 width = image->width();
    const qint64 height = image->height();
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] effects applied • LUT=") + TrovaraLogger::describe(lutData.has_value())
                                + QStringLiteral(" watermark=") + TrovaraLogger::describe(watermark.has_value())
                                + QStringLiteral(" • raw=") + raw + QStringLiteral(" exifOrientation=") + number(orientation)
                                + QStringLiteral(" visual=") + number(width) + QLatin1Char('x') + number(height)
                                + QStringLiteral(" bytes=") + number(jpeg->size()));
    return HiResPayload{*jpeg, width, height, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

} // namespace HiResMediaMetadata

} // namespace trovara
