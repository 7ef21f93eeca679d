// Photo preparation of LumoraUploadService.
#include "core/lumora/lumora_upload_service.h"

#include "core/imaging/cube_lut.h"
#include "core/imaging/develop_filters.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "core/imaging/trovara_watermark_renderer.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <mutex>

namespace trovara {

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (const qint64 size = file.size(); size > 0) {
        // Mapped where the file system allows it; the bytes are copied out before the file closes.
        if (uchar *mapped = file.map(0, size))
            return QByteArray(reinterpret_cast<const char *>(mapped), size);
    }
    return file.readAll();
}

// The cube of the look read last: a run hands every photo the same bytes.
Result<CubeLUT, LUTError> parsedCube(const QByteArray &data)
{
    static std::mutex mutex;
    static std::optional<std::pair<QByteArray, CubeLUT>> last;
    {
        const std::lock_guard lock(mutex);
        if (last && last->first == data)
            return last->second;
    }
    auto parsed = CubeLUT::fromData(data);
    if (parsed) {
        const std::lock_guard lock(mutex);
        last.emplace(data, *parsed);
    }
    return parsed;
}

} // namespace

QString md5Hex(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return trovaraFastHex(QByteArray(reinterpret_cast<const char *>(digest), int(length)));
}

LumoraUploadService::Outcome<QImage> LumoraUploadService::applyLUT(const QByteArray &cubeData, const QImage &image)
{
    const auto cube = CubeLUT::fromData(cubeData);
    if (!cube)
        return Err{LumoraUploadError::other(errorDescription(cube.error()))};
    const size_t n = size_t(cube->dimension);
    if (cube->values.size() != n * n * n * 3)
        return Err{LumoraUploadError::imageReadFailed()};
    auto graded = cube->apply(image);
    if (!graded || graded->isNull())
        return Err{LumoraUploadError::imageReadFailed()};
    return std::move(*graded);
}

LumoraUploadService::Outcome<PreparedJPEG> LumoraUploadService::prepareJPEG(
    const QUrl &fileURL, int maxDimension, int jpegQuality, const std::optional<QUrl> &lutURL,
    const std::optional<QByteArray> &lutData, const std::optional<TrovaraCustomLUTSettings> &developSettings,
    const std::optional<TrovaraWatermarkSettings> &watermark)
{
    const QString path = fileURL.toLocalFile();
    const auto stored = TrovaraImageIO::pixelSize(path);
    if (!stored || stored->isEmpty())
        return Err{LumoraUploadError::imageReadFailed()};
    const int size = std::max(maxDimension, 1);

    // The cube given as bytes wins over the file; a file that cannot be read fails the photo.
    std::optional<QByteArray> cubeData = lutData;
    if (!cubeData && lutURL) {
        cubeData = readFile(lutURL->toLocalFile());
        if (!cubeData)
            return Err{LumoraUploadError::imageReadFailed()};
    }
    std::optional<CubeLUT> cube;
    if (cubeData) {
        auto parsed = parsedCube(*cubeData);
        if (!parsed) {
            // A photo that cannot be read is the first thing to report.
            const auto thumbnail = TrovaraImageIO::thumbnail(path, size);
            if (!thumbnail || thumbnail->isNull())
                return Err{LumoraUploadError::imageReadFailed()};
            return Err{LumoraUploadError::other(errorDescription(parsed.error()))};
        }
        cube = std::move(*parsed);
    }

    // Decoding, grading and the cube: one pass over the image, with the pixels of one after the
    // other, running on the top rows while the decoder still works on the rest.
    const TrovaraDevelopEngine &engine = TrovaraDevelopEngine::shared();
    std::vector<DevelopStep> steps;
    if (developSettings)
        steps = engine.renderThenGradeSteps(*developSettings, cube ? &*cube : nullptr);
    else if (cube)
        steps = engine.gradeThenRenderSteps(*cube, TrovaraCustomLUTSettings{});
    auto developed = DevelopFilters::developedThumbnail(path, size, steps);
    if (!developed || developed->isNull())
        return Err{LumoraUploadError::imageReadFailed()};
    // Every step below takes the image over, so each works on the one buffer the decoder filled.
    QImage image = std::move(*developed);

    if (watermark && watermark->enabled) {
        auto marked = TrovaraWatermarkRenderer::apply(*watermark, std::move(image));
        if (!marked)
            return Err{LumoraUploadError::other(errorDescription(marked.error()))};
        image = std::move(*marked);
    }

    const auto jpeg = TrovaraImageIO::encodeJPEG(image, std::clamp(jpegQuality, 1, 100));
    if (!jpeg || jpeg->isEmpty())
        return Err{LumoraUploadError::imageReadFailed()};
    const QString signature = md5Hex(*jpeg);
    if (signature.isEmpty())
        return Err{LumoraUploadError::imageReadFailed()};
    const QFileInfo info(path);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return PreparedJPEG{*jpeg, image.width(), image.height(), signature, base + QStringLiteral(".jpg")};
}

std::optional<QDateTime> LumoraUploadService::captureDate(const QUrl &fileURL)
{
    const QString path = fileURL.toLocalFile();
    if (const auto properties = TrovaraImageIO::properties(path)) {
        for (const auto &text : {properties->dateTimeOriginal, properties->dateTimeDigitized, properties->dateTime}) {
            if (!text)
                continue;
            if (auto date = exifDate(*text))
                return date;
        }
    }
    const QDateTime born = QFileInfo(path).birthTime();
    if (born.isValid())
        return born;
    return std::nullopt;
}

} // namespace trovara
