/*
 * Checks the parts of a Drive upload that need no network: which files a folder offers, the texts
 * that identify a file, the framing and sizes used on the wire, and the temporary copies made
 * before sending. The tests share no state; each works on literal values or in its own
 * QTemporaryDir, filled by write() with plain bytes or with a JPEG from turnedJPEG(). Most
 * expected values are spelled out in full, so a changed separator, key order or rounding fails
 * here.
 */
#include "test_util.h"

#include "core/drive/google_drive_files.h"
#include "core/drive/google_drive_prepared_copies.h"
#include "core/drive/google_drive_upload_wire.h"
#include "core/imaging/trovara_image_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace trovara::test {

namespace {

// Creates the parent folders first, so names such as sub/IMG_1.CR3 work. WriteOnly truncates, and
// leaving the scope closes the file, so the next statement can read the bytes; empty `bytes` give
// a file of length zero.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A JPEG of noise whose EXIF says the camera was turned (orientation 6: rotate 90° clockwise to show).
QByteArray turnedJPEG(int width, int height, int quality)
{
    QImage image(width, height, QImage::Format_RGB888);
    // The fixed seed gives the same noise on each run. Noise hardly compresses, which is how a
    // 1400 x 1000 image gets past 3 MiB.
    QRandomGenerator generator(42);
    for (int y = 0; y < height; ++y) {
        // Rows are reached through scanLine() because QImage pads them to four bytes; RGB888 takes
        // three bytes a pixel, hence width * 3.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(generator.bounded(256));
    }
    const QByteArray jpeg = *TrovaraImageIO::encodeJPEG(image, quality);
    // The APP1 length 0x22 is 34: 2 for the length field, 6 for the Exif mark, 8 for the TIFF
    // header, 2 for the entry count, 12 for the one entry and 4 for the end of the list. Another
    // entry would raise it by 12. The explicit 6 keeps the two NULs that a C string would lose.
    const QByteArray exif = QByteArray::fromHex("FFE10022") + QByteArray("Exif\0\0", 6)
                            + QByteArray::fromHex("4D4D002A00000008" "0001" "011200030000000100060000" "00000000");
    // The segment has to follow the two-byte start-of-image marker.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

} // namespace

TEST(DriveFiles, MediaFilesAreSupportedVisibleFilesInNumericPathOrder)
{
    QTemporaryDir dir;
    for (const char *name : {"IMG_10.JPG", "IMG_2.jpg", ".hidden.jpg", "notes.txt", "sub/IMG_1.CR3", ".cache/IMG_3.jpg"})
        write(dir.filePath(QLatin1String(name)), "x");
    write(dir.filePath(QStringLiteral("zero.jpg")), {});
    QStringList names;
    for (const QUrl &url : GoogleDriveFiles::mediaFiles(dir.path()))
        names.append(QDir(dir.path()).relativeFilePath(url.toLocalFile()));
    // Seven files go in and three come out: the hidden file, the file in a hidden folder, the text
    // file and the empty JPEG are dropped. 2 sorts before 10 by value, where comparing characters
    // would put IMG_10 first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_10.JPG"), QStringLiteral("sub/IMG_1.CR3")}));
    EXPECT_TRUE(GoogleDriveFiles::mediaFiles(dir.filePath(QStringLiteral("missing"))).isEmpty());

    // A name that is not valid UTF-8 is listed too, through a path that opens it.
    const QByteArray raw = QFile::encodeName(dir.filePath(QStringLiteral("sub"))) + "/bad\xff\xfe.jpg";
    // The POSIX call takes the raw bytes; a QString path would already have replaced the invalid
    // ones and created another name.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The leading :: is needed, since the helper write() above hides the system call inside this
    // namespace.
    ASSERT_EQ(::write(fd, "photo", 5), 5);
    ::close(fd);
    const QList<QUrl> listed = GoogleDriveFiles::mediaFiles(dir.path());
    ASSERT_EQ(listed.size(), 4);
    // The URL shows one U+FFFD for each undecodable byte, so the name is fit for display, while
    // toLocalFile() must still lead to the real file.
    const auto bad = std::find_if(listed.cbegin(), listed.cend(),
                                  [](const QUrl &url) { return url.fileName() == QStringLiteral("bad\uFFFD\uFFFD.jpg"); });
    ASSERT_NE(bad, listed.cend());
    QFile file(bad->toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("photo"));
}

TEST(DriveFiles, SignaturesAndFingerprintsAreTheExactTexts)
{
    // Size, a bar, then the modification time in seconds: a whole number keeps its ".0" and a
    // fraction shows no more digits than it needs.
    EXPECT_EQ(GoogleDriveFiles::signatureText(5'242'880, 1'772'438'400.0), QStringLiteral("5242880|1772438400.0"));
    EXPECT_EQ(GoogleDriveFiles::signatureText(5'242'880, 1'772'438'400.5), QStringLiteral("5242880|1772438400.5"));
    EXPECT_EQ(GoogleDriveFiles::signatureText(1, 1'772'438'400.123), QStringLiteral("1|1772438400.123"));
    // Reads back the number before the bar; with nothing there the size is 0.
    EXPECT_EQ(GoogleDriveFiles::expectedSize(QStringLiteral("5242880|1.0")), 5'242'880);
    EXPECT_EQ(GoogleDriveFiles::expectedSize(QStringLiteral("|1.0")), 0);

    const QString signature = QStringLiteral("10|1.5");
    // The third argument leads the hashed text, so leaving it empty still leaves its bar at the
    // front.
    EXPECT_EQ(GoogleDriveFiles::fingerprint(QStringLiteral("/a/b.jpg"), signature, QString()),
              QString::fromLatin1(QCryptographicHash::hash("|/a/b.jpg|10|1.5", QCryptographicHash::Sha256).toHex()));
    EXPECT_NE(GoogleDriveFiles::fingerprint(QStringLiteral("/a/b.jpg"), signature, QStringLiteral("f1")),
              GoogleDriveFiles::fingerprint(QStringLiteral("/a/b.jpg"), signature, QStringLiteral("f2")));
}

TEST(DriveFiles, MediaTypesFollowTheVideoTableThenTheRegistry)
{
    // Extensions match in either case, and an unknown or absent one falls back to
    // application/octet-stream.
    const QList<std::pair<const char *, const char *>> cases = {
        {"CLIP.MP4", "video/mp4"},     {"a.m2ts", "video/mp2t"},          {"a.mxf", "application/mxf"},
        {"a.vob", "video/dvd"},        {"a.jpg", "image/jpeg"},           {"a.PNG", "image/png"},
        {"a.zzqx", "application/octet-stream"}, {"noextension", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(GoogleDriveFiles::uploadMIMEType(QLatin1String(name)), QLatin1String(type)) << name;
}

TEST(DriveFiles, ChecksumsCoverTheWholeFile)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.jpg"));
    write(empty, {});
    const auto sums = GoogleDriveFiles::contentChecksums(empty);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->md5, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(sums->sha256, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sums->tokens(), (QSet<QString>{QStringLiteral("md5:") + sums->md5, QStringLiteral("sha256:") + sums->sha256}));
    EXPECT_FALSE(GoogleDriveFiles::contentChecksums(dir.filePath(QStringLiteral("missing.jpg"))));
}

TEST(DriveUploadWire, ReadsRangesSizesChunksAndPauses)
{
    // Each row is header, file size and expected offset. The last byte in a range is inclusive, so
    // 0-524287 confirms 524288 bytes, and 0-99 of a 100-byte file means it is complete.
    const QList<std::tuple<const char *, qint64, qint64>> ranges = {
        {"bytes=0-524287", 1'000'000, 524'288},
        {"", 100, 0},
        {"garbage", 100, 0},
        {"bytes=0-", 100, 0},
        {"0-9", 100, 10},
        {"bytes=0-99", 100, 100},
        // A last byte past the file, blanks, signs or a number beyond 64 bits confirm nothing.
        {"bytes=0-99", 50, 0},
        {"bytes=0- 5", 100, 0},
        {"bytes=0-+5", 100, 0},
        {"bytes=0--5", 100, 0},
        {"bytes=0-9223372036854775807", std::numeric_limits<qint64>::max(), 0},
        {"bytes=0-99999999999999999999", 100, 0},
        {"bytes=9-5", 100, 0},
    };
    for (const auto &[header, size, offset] : ranges)
        EXPECT_EQ(GoogleDriveUploadWire::acknowledgedOffset(header, size), offset) << header;

    constexpr qint64 MiB = 1024 * 1024;
    // Memory such that 2 % of it is the budget named.
    const auto memoryFor = [](qint64 budget) { return qint64(std::ceil(double(budget) / 0.02)); };
    // Chunks are rounded down to a multiple of 256 KiB: 14,316,557 holds 54 of them, or
    // 14,155,776. A budget of 8,000,000 is under 8 MiB, yet 8 MiB is still the smallest chunk.
    EXPECT_EQ(GoogleDriveUploadWire::chunkSize(0, memoryFor(14'316'557), 1), 14'155'776);
    EXPECT_EQ(GoogleDriveUploadWire::chunkSize(0, memoryFor(8'000'000), 1), 8 * MiB);
    // With 64 GiB the memory budget no longer limits, and the first argument decides: 9, 3 and 1
    // MiB give chunks of 32, 16 and 8 MiB.
    EXPECT_EQ(GoogleDriveUploadWire::chunkSize(9.0 * MiB, 64LL * 1024 * MiB, 2), 32 * MiB);
    EXPECT_EQ(GoogleDriveUploadWire::chunkSize(3.0 * MiB, 64LL * 1024 * MiB, 2), 16 * MiB);
    EXPECT_EQ(GoogleDriveUploadWire::chunkSize(1.0 * MiB, 64LL * 1024 * MiB, 2), 8 * MiB);

    using std::chrono::milliseconds;
    // Indexed by attempt: 0 and 1 both wait 250 ms, then the pause doubles up to a ceiling of 4000
    // ms.
    const QList<milliseconds> pauses = {milliseconds(250), milliseconds(250), milliseconds(500), milliseconds(1000),
                                        milliseconds(2000), milliseconds(4000), milliseconds(4000)};
    for (int attempt = 0; attempt < pauses.size(); ++attempt)
        EXPECT_EQ(GoogleDriveUploadWire::retryDelay(attempt), pauses.at(attempt)) << attempt;
}

TEST(DriveUploadWire, MultipartBodyIsTheMetadataThenTheFileBetweenBoundaries)
{
    const QByteArray boundary = "TrovaraBoundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const QByteArray metadata = GoogleDriveUploadWire::uploadMetadata(QStringLiteral("Lari ö.jpg"), QStringLiteral("fld"),
                                                                      QStringLiteral("abc"));
    EXPECT_EQ(metadata, QByteArray(R"({"appProperties":{"trovaraFingerprint":"abc"},"name":"Lari ö.jpg","parents":["fld"]})"));
    const auto framing = GoogleDriveUploadWire::multipartFraming(boundary, metadata, QStringLiteral("application/octet-stream"));
    // The sample holds a NUL and ends in CRLF to show that file bytes pass unchanged; the CRLF
    // opening the tail belongs to the boundary and comes on top.
    EXPECT_EQ(framing.head + QByteArray("\x00\x01\r\n", 4) + framing.tail, QByteArray("--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n--"
                        + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + QByteArray("\x00\x01\r\n", 4)
                        + "\r\n--" + boundary + "--\r\n"));
    EXPECT_NE(GoogleDriveUploadWire::newBoundary(), GoogleDriveUploadWire::newBoundary());
}

TEST(DrivePreparedCopies, CompressionKeepsTheOrientationWhileGradingAndWatermarkTurnThePixels)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    write(big, turnedJPEG(1400, 1000, 100));
    ASSERT_GT(QFileInfo(big).size(), 3'145'728);

    // Two layers: the outer one tells success from error, the inner one is empty when no copy was
    // needed.
    const auto compressed = GoogleDrivePreparedCopies::makeCompressedTemporaryCopy(big, 3.0);
    ASSERT_TRUE(compressed && *compressed) << compressed.error().description().toStdString();
    EXPECT_EQ(QFileInfo((*compressed)->path).fileName(), QStringLiteral("IMG_0001.jpg"));
    EXPECT_TRUE(QFileInfo((*compressed)->directory).fileName().startsWith(GoogleDrivePreparedCopies::compressionFolderPrefix));
    EXPECT_LT(QFileInfo((*compressed)->path).size(), QFileInfo(big).size());
    const auto squeezed = TrovaraImageIO::properties((*compressed)->path);
    // Pixels stay as stored, 1400 x 1000, so the tag must survive or the photo would show on its
    // side.
    EXPECT_EQ(squeezed->orientation, 6);
    EXPECT_EQ(std::pair(squeezed->width, squeezed->height), std::pair(1400, 1000));

    TrovaraWatermarkSettings watermark;
    watermark.text = QStringLiteral("Trovara");
    const auto marked = GoogleDrivePreparedCopies::makeWatermarkedTemporaryCopy(big, watermark);
    ASSERT_TRUE(marked) << marked.error().description().toStdString();
    EXPECT_EQ(QFileInfo(marked->path).fileName(), QStringLiteral("IMG_0001.JPG"));
    const auto upright = TrovaraImageIO::properties(marked->path);
    // Here the pixels themselves are turned to 1000 x 1400, so the tag has to go back to 1; a
    // remaining 6 would turn the photo twice.
    EXPECT_EQ(upright->orientation, 1);
    EXPECT_EQ(std::pair(upright->width, upright->height), std::pair(1000, 1400));

    TrovaraCustomLUTSettings develop;
    develop.exposure = 0.5;
    const auto graded = GoogleDrivePreparedCopies::makeLUTTemporaryCopy(big, QByteArray("not a cube"), develop);
    ASSERT_TRUE(graded && *graded) << "develop settings win; the cube is not read";
    EXPECT_EQ(TrovaraImageIO::properties((*graded)->path)->orientation, 1);

    // Each copy sits in a folder of its own that outlives the call, and removing it is the
    // caller's job.
    for (const QString &folder : {(*compressed)->directory, marked->directory, (*graded)->directory})
        QDir(folder).removeRecursively();

    const QString small = dir.filePath(QStringLiteral("small.jpg"));
    write(small, turnedJPEG(200, 100, 90));
    // An empty inner value means "use the original" and is no error; the same goes for the video
    // below, whose file is never created.
    EXPECT_FALSE(*GoogleDrivePreparedCopies::makeCompressedTemporaryCopy(small, 3.0)) << "small enough already";
    EXPECT_FALSE(*GoogleDrivePreparedCopies::makeLUTTemporaryCopy(dir.filePath(QStringLiteral("clip.mp4")), QByteArray(), develop));
    // Blank text is an error, not a skipped step, so that no photo goes out unmarked.
    watermark.text = QStringLiteral("   ");
    const auto blank = GoogleDrivePreparedCopies::makeWatermarkedTemporaryCopy(small, watermark);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().description(), QStringLiteral("Watermark teks kosong. Isi teks watermark terlebih dahulu agar foto "
                                                          "tidak diunggah tanpa watermark."));
}

} // namespace trovara::test
