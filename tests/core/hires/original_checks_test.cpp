/*
 * Checks the steps that decide whether a local file may answer a hi-res request, apart from the
 * store that chains them. Names are folded into match keys, a folder is indexed by those keys, a
 * candidate is compared with the request's camera data, and the accepted file is turned into the
 * bytes to send. Most checks are tables of input and expected result, run against real photos in a
 * temporary folder. The Indonesian messages are compared word for word, so changing a text in the
 * program means changing it here.
 */
#include "hires_fixture.h"

#include "core/hires/hi_res_media_metadata.h"
#include "core/hires/hi_res_original_matching.h"


using namespace trovara;
using Status = HiResRequest::Status;

// The keys are how a requested name meets a file name that differs in case, accents or folder. The
// full name comes first and the name without its extension second, so a photo can still be found
// when only the extension differs.
TEST(HiResMatchKeys, FoldNamesIntoFullAndBaseKeys)
{
    // Only the last extension is cut: "photo.final.jpeg" gives "photo.final". A leading dot starts
    // no extension, so ".hidden" has one key, while the trailing dot of "IMG_1." does count and
    // gives two. Composed and combining accents both end as "cafe", and full-width letters as
    // plain ones. Outer spaces go but inner ones stay, so the base key of "  IMG 7 .jpg " keeps
    // its final space. A copy suffix such as "-1" is kept, as it may name another photo. Blank
    // names give no keys and so can match nothing.
    const struct
    {
        QString name;
        QStringList keys;
    } cases[] = {
        {QStringLiteral("IMG_0001.JPG"), {QStringLiteral("img_0001.jpg"), QStringLiteral("img_0001")}},
        {QStringLiteral("shoot/day1/IMG_0001.JPG"), {QStringLiteral("img_0001.jpg"), QStringLiteral("img_0001")}},
        {QStringLiteral("photo.final.jpeg"), {QStringLiteral("photo.final.jpeg"), QStringLiteral("photo.final")}},
        {QStringLiteral("README"), {QStringLiteral("readme")}},
        {QStringLiteral(".hidden"), {QStringLiteral(".hidden")}},
        {QStringLiteral("IMG_1."), {QStringLiteral("img_1."), QStringLiteral("img_1")}},
        {QStringLiteral("Caf\u00e9.JPG"), {QStringLiteral("cafe.jpg"), QStringLiteral("cafe")}},
        {QStringLiteral("Cafe\u0301.jpg"), {QStringLiteral("cafe.jpg"), QStringLiteral("cafe")}},
        {QStringLiteral("\uff29\uff2d\uff27\uff11.jpg"), {QStringLiteral("img1.jpg"), QStringLiteral("img1")}},
        {QStringLiteral("  IMG 7 .jpg "), {QStringLiteral("img 7 .jpg"), QStringLiteral("img 7 ")}},
        {QStringLiteral("IMG_0001-1.jpg"), {QStringLiteral("img_0001-1.jpg"), QStringLiteral("img_0001-1")}},
        {QStringLiteral("   "), {}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hiResFilenameMatchKeys(c.name), c.keys) << c.name.toStdString();
}

// The index maps each match key to one path. Five distinct names survive the scan here and give
// two keys each, ten in total; the HEIC and TIFF files and all hidden entries leave none.
TEST(HiResFolderIndex, IndexesVisibleJpegAndPngFilesFirstComeFirstServed)
{
    QTemporaryDir dir;
    // One byte is enough content, because the scan goes by file name and doesn't decode the
    // picture.
    const auto touch = [&dir](const QString &relative) {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).absolutePath());
        QFile file(dir.filePath(relative));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    };
    // "a/A.jpg" and "b/a.JPG" fold to the same keys, so only one of them can be indexed. The
    // leading space of " IMG_9.jpg" is trimmed from its key, but the trailing space of "IMG_10.jpg
    // " becomes part of the extension, which then is no longer "jpg", and the file is left out.
    for (const char *name : {"a/A.jpg", "b/a.JPG", "IMG_2.png", "IMG_3.heic", "IMG_4.tif", ".hidden/IMG_5.jpg", ".IMG_6.jpg",
                             "deep/er/IMG_7.jpeg", " IMG_9.jpg", "Caf\u00e9 1.JPG", "IMG_10.jpg "})
        touch(QString::fromUtf8(name));
    // A symbolic link with an accepted extension; no img_8 key is expected, so links are not
    // indexed.
    QFile::link(dir.filePath(QStringLiteral("IMG_2.png")), dir.filePath(QStringLiteral("IMG_8.jpg")));
    const QHash<QString, QString> index = scanHiResOriginalFolderIndex(dir.path());
    EXPECT_EQ(QSet<QString>(index.keyBegin(), index.keyEnd()),
              (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("a"), QStringLiteral("img_2.png"), QStringLiteral("img_2"),
                             QStringLiteral("img_7.jpeg"), QStringLiteral("img_7"), QStringLiteral("img_9.jpg"),
                             QStringLiteral("img_9"), QStringLiteral("cafe 1.jpg"), QStringLiteral("cafe 1")}));
    // Both spellings of A map to one file, whichever came first.
    EXPECT_EQ(index.value(QStringLiteral("a.jpg")), index.value(QStringLiteral("a")));
    // Values keep the real spelling, with folder, case, accent and spaces, because the file is
    // opened by this path; only the keys are folded.
    EXPECT_EQ(index.value(QStringLiteral("img_7")), dir.filePath(QStringLiteral("deep/er/IMG_7.jpeg")));
    EXPECT_EQ(index.value(QStringLiteral("cafe 1")), dir.filePath(QStringLiteral("Caf\u00e9 1.JPG")));
    EXPECT_EQ(index.value(QStringLiteral("img_9")), dir.filePath(QStringLiteral(" IMG_9.jpg")));

    // The flag is set before the scan starts, so a cancelled scan must return nothing, not a
    // partial index.
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(scanHiResOriginalFolderIndex(dir.path(), &cancelled).isEmpty());
}

