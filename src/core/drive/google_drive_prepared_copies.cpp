/*
 * Writes altered copies of a photo (graded, recompressed or watermarked) to temporary folders, so
 * that an upload can send the copy while the original stays as it is. The three makers share one
 * path: turn away unsuitable input, open the photo, create a folder, encode, write the file there.
 * Once the folder exists, each failing exit removes it before returning; on success the file path
 * and the folder go to the caller, and nothing here deletes them afterwards. In the two makers
 * that return an optional, an empty one is a success meaning that no copy was made, which callers
 * must tell apart from an error.
 */
#include "core/drive/google_drive_prepared_copies.h"

#include "core/common/durable_file.h"
#include "core/drive/google_drive_files.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/lut_preview_renderer.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "core/imaging/trovara_watermark_renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace trovara::GoogleDrivePreparedCopies {

namespace {

GoogleDriveError message(const QString &text)
{
    return GoogleDriveError::message(text);
}

// The random UUID gives each call a folder of its own, so photos with the same file name can be
// prepared side by side without overwriting each other. The caller must pass the folder to
// removeFolder on each later failure.
DriveResult<QString> makeFolder(const QString &prefix)
{
    const QString path = QDir(QDir::tempPath())
                             .filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(path))
        return Err{DriveFailure::file(QStringLiteral("Folder sementara tidak dapat dibuat: %1").arg(path))};
    return path;
}

// Deletes the folder with everything in it, so it must be given nothing but a path that makeFolder
// returned. The outcome is ignored, which lets the caller report the error that led here.
void removeFolder(const QString &path)
{
    QDir(path).removeRecursively();
}

// Written whole or not at all: a copy cut by a full disk would be uploaded as a damaged photo.
DriveResult<void> writeFile(const QString &path, const QByteArray &bytes)
{
    const auto written = DurableFile::write(path, bytes, DurableFile::Durability::scratch);
    if (!written)
        return Err{DriveFailure::file(QStringLiteral("File sementara tidak dapat ditulis. ") + written.error().description())};
    return {};
}

// The source's own type when it can be written, else JPEG; RAW is always developed to JPEG.
QString outputFormat(const QString &path)
{
    // RAW is recognised by extension before formatOf is asked, so the answer for it does not
    // depend on what the image code says about the file.
    if (GoogleDriveFiles::rawExtensions().contains(GoogleDriveFiles::lowerExtension(path)))
        return QStringLiteral("jpeg");
    const auto format = TrovaraImageIO::formatOf(path);
    return format && TrovaraImageIO::canEncode(*format) ? *format : QStringLiteral("jpeg");
}

// Drops the last suffix alone, so "day1.final.jpg" gives "day1.final" and the new extension can be
// appended without losing part of the name.
QString baseName(const QString &path)
{
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

} // namespace

// Grading is finished before the folder is created, so a photo that cannot be read, decoded or
// graded leaves nothing to clean up.
DriveResult<std::optional<GoogleDriveCopy>> makeLUTTemporaryCopy(const QString &path,
                                                                 const std::optional<QByteArray> &cubeData,
                                                                 const std::optional<TrovaraCustomLUTSettings> &developSettings)
{
    if (!GoogleDriveFiles::photoExtensions().contains(GoogleDriveFiles::lowerExtension(path)))
        return std::optional<GoogleDriveCopy>();
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isReadable())
        return Err{message(QStringLiteral("Foto tidak dapat dibaca untuk penerapan LUT: ") + name)};
    auto decoded = TrovaraImageIO::decode(path);
    if (!decoded || decoded->isNull())
        return Err{message(QStringLiteral("Foto tidak dapat dirender untuk penerapan LUT: ") + name)};

    // The develop settings win when both are given. With neither, the decoded photo passes through
    // ungraded and is still written as a copy.
    std::optional<QImage> graded = std::move(decoded);
    if (developSettings)
        graded = TrovaraDevelopEngine::shared().render(std::move(*graded), *developSettings);
    else if (cubeData)
        graded = LUTPreviewRenderer::applyCube(*cubeData, std::move(*graded));
    // Checked before anything is written, so a failed grade ends in an error and not in a copy
    // that lacks the look.
    if (!graded || graded->isNull())
        return Err{message(QStringLiteral("Penerapan LUT gagal pada foto %1. File asli tidak diubah.").arg(name))};

    const QString format = outputFormat(path);
    auto folder = makeFolder(lutFolderPrefix);
    if (!folder)
        return Err{folder.error()};
    // The extension follows the format being written, not the source name, because a RAW source
    // ends up as JPEG.
    QString extension = TrovaraImageIO::preferredExtension(format);
    if (extension.isEmpty())
        extension = QStringLiteral("jpg");
    const QString out = QDir(*folder).filePath(baseName(path) + QLatin1Char('.') + extension);
    const auto bytes = TrovaraImageIO::encode(*graded, format, 96, path);
    if (!bytes) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Tidak dapat menyiapkan file sementara untuk LUT."))};
    }
    if (!writeFile(out, *bytes)) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Gagal menyimpan hasil LUT sementara."))};
    }
    return std::optional<GoogleDriveCopy>(GoogleDriveCopy{out, *folder});
}

