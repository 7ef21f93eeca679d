#include "core/imaging/trovara_image_io.h"

#include "core/imaging/jpeg_data_check.h"
#include "core/imaging/vips_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace trovara::TrovaraImageIO {

namespace {

using vips::VImage;

// Starting libvips puts its install folder into the environment (VIPSHOME) unless one is there. A
// thread reading the environment meanwhile (a time-zone lookup) can walk the list just freed and
// crash, and the first photo is read on a worker: so the folder is recorded while the program
// loads, before any thread runs, and starting libvips later leaves the environment alone.
[[maybe_unused]] const bool vipsHomeRecorded = vips_guess_prefix(vipsProgramName, "VIPSHOME") != nullptr;

const QSet<QString> &rawExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("3fr"), QStringLiteral("ari"), QStringLiteral("arw"), QStringLiteral("cr2"),
        QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("dcr"), QStringLiteral("dng"),
        QStringLiteral("erf"), QStringLiteral("iiq"), QStringLiteral("k25"), QStringLiteral("kdc"),
        QStringLiteral("mef"), QStringLiteral("mos"), QStringLiteral("mrw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("orf"), QStringLiteral("pef"), QStringLiteral("raf"),
        QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl"), QStringLiteral("sr2"),
        QStringLiteral("srf"), QStringLiteral("srw"), QStringLiteral("x3f"),
    };
    return extensions;
}

// ---- LibRaw

struct RawImage
{
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>();
    bool open(const QString &path) { return raw->open_file(QFile::encodeName(path).constData()) == LIBRAW_SUCCESS; }
};

int exifOrientationFromFlip(int flip)
{
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

// Develops the RAW data to 8-bit sRGB, upright. Half-size decoding is used when even half of the
// sensor is still at least `maxPixelSize` on its long side.
std::optional<VImage> developRaw(const QString &path, int maxPixelSize)
{
    RawImage image;
    if (!image.open(path))
        return std::nullopt;
    libraw_output_params_t &params = image.raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.output_color = 1;
    const int longSide = std::max<int>(image.raw->imgdata.sizes.width, image.raw->imgdata.sizes.height);
    params.half_size = maxPixelSize > 0 && longSide / 2 >= maxPixelSize ? 1 : 0;
    if (image.raw->unpack() != LIBRAW_SUCCESS || image.raw->dcraw_process() != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    libraw_processed_image_t *processed = image.raw->dcraw_make_mem_image(&error);
    if (!processed)
        return std::nullopt;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> guard(processed,
                                                                                         &LibRaw::dcraw_clear_mem);
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 || processed->colors != 3)
        return std::nullopt;
    // Copied, so the vips image owns its pixels once LibRaw's buffer is gone.
    VipsImage *copy = vips_image_new_from_memory_copy(processed->data, processed->data_size, processed->width,
                                                      processed->height, 3, VIPS_FORMAT_UCHAR);
    if (!copy)
        return std::nullopt;
    return VImage(copy);
}

// ---- vips images to QImage

void freeVipsMemory(void *memory)
{
    g_free(memory);
}

// 8-bit sRGB with three bands, or four when there is alpha.
VImage toSRGB8(VImage image)
{
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() > 4)
        image = image.extract_band(0, VImage::option()->set("n", 4));
    else if (image.bands() == 2)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    return image;
}

// The pixels handed over without a copy: rows stay packed as libvips wrote them (QImage takes any
// stride), and QImage frees the buffer.
std::optional<QImage> toQImage(VImage image)
{
    image = toSRGB8(image);
    const int bands = image.bands();
    if (bands != 3 && bands != 4)
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    if (!memory)
        return std::nullopt;
    const QImage::Format format = bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    QImage wrapped(static_cast<uchar *>(memory), width, height, qsizetype(width) * bands, format, freeVipsMemory,
                   memory);
    if (wrapped.isNull()) {
        g_free(memory);
        return std::nullopt;
    }
    return wrapped;
}

// Loads with `load(failOn)`. A JPEG is first decoded with every libjpeg warning taken as a failure,
// which costs nothing on the usual clean file. When that fails, or libvips logged a warning while it
// ran (its failure does not always reach us when several threads read a small image), our own pass
// over the data decides: damaged data fails the photo (libvips would hand back a grey band),
// harmless camera quirks get a tolerant decode. A JPEG cut short or holding a zero-filled block fails
// as well, warning or not. Other formats load once, failing only on truncation. VError from a non-JPEG load passes through.
template<typename Load>
auto loadCheckingJpegData(const QString &path, Load load) -> decltype(load(VIPS_FAIL_ON_TRUNCATED))
{
    if (!JpegDataCheck::looksLikeJpeg(path))
        return load(VIPS_FAIL_ON_TRUNCATED);
    const quint64 warningsBefore = vipsWarnings().load();
    decltype(load(VIPS_FAIL_ON_TRUNCATED)) image;
    try {
        image = load(VIPS_FAIL_ON_WARNING);
    } catch (const vips::VError &) {
        image.reset();
    }
    if (!image || vipsWarnings().load() != warningsBefore) {
        if (JpegDataCheck::inspect(path) == JpegDataCheck::Verdict::damaged)
            return std::nullopt;
        if (!image) {
            try {
                image = load(VIPS_FAIL_ON_TRUNCATED);
            } catch (const vips::VError &) {
                return std::nullopt;
            }
        }
    }
    return image && JpegDataCheck::isWhole(path) ? image : std::nullopt;
}