// "Exactly" still allows for outer spaces, letter case and trailing NUL bytes; beyond that, all
// three fields must be equal. A nullopt result means the file matches, and any text is the reason
// shown to the user.
TEST(HiResMatchChecks, StrictExifComparesDateMakeAndModelExactly)
{
    QTemporaryDir dir;
    const auto photo = [&dir](const char *name, const test::TestExif &exif) {
        return QUrl::fromLocalFile(test::writePhoto(dir.filePath(QString::fromLatin1(name)), 64, 48, exif));
    };
    HiResRequest request = HiResRequest::make(QStringLiteral("c-1"));
    // The spaces around the date are deliberate: the first case matches only if the request's
    // value is trimmed.
    request.remoteCaptureDate = QStringLiteral(" 2023:05:01 10:11:12 ");
    request.remoteCameraMake = QStringLiteral("Canon");
    request.remoteCameraModel = QStringLiteral("Canon EOS R6");
    const QString held = QStringLiteral(" Pengiriman otomatis ditahan.");
    // Each failing row pins one reason and the order of the checks. A photo without EXIF counts as
    // unreadable, one with a missing field as incomplete. The "dashes.jpg" row has a wrong make as
    // well, yet the date is reported, so the date is compared first. The explicit length of 7
    // keeps the two NUL bytes in "nul.jpg", which a plain string literal would drop.
    const struct
    {
        QUrl file;
        std::optional<QString> reason;
    } cases[] = {
        {photo("same.jpg", {"2023:05:01 10:11:12", "CANON", "canon eos r6"}), std::nullopt},
        {photo("nul.jpg", {"2023:05:01 10:11:12", std::string("Canon\0\0", 7), "Canon EOS R6"}), std::nullopt},
        {photo("none.jpg", {}), QStringLiteral("EXIF Original tidak dapat dibaca.") + held},
        {photo("nomodel.jpg", {"2023:05:01 10:11:12", "Canon", std::nullopt}),
         QStringLiteral("EXIF Original tidak lengkap (DateTimeOriginal, Make, Model).") + held},
        {photo("dashes.jpg", {"2023-05-01 10:11:12", "Nikon", "Canon EOS R6"}),
         QStringLiteral("EXIF DateTimeOriginal tidak cocok dengan permintaan Lumora.") + held},
        {photo("nikon.jpg", {"2023:05:01 10:11:12", "NIKON CORPORATION", "Canon EOS R6"}),
         QStringLiteral("EXIF Camera Make tidak cocok dengan permintaan Lumora.") + held},
        {photo("r5.jpg", {"2023:05:01 10:11:12", "Canon", "Canon EOS R5"}),
         QStringLiteral("EXIF Camera Model tidak cocok dengan permintaan Lumora.") + held},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HiResMatchChecks::strictEXIFMatchFailure(request, c.file), c.reason) << c.file.fileName().toStdString();

    // Without Lumora's own metadata the file is not even opened.
    request.remoteCaptureDate.reset();
    // Make and model are still set, so one missing field on Lumora's side is enough to hold the
    // request back.
    EXPECT_EQ(HiResMatchChecks::strictEXIFMatchFailure(request, QUrl::fromLocalFile(QStringLiteral("/missing.jpg"))),
              QStringLiteral("Metadata EXIF dari permintaan Lumora tidak lengkap (DateTimeOriginal, Make, Model). Pengiriman "
                             "otomatis ditahan; pilih Original manual atau lengkapi metadata sumber."));
}

