#include "test_images.h"
#include "test_util.h"

#include "core/imaging/trovara_image_io.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

QString dir()
{
    const QString path = test::testHome() + QStringLiteral("/imageio");
    QDir().mkpath(path);
    return path;
}

bool reddish(const QColor &c)
{
    return c.red() > c.green() + 40 && c.red() > c.blue() + 40;
}

bool bluish(const QColor &c)
{
    return c.blue() > c.green() + 40 && c.blue() > c.red() + 40;
}

QString writeBytes(const QByteArray &bytes, const QString &name)
{
    const QString path = dir() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Something like a race photo: sky, textured ground, a flat white bib with dark digits, a black
// shadow. The flat parts matter: with optimised tables a writer codes them as zero bits.
QImage photoLike()
{
    QImage image(960, 640, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            int r = 90 + y / 4 + noise / 8, g = 140 + y / 5 + noise / 8, b = 230 - y / 8;
            if (y >= 200) {
                const double wave = std::sin(x * 0.05) * std::cos(y * 0.07);
                r = 70 + int(40 * wave) + noise;
                g = 120 + int(50 * wave) + noise;
                b = 40 + noise / 2;
            }
            if (x >= 600 && x < 800 && y >= 300 && y < 450)
                r = g = b = (x - 620) % 50 < 12 && y > 330 && y < 420 ? 20 : 255;
            if (x < 150 && y > 500)
                r = g = b = 0;
            row[3 * x] = uchar(std::clamp(r, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(g, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(b, 0, 255));
        }
    }
    return image;
}

// Fine grain everywhere, as in a high-ISO photo: at high quality every block costs about as many bits
// as a block decoded from zero bits, so a run of zeros in its data leaves the count of blocks
// unchanged and only the colours after it go wrong.
QImage grainy(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int base[3] = {60 + x * 120 / width, 80 + y * 100 / height, 160 - x * 60 / width};
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                row[3 * x + c] = uchar(std::clamp(base[c] + (int(seed >> 24) - 128) * 20 / 128, 0, 255));
            }
        }
    }
    return image;
}

// Where the entropy-coded data of the file's first scan starts, and how many bytes it holds
// before the end marker.
std::pair<qsizetype, qsizetype> scanData(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xff\xda");
    if (sos < 0)
        return {0, 0};
    const qsizetype start = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
    return {start, jpeg.size() - 2 - start};
}

// The photo coded by libvips with `coding` must decode; with `run` zero bytes written at each of
// `percents` of its scan data it must fail, as a thumbnail and decoded in full.
void expectZeroRunsFail(const QString &png, const QStringList &coding, const QList<int> &runs, const QList<int> &percents)
{
    SCOPED_TRACE(coding.join(' ').toStdString());
    const QString jpeg = dir() + "/coded.jpg";
    ASSERT_TRUE(test::runVips(QStringList{"jpegsave", png, jpeg, "--strip"} + coding));
    QFile file(jpeg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    EXPECT_TRUE(TrovaraImageIO::thumbnail(jpeg, 200));
    EXPECT_TRUE(TrovaraImageIO::decode(jpeg));

    const auto [scan, data] = scanData(whole);
    ASSERT_GT(scan, 0);
    for (int run : runs) {
        for (int percent : percents) {
            QByteArray damaged = whole;
            damaged.replace(scan + data * percent / 100, run, QByteArray(run, '\0'));
            const QString path = writeBytes(damaged, "zeroed.jpg");
            EXPECT_FALSE(TrovaraImageIO::thumbnail(path, 200)) << run << " zeros at " << percent << " %";
            EXPECT_FALSE(TrovaraImageIO::decode(path)) << run << " zeros at " << percent << " %";
        }
    }
}

} // namespace

// Other threads read the environment at any moment (a time-zone lookup), so reading the first photo
// of the process on a worker must not write it: a reader still walking the old list would crash.
TEST(ImageIO, ReadingTheFirstPhotoLeavesTheEnvironmentAlone)
{
    const QString path = dir() + "/first.jpg";
    ASSERT_TRUE(test::splitImage(60, 40, Qt::red, Qt::blue).save(path, "JPEG"));
    auto names = [] {
        std::vector<std::string> out;
        for (char **entry = environ; *entry; ++entry)
            out.emplace_back(*entry, std::strcspn(*entry, "="));
        return out;
    };
    char **const list = environ;
    const std::vector<std::string> before = names();

    std::optional<QImage> thumbnail;
    std::thread([&] { thumbnail = TrovaraImageIO::thumbnail(path, 40); }).join();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(environ, list) << "the list of variables was moved";
    std::string added;
    for (const std::string &name : names()) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            added += name + ' ';
    }
    EXPECT_EQ(added, "");
}