bool hasEmbeddedProfile(const QString &path)
{
    VImage header = VImage::new_from_file(QFile::encodeName(path).constData());
    return header.get_typeof(VIPS_META_ICC_NAME) != 0;
}

// A RAW file developed and reduced to `maxPixelSize` on its long side (0: full size).
std::optional<QImage> rawImage(const QString &path, int maxPixelSize)
{
    const auto developed = developRaw(path, maxPixelSize);
    if (!developed)
        return std::nullopt;
    try {
        if (maxPixelSize <= 0)
            return toQImage(*developed);
        return toQImage(developed->thumbnail_image(
            maxPixelSize, VImage::option()->set("height", maxPixelSize)->set("size", VIPS_SIZE_DOWN)));
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

// ---- Metadata

void ensureExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

void readExif(const QString &path, TrovaraImageProperties &properties)
{
    ensureExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return;
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        auto text = [&](const char *key) -> std::optional<QString> {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end())
                return std::nullopt;
            const QString value = QString::fromStdString(it->toString()).trimmed();
            if (value.isEmpty())
                return std::nullopt;
            return value;
        };
        properties.dateTimeOriginal = text("Exif.Photo.DateTimeOriginal");
        properties.dateTimeDigitized = text("Exif.Photo.DateTimeDigitized");
        properties.dateTime = text("Exif.Image.DateTime");
        properties.make = text("Exif.Image.Make");
        properties.model = text("Exif.Image.Model");
    } catch (const std::exception &) {
        // Metadata is optional; the pixel size comes from the decoder.
    }
}

} // namespace

bool isRawFile(const QString &path)
{
    return rawExtensions().contains(QFileInfo(path).suffix().toLower());
}