// The automatic check is looser than the strict one: it passes a photo without EXIF for a request
// without camera data, and asks for a reachable local file and a usable content ID.
TEST(HiResMatchChecks, AutomaticCheckAndRecoverableFailures)
{
    QTemporaryDir dir;
    const QUrl file = QUrl::fromLocalFile(test::writePhoto(dir.filePath(QStringLiteral("a.jpg")), 8, 8));
    HiResRequest request = HiResRequest::make(QStringLiteral("c-1"));
    EXPECT_FALSE(HiResMatchChecks::automaticMatchFailure(request, file));
    EXPECT_EQ(HiResMatchChecks::automaticMatchFailure(request, QUrl(QStringLiteral("https://cdn.example/a.jpg"))),
              QStringLiteral("File original tidak dapat diakses — pengiriman otomatis ditahan."));
    // An ID of spaces counts as missing, although the same file passed just above.
    request.contentID = QStringLiteral("  ");
    EXPECT_EQ(HiResMatchChecks::automaticMatchFailure(request, file),
              QStringLiteral("ID foto Lumora tidak tersedia — pengiriman otomatis ditahan."));

    // Recoverable needs both the failed status and one of the known "not found" texts. The first
    // row shows that case is ignored, and the last that the same text under retry does not count.
    const struct
    {
        Status status;
        QString message;
        bool recoverable;
    } cases[] = {
        {Status::failed, QStringLiteral("FILE ORIGINAL UNTUK PERMINTAAN HI-RES BELUM DITEMUKAN."), true},
        {Status::failed, QStringLiteral("Original belum ditemukan. Pilih folder original atau pilih file secara manual."), true},
        {Status::failed, QStringLiteral("Lumora HTTP 500: error"), false},
        {Status::retry, QStringLiteral("File original untuk permintaan Hi-Res belum ditemukan."), false},
    };
    for (const auto &c : cases) {
        request.status = c.status;
        request.message = c.message;
        EXPECT_EQ(HiResMatchChecks::isRecoverableOriginalMatchFailure(request), c.recoverable) << c.message.toStdString();
    }
}

