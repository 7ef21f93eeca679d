/*
 * Builds small picture files whose content is known in advance, mostly a left half in one colour
 * and a right half in another, so that a test can check rotation and colour with one pixel per
 * half. Functions that create a file return its path, or an empty string on failure, which callers
 * can use to skip a test. The EXIF helpers edit a file that must already exist, so they run after
 * a writer. HEIC and Display P3 files pass through a temporary PNG and an external tool, while the
 * DNG is assembled byte by byte.
 */
#pragma once

// Photos for the imaging tests, made at test time.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <vector>

namespace trovara::test {

// Left half `left`, right half `right`.
inline QImage splitImage(int width, int height, QColor left, QColor right,
                         QImage::Format format = QImage::Format_RGB888)
{
    // With an odd width the middle column goes right: for 301, columns 0 to 149 are left and 150
    // to 300 are right.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? left : right);
    return image;
}

// A null `format` lets Qt choose the format from the suffix of `path`.
inline QString writeImage(const QImage &image, const QString &path, const char *format = nullptr, int quality = 92)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format, quality))
        return {};
    return path;
}

// Writes EXIF tags into an existing file, e.g. {"Exif.Image.Orientation", "6"}.
inline void setExif(const QString &path, const std::vector<std::pair<std::string, std::string>> &tags)
{
    // Exiv2 reports a file it can't open by throwing, so a failure here surfaces as an exception,
    // not a return value.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Tags already in the file must be loaded first, because the write below stores this whole set
    // in their place.
    image->readMetadata();
    Exiv2::ExifData &exif = image->exifData();
    for (const auto &[key, value] : tags) {
        // Orientation is a 16-bit number in EXIF; std::stoi throws if the text isn't numeric.
        if (key == "Exif.Image.Orientation")
            exif[key] = uint16_t(std::stoi(value));
        else
            exif[key] = value;
    }
    image->writeMetadata();
}

// Embeds a small JPEG thumbnail in the EXIF block, as cameras do.
inline void setExifThumbnail(const QString &path)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    splitImage(160, 120, Qt::green, Qt::yellow).save(&buffer, "JPEG");
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    // ExifThumb works on the image's own EXIF data, so writeMetadata() saves the thumbnail too.
    Exiv2::ExifThumb(image->exifData())
        .setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()), long(jpeg.size()));
    image->writeMetadata();
}

inline bool hasExif(const QString &path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return !image->exifData().empty();
}

// Runs the vips command-line tool; false when it is missing or fails.
inline bool runVips(const QStringList &arguments)
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    if (vips.isEmpty())
        return false;
    QProcess process;
    process.start(vips, arguments);
    // A failed start or a run over 30 seconds makes the wait return false; the exit code means
    // something only after a normal exit.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A HEIC file through the vips command-line tool; empty when the tool or the encoder is missing.
inline QString writeHeic(const QImage &image, const QString &path)
{
    const QString png = path + QStringLiteral(".png");
    writeImage(image, png, "PNG");
    return runVips({QStringLiteral("heifsave"), png, path}) && QFile::exists(path) ? path : QString();
}

// A JPEG of `image` converted to Display P3, with that profile embedded; empty without the tool.
inline QString writeDisplayP3Jpeg(const QImage &image, const QString &path)
{
    const QString png = path + QStringLiteral(".png");
    writeImage(image, png, "PNG");
    // The PNG's numbers are declared as sRGB, so the conversion changes them: pure red is no
    // longer stored as 255.
    return runVips({QStringLiteral("icc_transform"), png, path, QStringLiteral("p3"), QStringLiteral("--input-profile"),
                    QStringLiteral("srgb")})
                   && QFile::exists(path)
               ? path
               : QString();
}