TEST(ImageIO, ThumbnailIsUprightReducedAndNeverEnlarged)
{
    const QString path = test::writeImage(test::splitImage(600, 400, Qt::red, Qt::blue), dir() + "/rotated.jpg");
    test::setExif(path, {{"Exif.Image.Orientation", "6"}, {"Exif.Photo.DateTimeOriginal", "2024:05:01 07:30:00"},
                         {"Exif.Image.Make", "Trovara"}, {"Exif.Image.Model", "T1"}});

    const auto props = TrovaraImageIO::properties(path);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->width, 600);
    EXPECT_EQ(props->height, 400);
    EXPECT_EQ(props->orientation, 6);
    EXPECT_EQ(props->dateTimeOriginal, "2024:05:01 07:30:00");
    EXPECT_EQ(props->make, "Trovara");
    EXPECT_EQ(props->model, "T1");
    EXPECT_FALSE(props->dateTimeDigitized);

    // Orientation 6 turns the stored left half into the top half.
    const auto small = TrovaraImageIO::thumbnail(path, 300);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(200, 300));
    EXPECT_EQ(small->format(), QImage::Format_RGB888);
    EXPECT_TRUE(reddish(small->pixelColor(100, 20)));
    EXPECT_TRUE(bluish(small->pixelColor(100, 280)));

    const auto whole = TrovaraImageIO::thumbnail(path, 5000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(400, 600));
    const auto decoded = TrovaraImageIO::decode(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(400, 600));

    // An odd width still gives rows QImage can use.
    const QString odd = test::writeImage(test::splitImage(301, 101, Qt::red, Qt::blue), dir() + "/odd.png");
    const auto oddThumb = TrovaraImageIO::thumbnail(odd, 301);
    ASSERT_TRUE(oddThumb);
    EXPECT_EQ(oddThumb->size(), QSize(301, 101));
    EXPECT_TRUE(bluish(oddThumb->pixelColor(300, 100)));
}

TEST(ImageIO, FormatsComeBackAsEightBitSRGB)
{
    QImage alpha(40, 20, QImage::Format_ARGB32);
    alpha.fill(QColor(255, 0, 0, 128));
    const auto png = TrovaraImageIO::decode(test::writeImage(alpha, dir() + "/alpha.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->format(), QImage::Format_RGBA8888);
    EXPECT_EQ(png->pixelColor(3, 3), QColor(255, 0, 0, 128));

    QImage deep(30, 30, QImage::Format_RGBX64);
    deep.fill(QColor(0, 200, 0));
    const auto sixteen = TrovaraImageIO::thumbnail(test::writeImage(deep, dir() + "/deep.png"), 30);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->format(), QImage::Format_RGB888);
    EXPECT_EQ(sixteen->pixelColor(5, 5), QColor(0, 200, 0));

    QImage grey(30, 30, QImage::Format_Grayscale8);
    grey.fill(90);
    const auto mono = TrovaraImageIO::thumbnail(test::writeImage(grey, dir() + "/grey.jpg"), 30);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->format(), QImage::Format_RGB888);
    EXPECT_NEAR(mono->pixelColor(5, 5).green(), 90, 2);

    const QString heic = test::writeHeic(test::splitImage(64, 48, Qt::red, Qt::blue), dir() + "/photo.heic");
    if (heic.isEmpty())
        GTEST_SKIP() << "no HEIC encoder here";
    const auto fromHeic = TrovaraImageIO::thumbnail(heic, 32);
    ASSERT_TRUE(fromHeic);
    EXPECT_EQ(fromHeic->size(), QSize(32, 24));
    EXPECT_TRUE(reddish(fromHeic->pixelColor(4, 12)));
}

TEST(ImageIO, EmbeddedProfilesAreConvertedToSRGB)
{
    const QString path = test::writeDisplayP3Jpeg(test::splitImage(64, 32, Qt::red, Qt::red), dir() + "/p3.jpg");
    if (path.isEmpty())
        GTEST_SKIP() << "no vips tool here";
    ASSERT_NE(QImage(path).pixelColor(5, 5).red(), 255); // stored as P3 numbers
    for (const auto &image : {TrovaraImageIO::thumbnail(path, 32), TrovaraImageIO::decode(path)}) {
        ASSERT_TRUE(image);
        const QColor c = image->pixelColor(5, 5);
        EXPECT_GE(c.red(), 250);
        EXPECT_LE(c.green(), 8);
        EXPECT_LE(c.blue(), 8);
    }
}