// The second argument of read() is the colour table and the third the watermark. With neither, the
// file's own bytes are sent; with either, the picture has to be decoded and encoded again.
TEST(HiResPayload, OriginalsAreSentAsTheyAreUnlessEffectsApply)
{
    QTemporaryDir dir;
    // Orientation 6 means the picture is shown turned by a quarter, so the stored 120 x 80 pixels
    // are reported as 80 x 120 while the bytes stay untouched.
    const QString turned = test::writePhoto(dir.filePath(QStringLiteral("turned.JPG")), 120, 80, {std::nullopt, std::nullopt, std::nullopt, 6});
    const auto preserved = HiResMediaMetadata::read(turned, std::nullopt, std::nullopt);
    ASSERT_TRUE(preserved);
    QFile file(turned);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(preserved->data, file.readAll());
    EXPECT_EQ(std::pair(preserved->width, preserved->height), std::pair(qint64(80), qint64(120)));
    EXPECT_EQ(preserved->ext, QStringLiteral("jpg"));

    // A watermark turns the pixels upright and re-encodes without the camera's metadata.
    TrovaraWatermarkSettings watermark;
    watermark.text = QStringLiteral("Trovara");
    // The source is a PNG, yet the result is expected as "jpg" and image/jpeg: marked pictures are
    // encoded as JPEG whatever they came from. This photo has no orientation tag, so its size
    // stays 120 x 80.
    const auto marked = HiResMediaMetadata::read(test::writePhoto(dir.filePath(QStringLiteral("cam.png")), 120, 80, test::kCanonExif),
                                                 std::nullopt, watermark);
    ASSERT_TRUE(marked);
    EXPECT_EQ(std::pair(marked->width, marked->height), std::pair(qint64(120), qint64(80)));
    EXPECT_EQ(std::pair(marked->ext, marked->contentType), std::pair(QStringLiteral("jpg"), QStringLiteral("image/jpeg")));
    // The EXIF reader takes a path, so the payload is written out before it can be inspected.
    QFile out(dir.filePath(QStringLiteral("out.jpg")));
    out.open(QIODevice::WriteOnly);
    out.write(marked->data);
    out.close();
    EXPECT_FALSE(readHiResOriginalExif(out.fileName()).dateTimeOriginal);

    const auto png = HiResMediaMetadata::read(test::writePhoto(dir.filePath(QStringLiteral("p.png")), 10, 10), std::nullopt, std::nullopt);
    EXPECT_EQ(std::pair(png->ext, png->contentType), std::pair(QStringLiteral("png"), QStringLiteral("image/png")));
    // The extension is only put in lower case, not unified: "turned.JPG" gave "jpg" above, while
    // "j.jpeg" stays "jpeg".
    const auto jpeg = HiResMediaMetadata::read(test::writePhoto(dir.filePath(QStringLiteral("j.jpeg")), 10, 10), std::nullopt, std::nullopt);
    EXPECT_EQ(jpeg->ext, QStringLiteral("jpeg"));
}

TEST(HiResPayload, UnsupportedUnreadableChangedAndBadLutOriginalsFail)
{
    QTemporaryDir dir;
    // Holds the path of a normal JPEG. Its copy named a.HEIC has the same readable content, so the
    // refusal below rests on the extension alone.
    const QString heic = test::writePhoto(dir.filePath(QStringLiteral("a.jpg")), 10, 10);
    QFile::copy(heic, dir.filePath(QStringLiteral("a.HEIC")));
    // The opposite case: an accepted extension on content that cannot be decoded.
    QFile text(dir.filePath(QStringLiteral("notes.jpg")));
    text.open(QIODevice::WriteOnly);
    text.write("not an image");
    text.close();
    // A success is reported as `other`, which no check below expects, so an unexpected success
    // fails the comparison and r.error() is not called on it.
    const auto kind = [](const Result<HiResPayload, HiResUploadError> &r) { return r ? HiResUploadError::Kind::other : r.error().kind; };
    using K = HiResUploadError::Kind;
    EXPECT_EQ(kind(HiResMediaMetadata::read(dir.filePath(QStringLiteral("a.HEIC")), std::nullopt, std::nullopt)), K::unsupportedFile);
    EXPECT_EQ(kind(HiResMediaMetadata::read(text.fileName(), std::nullopt, std::nullopt)), K::unreadableImage);
    EXPECT_EQ(kind(HiResMediaMetadata::read(dir.filePath(QStringLiteral("gone.jpg")), std::nullopt, std::nullopt)), K::unreadableImage);
    EXPECT_EQ(kind(HiResMediaMetadata::read(heic, QByteArray("not a cube"), std::nullopt)), K::lutProcessingFailed);

    // A file replaced since it passed its checks is not sent.
    const auto stamp = HiResFileStamp::of(heic);
    test::writePhoto(heic, 40, 40);
    EXPECT_EQ(kind(HiResMediaMetadata::read(heic, std::nullopt, std::nullopt, stamp)), K::unreadableImage);
    // The new file passes with its own stamp, which shows that the failure above came from the
    // outdated stamp and not from the picture.
    EXPECT_TRUE(HiResMediaMetadata::read(heic, std::nullopt, std::nullopt, HiResFileStamp::of(heic)));
}
