#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// What the file says about its first image, without decoding pixels. Width and height are the
// stored pixel size, before the orientation is applied.
struct TrovaraImageProperties
{
    int width = 0;
    int height = 0;
    int orientation = 1; // EXIF orientation, 1...8
    // EXIF texts as stored ("yyyy:MM:dd HH:mm:ss" for the dates).
    std::optional<QString> dateTimeOriginal;
    std::optional<QString> dateTimeDigitized;
    std::optional<QString> dateTime;
    std::optional<QString> make;
    std::optional<QString> model;
};

// Reading and writing image files: JPEG, PNG, TIFF, WebP, HEIC and camera RAW. Images come back
// upright, 8-bit sRGB (RGB888, or RGBA8888 when the file has alpha). Safe from any thread.
namespace TrovaraImageIO {

std::optional<TrovaraImageProperties> properties(const QString &path);

// The stored pixel size of the first image, from its header alone (no metadata is parsed).
std::optional<QSize> pixelSize(const QString &path);

// The first image, oriented, with its longest side at most `maxPixelSize` (never enlarged),
// decoded at reduced size where the format allows. None when the file cannot be read in full.
std::optional<QImage> thumbnail(const QString &path, int maxPixelSize);

// thumbnail() of a clean JPEG into `image`, filled row by row so that work on the top rows can start
// while the decoder is still producing the ones below. Once `image` is allocated, and before any
// row is written, `started()` runs on the calling thread; then `rowsDone(n)`, on one libvips thread,
// says the top n rows are final, n growing each time. The pixels are those thumbnail() gives. False,
// with `image` unspecified, for any file thumbnail() treats with care (not a JPEG, RAW, a warning,
// damaged or cut-short data) or when `started()` says no: the caller then takes thumbnail().
bool thumbnailInRows(const QString &path, int maxPixelSize, QImage &image, const std::function<bool()> &started,
                     const std::function<void(int)> &rowsDone);

// The first image at full size, oriented.
std::optional<QImage> decode(const QString &path);

// True when the file opens as an image and its first image decodes.
bool canDecode(const QString &path);

// A baseline JPEG without any metadata (so orientation 1). `quality` is clamped to 1...100.
// Transparent pixels are flattened onto black.
std::optional<QByteArray> encodeJPEG(const QImage &image, int quality);

// The container format libvips reads the file as ("jpeg", "png", "tiff", "webp", "heif", "gif", ...).
std::optional<QString> formatOf(const QString &path);
// The formats encode() writes: jpeg, png, tiff, webp, heif.
bool canEncode(const QString &format);
// The usual file extension of a format encode() writes; empty for others.
QString preferredExtension(const QString &format);

// An upright image in `format` (quality 1...100 where the format is lossy; alpha kept where it can
// be stored), carrying the EXIF, XMP and IPTC of `metadataSource` with the orientation set to 1.
std::optional<QByteArray> encode(const QImage &image, const QString &format, int quality, const QString &metadataSource);

// The first image of a file as stored (not turned upright), decoded once so it can be encoded
// several times. Its JPEG encodings keep the file's metadata, orientation included, so the copy
// shows the same way the original does.
class StoredImage
{
public:
    // None for RAW files and for files that cannot be read in full.
    static std::optional<StoredImage> open(const QString &path);
    std::optional<QByteArray> jpeg(int quality) const;

private:
    struct Pixels;
    std::shared_ptr<const Pixels> m_pixels;
};

// True for the file extensions of camera RAW formats, which are developed through LibRaw.
bool isRawFile(const QString &path);

} // namespace TrovaraImageIO

} // namespace trovara