TEST(ImageIO, RawFilesAreDevelopedUpright)
{
    const QString path = test::writeLinearDng(dir() + "/camera.dng", 120, 80, 6, {30000, 3000, 3000}, {3000, 3000, 30000});
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(TrovaraImageIO::isRawFile(path));
    const auto props = TrovaraImageIO::properties(path);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->width, 120);
    EXPECT_EQ(props->height, 80);
    EXPECT_EQ(props->orientation, 6);

    const auto thumb = TrovaraImageIO::thumbnail(path, 60);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(40, 60));
    EXPECT_TRUE(reddish(thumb->pixelColor(20, 5))) << thumb->pixelColor(20, 5).name().toStdString();
    EXPECT_TRUE(bluish(thumb->pixelColor(20, 55))) << thumb->pixelColor(20, 55).name().toStdString();
}

TEST(ImageIO, BadFilesAreNotImages)
{
    const QString garbage = dir() + "/garbage.jpg";
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(4000, 'x'));
    g.close();

    const QString whole = test::writeImage(test::splitImage(800, 600, Qt::red, Qt::blue), dir() + "/whole.jpg");
    test::setExifThumbnail(whole); // its own end marker comes before the photo's data
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QStringList truncated;
    for (double kept : {0.5, 0.99}) {
        truncated << dir() + QStringLiteral("/truncated-%1.jpg").arg(kept);
        QFile t(truncated.last());
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(bytes.left(qsizetype(bytes.size() * kept)));
    }

    const QString fakeRaw = dir() + "/fake.cr3";
    QFile r(fakeRaw);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    r.write(QByteArray(2000, '\1'));
    r.close();

    // A cut-short JPEG fails every time, also when only its last rows are missing.
    for (const QString &path : truncated + QStringList{garbage, fakeRaw, dir() + "/missing.jpg", dir()}) {
        EXPECT_FALSE(TrovaraImageIO::thumbnail(path, 200)) << path.toStdString();
        EXPECT_FALSE(TrovaraImageIO::decode(path)) << path.toStdString();
        EXPECT_FALSE(TrovaraImageIO::canDecode(path)) << path.toStdString();
    }
    EXPECT_FALSE(TrovaraImageIO::properties(garbage));
    EXPECT_FALSE(TrovaraImageIO::properties(dir() + "/missing.jpg"));
    EXPECT_TRUE(TrovaraImageIO::canDecode(whole));
}

// Damaged data that still ends with an end marker decodes as a grey band: it must fail. What
// cameras write around the data (padding before a marker) changes no pixel and must decode.
TEST(ImageIO, DamagedJpegDataFailsWhileHarmlessQuirksDecode)
{
    QImage noisy(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width() * 3; ++x)
            noisy.scanLine(y)[x] = uchar((x * 37 + y * 11) ^ (x * y));
    const QByteArray good = *TrovaraImageIO::encodeJPEG(noisy, 90);
    ASSERT_TRUE(good.endsWith("\xff\xd9"));
    const qsizetype afterFirstSegment = 4 + ((uchar(good[4]) << 8) | uchar(good[5]));
    const QByteArray laterJfif = good.left(2) + QByteArray("\xff\xe0\x00\x10JFIF\x00\x03\x01\x00\x00\x01\x00\x01\x00\x00", 18) + good.mid(2);
    const QByteArray adobe = good.left(2) + QByteArray("\xff\xee\x00\x0e" "Adobe\x00\x64\x00\x00\x00\x00\x07", 16) + good.mid(2);

    // A tiny picture whose header claims 30000 × 30000, with almost no scan data left.
    QImage grey(8, 8, QImage::Format_RGB888);
    grey.fill(QColor(120, 120, 120));
    QByteArray giant = *TrovaraImageIO::encodeJPEG(grey, 50);
    const qsizetype frame = giant.indexOf("\xff\xc0");
    ASSERT_GT(frame, 0);
    for (int at : {5, 7}) {
        giant[frame + at] = char(30000 >> 8);
        giant[frame + at + 1] = char(30000 & 0xff);
    }
    giant = giant.left(giant.indexOf("\xff\xda") + 16) + "\xff\xd9";

    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"whole", good, true},
        {"extraneous bytes between header segments", good.left(afterFirstSegment) + "\x12\x34" + good.mid(afterFirstSegment),
         true},
        {"zero padding before the end marker", good.left(good.size() - 2) + QByteArray(3, '\0') + "\xff\xd9", true},
        {"an unknown JFIF revision", laterJfif, true},
        {"an unknown Adobe transform", adobe, true},
        {"cut to 40 % with an end marker appended", good.left(good.size() * 4 / 10) + "\xff\xd9", false},
        {"30000 × 30000 declared, scan data missing", giant, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir() + QStringLiteral("/quirk.jpg");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const auto thumb = TrovaraImageIO::thumbnail(path, 200);
        EXPECT_EQ(thumb.has_value(), c.decodes);
        if (c.bytes.size() < 1000)
            continue; // the giant is not decoded at full size
        EXPECT_EQ(TrovaraImageIO::decode(path).has_value(), c.decodes);
        EXPECT_EQ(TrovaraImageIO::StoredImage::open(path).has_value(), c.decodes);
        if (c.decodes)
            EXPECT_EQ(thumb->size(), QSize(200, 150));
    }
}