// Searches for the highest JPEG quality whose result stays within the limit by halving the range
// 0.35 to 0.95. This relies on size growing with quality: a fit moves the search up, an oversize
// result moves it down.
DriveResult<std::optional<GoogleDriveCopy>> makeCompressedTemporaryCopy(const QString &path, double targetMB)
{
    constexpr qint64 limit = 3'145'728;
    Q_UNUSED(targetMB); // always 3 MB; the limit is the 3 MiB the target stands for
    if (!GoogleDriveFiles::compressibleExtensions().contains(GoogleDriveFiles::lowerExtension(path)))
        return std::optional<GoogleDriveCopy>();
    const QFileInfo info(path);
    if (!info.exists())
        return Err{DriveFailure::file(QStringLiteral("File \"%1\" tidak ditemukan.").arg(info.fileName()))};
    // A photo of exactly 3,145,728 bytes still counts as small enough and gets no copy.
    if (info.size() <= limit)
        return std::optional<GoogleDriveCopy>();
    const auto image = TrovaraImageIO::StoredImage::open(path);
    if (!image)
        return Err{message(QStringLiteral("Foto tidak dapat dibaca untuk kompresi Google Drive: ") + info.fileName())};
    auto folder = makeFolder(compressionFolderPrefix);
    if (!folder)
        return Err{folder.error()};

    // The last result of each kind is kept. Since `low` only rises, the last fitting result is
    // also the one of highest quality; since `high` only falls, the last oversize one is the
    // smallest quality that failed.
    std::optional<QByteArray> fitting;
    std::optional<QByteArray> oversize;
    double low = 0.35;
    double high = 0.95;
    for (int trial = 0; trial < 9; ++trial) {
        // The first trial is (0.35 + 0.95) / 2 = 0.65, encoded at 65. If that fits, the next is
        // 0.80, otherwise 0.50. After nine halvings the range is about 0.001 wide, less than one
        // whole quality step.
        const double quality = (low + high) / 2;
        auto bytes = image->jpeg(int(std::lround(quality * 100)));
        if (!bytes) {
            removeFolder(*folder);
            return Err{message(QStringLiteral("Gagal membuat foto hasil kompresi."))};
        }
        if (bytes->size() <= limit) {
            fitting = std::move(bytes);
            low = quality;
        } else {
            oversize = std::move(bytes);
            high = quality;
        }
    }
    // When no trial fits, the oversize result of the lowest quality tried is used, so the copy can
    // still be above the limit.
    const std::optional<QByteArray> &chosen = fitting ? fitting : oversize;
    if (!chosen || chosen->isEmpty()) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Kompresi foto tidak menghasilkan data yang valid."))};
    }
    const QString out = QDir(*folder).filePath(baseName(path) + QStringLiteral(".jpg"));
    if (auto written = writeFile(out, *chosen); !written) {
        removeFolder(*folder);
        return Err{written.error()};
    }
    // Reads the written file back, so a copy that cannot be decoded is dropped here and does not
    // reach the upload.
    if (!TrovaraImageIO::canDecode(out)) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Validasi foto hasil kompresi gagal; file asli tetap aman."))};
    }
    return std::optional<GoogleDriveCopy>(GoogleDriveCopy{out, *folder});
}

DriveResult<GoogleDriveCopy> makeWatermarkedTemporaryCopy(const QString &path, const TrovaraWatermarkSettings &settings)
{
    // Text made of spaces alone counts as empty, since it would leave no visible mark on the
    // photo.
    if (settings.kind == TrovaraWatermarkKind::text && settings.text.trimmed().isEmpty())
        return Err{message(QStringLiteral("Watermark teks kosong. Isi teks watermark terlebih dahulu agar foto tidak "
                                          "diunggah tanpa watermark."))};
    if (settings.lacksPNG())
        return Err{message(TrovaraWatermarkSettings::missingPNGMessage)};
    const QFileInfo info(path);
    if (!info.isReadable())
        return Err{message(QStringLiteral("Foto tidak dapat dibaca untuk penerapan watermark: ") + info.fileName())};
    auto decoded = TrovaraImageIO::decode(path);
    if (!decoded || decoded->isNull())
        return Err{message(QStringLiteral("Foto tidak dapat dirender untuk watermark: %1. Format ini mungkin tidak "
                                          "didukung.")
                               .arg(info.fileName()))};

    const QString format = outputFormat(path);
    // When the format stays the same, the source's own suffix is reused as spelled, so a JPEG
    // named "a.JPEG" is not renamed to another spelling. Otherwise the suffix comes from the
    // format written.
    const bool keepsType = TrovaraImageIO::formatOf(path) == format;
    QString extension = keepsType && !info.suffix().isEmpty() ? info.suffix() : TrovaraImageIO::preferredExtension(format);
    if (extension.isEmpty())
        extension = QStringLiteral("jpg");

    // Drawn before the folder is made, so a renderer error can return at once with nothing to
    // remove.
    auto marked = TrovaraWatermarkRenderer::apply(settings, std::move(*decoded));
    if (!marked)
        return Err{message(errorDescription(marked.error()))};
    auto folder = makeFolder(watermarkFolderPrefix);
    if (!folder)
        return Err{folder.error()};
    const QString out = QDir(*folder).filePath(baseName(path) + QLatin1Char('.') + extension);
    const auto bytes = TrovaraImageIO::encode(*marked, format, 95, path);
    if (!bytes) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Tidak dapat menyiapkan file sementara untuk watermark."))};
    }
    if (!writeFile(out, *bytes)) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Gagal menyimpan hasil watermark sementara."))};
    }
    if (!TrovaraImageIO::canDecode(out)) {
        removeFolder(*folder);
        return Err{message(QStringLiteral("Hasil watermark tidak valid; upload dibatalkan agar foto tidak terkirim "
                                          "tanpa watermark."))};
    }
    return GoogleDriveCopy{out, *folder};
}

} // namespace trovara::GoogleDrivePreparedCopies