namespace {

// Stored size and orientation, from the header only.
std::optional<TrovaraImageProperties> header(const QString &path)
{
    if (!ensureVips() || !QFileInfo(path).isFile())
        return std::nullopt;
    TrovaraImageProperties out;
    if (isRawFile(path)) {
        RawImage image;
        if (!image.open(path))
            return std::nullopt;
        out.width = image.raw->imgdata.sizes.width;
        out.height = image.raw->imgdata.sizes.height;
        out.orientation = exifOrientationFromFlip(image.raw->imgdata.sizes.flip);
    } else {
        try {
            VImage header = VImage::new_from_file(QFile::encodeName(path).constData());
            out.width = header.width();
            out.height = header.height();
            if (header.get_typeof(VIPS_META_ORIENTATION) != 0)
                out.orientation = std::clamp(header.get_int(VIPS_META_ORIENTATION), 1, 8);
        } catch (const vips::VError &) {
            return std::nullopt;
        }
    }
    if (out.width <= 0 || out.height <= 0)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<TrovaraImageProperties> properties(const QString &path)
{
    auto out = header(path);
    if (out)
        readExif(path, *out);
    return out;
}

std::optional<QSize> pixelSize(const QString &path)
{
    const auto out = header(path);
    if (!out)
        return std::nullopt;
    return QSize(out->width, out->height);
}

// The decoder's reduced image of the file, not yet computed: what thumbnail() and thumbnailInRows()
// both read, so that they give the same pixels.
VImage shrunk(const QByteArray &name, int size, bool profile, VipsFailOn failOn)
{
    auto *options = VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN)->set("fail_on", failOn);
    if (profile)
        options->set("export_profile", "srgb");
    return VImage::thumbnail(name.constData(), size, options);
}

std::optional<QImage> thumbnail(const QString &path, int maxPixelSize)
{
    if (!ensureVips() || !QFileInfo(path).isFile())
        return std::nullopt;
    const int size = std::max(maxPixelSize, 1);
    if (isRawFile(path))
        return rawImage(path, size);
    const QByteArray name = QFile::encodeName(path);
    try {
        const bool profile = hasEmbeddedProfile(path);
        auto load = [&](VipsFailOn failOn) { return toQImage(shrunk(name, size, profile, failOn)); };
        return loadCheckingJpegData(path, load);
    } catch (const vips::VError &) {
        // A RAW file under an extension we do not know.
        return rawImage(path, size);
    }
}

namespace {

struct RowsWriter
{
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int bands = 0;
    const std::function<void(int)> *rowsDone = nullptr;
};

int writeRows(VipsRegion *region, VipsRect *area, void *a)
{
    const auto *w = static_cast<const RowsWriter *>(a);
    // Rows are only whole when the area spans the image; anything else is not how the sink works.
    if (area->left != 0 || area->width != w->width)
        return -1;
    for (int y = area->top; y < VIPS_RECT_BOTTOM(area); ++y)
        std::memcpy(w->bits + w->stride * y, VIPS_REGION_ADDR(region, 0, y), size_t(w->width) * size_t(w->bands));
    (*w->rowsDone)(VIPS_RECT_BOTTOM(area));
    return 0;
}

} // namespace

bool thumbnailInRows(const QString &path, int maxPixelSize, QImage &image, const std::function<bool()> &started,
                     const std::function<void(int)> &rowsDone)
{
    if (!ensureVips() || !QFileInfo(path).isFile() || isRawFile(path) || !JpegDataCheck::looksLikeJpeg(path))
        return false;
    const int size = std::max(maxPixelSize, 1);
    const QByteArray name = QFile::encodeName(path);
    const quint64 warningsBefore = vipsWarnings().load();
    try {
        const VImage source = toSRGB8(shrunk(name, size, hasEmbeddedProfile(path), VIPS_FAIL_ON_WARNING));
        const int bands = source.bands();
        if (bands != 3 && bands != 4)
            return false;
        image = QImage(source.width(), source.height(), bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (image.isNull())
            return false;
        // Taken once: the rows are written from a libvips thread while the caller reads the image.
        RowsWriter writer{image.bits(), image.bytesPerLine(), source.width(), bands, &rowsDone};
        if (!started())
            return false;
        if (vips_sink_disc(source.get_image(), writeRows, &writer) != 0) {
            vips_error_clear();
            return false;
        }
    } catch (const vips::VError &) {
        return false;
    }
    return vipsWarnings().load() == warningsBefore && JpegDataCheck::isWhole(path);
}

std::optional<QImage> decode(const QString &path)
{
    if (!ensureVips() || !QFileInfo(path).isFile())
        return std::nullopt;
    if (isRawFile(path))
        return rawImage(path, 0);
    const QByteArray name = QFile::encodeName(path);
    auto load = [&](VipsFailOn failOn) {
        VImage image = VImage::new_from_file(name.constData(), VImage::option()->set("fail_on", failOn));
        if (image.get_typeof(VIPS_META_ICC_NAME) != 0)
            image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
        return toQImage(image.autorot());
    };
    try {
        return loadCheckingJpegData(path, load);
    } catch (const vips::VError &) {
        return rawImage(path, 0);
    }
}

bool canDecode(const QString &path)
{
    return decode(path).has_value();
}

namespace {

// Hands `use` an upright QImage as an 8-bit sRGB vips image with three bands, or four when
// `keepAlpha` and the image has alpha; straight alpha is otherwise composited onto black. The vips
// image reads the QImage's own rows, so it is valid only inside `use`: saving from it straight away
// spares a whole-image copy into fresh memory.
template<typename Use>
auto withVipsImage(const QImage &image, bool keepAlpha, Use use) -> decltype(use(std::declval<VImage &>()))
{
    if (!ensureVips() || image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;

    QImage source = image;
    switch (source.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    default:
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied
                                                                 : QImage::Format_RGB888);
        if (source.isNull())
            return std::nullopt;
        break;
    }
    if (keepAlpha && source.format() == QImage::Format_RGBA8888_Premultiplied)
        source = source.convertToFormat(QImage::Format_RGBA8888);
    const int bands = source.format() == QImage::Format_RGB888 ? 3 : 4;
    // Straight alpha is composited onto black; premultiplied colour already is.
    const bool flatten = source.format() == QImage::Format_RGBA8888 && !keepAlpha;

    // vips wants rows without padding. A stride that is a whole number of pixels is read as a wider
    // image and cropped, which copies nothing; only other strides are packed.
    const qsizetype rowBytes = qsizetype(source.width()) * bands;
    const qsizetype stride = source.bytesPerLine();
    QByteArray packed;
    const uchar *pixels = source.constBits();
    int storedWidth = source.width();
    if (stride != rowBytes && stride % bands == 0) {
        storedWidth = int(stride / bands);
    } else if (stride != rowBytes) {
        packed.resize(rowBytes * source.height());
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(packed.data() + rowBytes * y, source.constScanLine(y), size_t(rowBytes));
        pixels = reinterpret_cast<const uchar *>(packed.constData());
    }

    try {
        VImage rgb = VImage::new_from_memory(const_cast<uchar *>(pixels), size_t(storedWidth) * bands * source.height(),
                                             storedWidth, source.height(), bands, VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        if (storedWidth != source.width())
            rgb = rgb.extract_area(0, 0, source.width(), source.height());
        if (bands == 4 && !(keepAlpha && source.hasAlphaChannel())) {
            rgb = flatten ? rgb.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}))
                                .cast(VIPS_FORMAT_UCHAR)
                          : rgb.extract_band(0, VImage::option()->set("n", 3));
        }
        return use(rgb);
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

QByteArray takeBlob(VipsBlob *blob)
{
    const QByteArray out(static_cast<const char *>(blob->area.data), qsizetype(blob->area.length));
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

const char *const kMetadataBlobs[] = {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME};

} // namespace

std::optional<QByteArray> encodeJPEG(const QImage &image, int quality)
{
    return withVipsImage(image, false, [&](VImage &rgb) -> std::optional<QByteArray> {
        return takeBlob(rgb.jpegsave_buffer(VImage::option()->set("Q", std::clamp(quality, 1, 100))->set("strip", true)));
    });
}

std::optional<QString> formatOf(const QString &path)
{
    if (!ensureVips())
        return std::nullopt;
    const char *loader = vips_foreign_find_load(QFile::encodeName(path).constData());
    if (!loader)
        return std::nullopt;
    QString name = QString::fromLatin1(loader).toLower();
    name.remove(QLatin1String("vipsforeignload"));
    for (const char *suffix : {"_source", "_file", "file", "source"}) {
        if (name.endsWith(QLatin1String(suffix)))
            name.chop(int(std::strlen(suffix)));
    }
    return name;
}

bool canEncode(const QString &format)
{
    static const QSet<QString> formats = {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tiff"),
                                          QStringLiteral("webp"), QStringLiteral("heif")};
    return formats.contains(format);
}

QString preferredExtension(const QString &format)
{
    if (format == QLatin1String("heif"))
        return QStringLiteral("heic");
    return canEncode(format) ? format : QString();
}

std::optional<QByteArray> encode(const QImage &image, const QString &format, int quality, const QString &metadataSource)
{
    if (!canEncode(format))
        return std::nullopt;
    return withVipsImage(image, format != QLatin1String("jpeg"), [&](VImage &out) -> std::optional<QByteArray> {
        if (!metadataSource.isEmpty()) {
            const VImage source = VImage::new_from_file(QFile::encodeName(metadataSource).constData());
            for (const char *name : kMetadataBlobs) {
                if (source.get_typeof(name) == 0)
                    continue;
                size_t length = 0;
                const void *data = source.get_blob(name, &length);
                out.set(name, nullptr, const_cast<void *>(data), length);
            }
        }
        // The pixels are upright: the copy says so, whatever the source said.
        out.set(VIPS_META_ORIENTATION, 1);
        const int q = std::clamp(quality, 1, 100);
        if (format == QLatin1String("jpeg"))
            return takeBlob(out.jpegsave_buffer(VImage::option()->set("Q", q)));
        if (format == QLatin1String("png"))
            return takeBlob(out.pngsave_buffer());
        if (format == QLatin1String("tiff"))
            return takeBlob(out.tiffsave_buffer());
        if (format == QLatin1String("webp"))
            return takeBlob(out.webpsave_buffer(VImage::option()->set("Q", q)));
        return takeBlob(out.heifsave_buffer(VImage::option()->set("Q", q)));
    });
}

struct StoredImage::Pixels
{
    VImage image;
};

std::optional<StoredImage> StoredImage::open(const QString &path)
{
    if (!ensureVips() || !QFileInfo(path).isFile() || isRawFile(path))
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    // Decoded inside the load so damaged JPEG data is judged like any other read.
    auto load = [&](VipsFailOn failOn) -> std::optional<VImage> {
        return VImage::new_from_file(name.constData(), VImage::option()->set("fail_on", failOn)).copy_memory();
    };
    try {
        auto image = loadCheckingJpegData(path, load);
        if (!image)
            return std::nullopt;
        StoredImage stored;
        stored.m_pixels = std::make_shared<Pixels>(Pixels{*image});
        return stored;
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> StoredImage::jpeg(int quality) const
{
    try {
        VImage image = m_pixels->image;
        if (image.bands() == 2 || image.bands() == 4)
            image = image.flatten(VImage::option()->set("background", std::vector<double>{0, 0, 0}));
        return takeBlob(image.jpegsave_buffer(VImage::option()->set("Q", std::clamp(quality, 1, 100))));
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

} // namespace trovara::TrovaraImageIO