// A block of zeros in the middle of the entropy-coded data (a card sector lost and zero-filled) can
// decode without a single warning, as a band of wrong colour or flat grey. It must fail whatever way
// the photo was written, and the same photos whole must decode.
TEST(ImageIO, ZeroFilledBlocksInTheScanDataFailWhileEveryWayOfWritingDecodes)
{
    const QString png = test::writeImage(photoLike(), dir() + "/photo-like.png", "PNG");
    const QStringList codings[] = {
        {"--Q", "75"},
        {"--Q", "92"},
        {"--Q", "98", "--subsample-mode", "off"},
        {"--Q", "90", "--optimize-coding"},
        {"--Q", "85", "--interlace"},
        {"--Q", "95", "--interlace", "--subsample-mode", "off"},
        {"--Q", "85", "--restart-interval", "4"},
        {"--Q", "92", "--optimize-coding", "--restart-interval", "64"},
        {"--Q", "80", "--interlace", "--restart-interval", "16"},
    };
    for (const QStringList &coding : codings)
        expectZeroRunsFail(png, coding, {400, 4000}, {30, 50, 70});
}

// A few hundred bytes of zeros in finely coded grain leave every block in place but turn the colours
// after them: the zero bits decode to blocks no writer makes (every coefficient the same), which
// is what gives them away.
TEST(ImageIO, ShortZeroRunsInFinelyCodedGrainFail)
{
    const QString png = test::writeImage(grainy(480, 320), dir() + "/grainy.png", "PNG");
    const QStringList codings[] = {
        {"--Q", "90", "--subsample-mode", "on"},
        {"--Q", "98"},
        {"--Q", "95", "--optimize-coding"},
        {"--Q", "92", "--subsample-mode", "on", "--restart-interval", "40"},
    };
    for (const QStringList &coding : codings)
        expectZeroRunsFail(png, coding, {96, 160, 256}, {15, 50, 85});
}

TEST(ImageIO, JpegEncodingClampsQualityAndCarriesNoMetadata)
{
    QImage noisy(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width() * 3; ++x)
            noisy.scanLine(y)[x] = uchar((x * 31 + y * 17) ^ (x * y));

    const auto lowest = TrovaraImageIO::encodeJPEG(noisy, 0);
    const auto one = TrovaraImageIO::encodeJPEG(noisy, 1);
    const auto best = TrovaraImageIO::encodeJPEG(noisy, 150);
    const auto hundred = TrovaraImageIO::encodeJPEG(noisy, 100);
    ASSERT_TRUE(lowest && one && best && hundred);
    EXPECT_EQ(*lowest, *one);
    EXPECT_EQ(*best, *hundred);
    EXPECT_LT(lowest->size(), best->size() / 4);
    EXPECT_TRUE(lowest->startsWith("\xff\xd8"));

    const QString written = dir() + "/encoded.jpg";
    QFile out(written);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*best);
    out.close();
    EXPECT_FALSE(test::hasExif(written));
    const auto back = TrovaraImageIO::decode(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), noisy.size());

    // Straight alpha is flattened onto black; odd widths and other formats are handled.
    QImage half(33, 9, QImage::Format_RGBA8888);
    half.fill(QColor(200, 100, 50, 128));
    const auto flattened = TrovaraImageIO::encodeJPEG(half, 95);
    ASSERT_TRUE(flattened);
    const QImage decoded = QImage::fromData(*flattened);
    EXPECT_EQ(decoded.size(), QSize(33, 9));
    EXPECT_NEAR(decoded.pixelColor(16, 4).red(), 100, 4);
    EXPECT_NEAR(decoded.pixelColor(16, 4).green(), 50, 4);

    EXPECT_TRUE(TrovaraImageIO::encodeJPEG(noisy.convertToFormat(QImage::Format_ARGB32_Premultiplied), 80));
    EXPECT_FALSE(TrovaraImageIO::encodeJPEG(QImage(), 80));
}