// A linear (demosaiced) DNG of 16-bit RGB pixels whose camera space is linear sRGB.
inline QString writeLinearDng(const QString &path, int width, int height, int orientation,
                              const std::array<uint16_t, 3> &left, const std::array<uint16_t, 3> &right)
{
    // The file is laid out as header, directory, long values, then pixels. `orientation` is only
    // recorded as a tag; width, height and pixels stay as stored.
    QByteArray out;
    auto u16 = [&](uint16_t v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    struct Entry
    {
        uint16_t tag, type;
        // Counts values, not bytes: three shorts have count 3 but fill six bytes.
        uint32_t count;
        QByteArray data; // little-endian value bytes
    };
    auto shorts = [](std::initializer_list<uint16_t> values) {
        QByteArray b;
        for (uint16_t v : values)
            b.append(char(v & 0xff)).append(char(v >> 8));
        return b;
    };
    auto longs = [](std::initializer_list<uint32_t> values) {
        QByteArray b;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    auto rationals = [](std::initializer_list<double> values) {
        QByteArray b;
        for (double v : values) {
            // Fixed denominator of 10000: -1.5371385 becomes -15371/10000. The unsigned cast below
            // keeps the sign bits.
            const int32_t n = int32_t(std::lround(v * 10000));
            for (uint32_t w : {uint32_t(n), uint32_t(10000)})
                for (int i = 0; i < 4; ++i)
                    b.append(char((w >> (8 * i)) & 0xff));
        }
        return b;
    };
    const uint32_t pixelBytes = uint32_t(width) * height * 6;
    // TIFF wants entries in ascending tag order. Text counts include the closing zero, so
    // "Trovara" takes 8.
    std::vector<Entry> entries = {
        {254, 4, 1, longs({0})},
        {256, 4, 1, longs({uint32_t(width)})},
        {257, 4, 1, longs({uint32_t(height)})},
        {258, 3, 3, shorts({16, 16, 16})},
        {259, 3, 1, shorts({1})},
        {262, 3, 1, shorts({34892})},
        {271, 2, 8, QByteArray("Trovara", 8)},
        {272, 2, 5, QByteArray("Test", 5)},
        {273, 4, 1, longs({0})}, // patched below
        {274, 3, 1, shorts({uint16_t(orientation)})},
        {277, 3, 1, shorts({3})},
        {278, 4, 1, longs({uint32_t(height)})},
        {279, 4, 1, longs({pixelBytes})},
        {284, 3, 1, shorts({1})},
        {50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)},
        {50707, 1, 4, QByteArray("\x01\x01\x00\x00", 4)},
        {50708, 2, 13, QByteArray("Trovara Test", 13)},
        // XYZ to camera: the camera space is linear sRGB.
        {50721, 10, 9,
         rationals({3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259,
                    1.0572252})},
        {50728, 5, 3, rationals({1, 1, 1})},
        {50778, 3, 1, shorts({21})},
    };
    const uint32_t ifdOffset = 8;
    // Entry count, twelve bytes per entry, then the next-directory offset: 20 entries give 246
    // bytes, so long values start at 254.
    const uint32_t ifdSize = 2 + uint32_t(entries.size()) * 12 + 4;
    uint32_t dataOffset = ifdOffset + ifdSize;
    QByteArray extra;
    std::vector<uint32_t> valueOffsets;
    for (const Entry &e : entries) {
        if (e.data.size() > 4) {
            valueOffsets.push_back(dataOffset + uint32_t(extra.size()));
            extra.append(e.data);
            // Keeps the next offset even, as TIFF requires: a 13-byte text takes 14.
            if (extra.size() % 2)
                extra.append('\0');
        } else {
            // Placeholder that keeps this list index-aligned with `entries`.
            valueOffsets.push_back(0);
        }
    }
    const uint32_t stripOffset = dataOffset + uint32_t(extra.size());
    for (Entry &e : entries) {
        // Known only once all long values are placed; still four bytes, so no computed offset
        // moves.
        if (e.tag == 273)
            e.data = longs({stripOffset});
    }

    out.append("II");
    u16(42);
    u32(ifdOffset);
    u16(uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.data.size() > 4) {
            u32(valueOffsets[i]);
        } else {
            // Short values sit at the front of the four-byte field, with zeros after them.
            QByteArray padded = e.data;
            padded.append(QByteArray(4 - padded.size(), '\0'));
            out.append(padded);
        }
    }
    // Zero marks the last directory. The long values and pixels must follow directly, or the
    // offsets above would be wrong.
    u32(0);
    out.append(extra);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (uint16_t v : (x < width / 2 ? left : right))
                u16(v);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return {};
    return path;
}

} // namespace trovara::test
