/*
 * Runs whole photo uploads against an in-process fake of the Lumora service and checks what the
 * client sends, reports and returns. The fixture writes a JPEG with EXIF data to a temporary
 * directory, builds the upload arguments, and records progress steps and the last error text. A
 * successful upload prepares the JPEG, asks for the fee, profile and upload link, puts the bytes
 * into storage, then registers the creation. The fake's replies can be replaced mid-test, and its
 * recorded requests accumulate within one test, so counts and first/last lookups depend on the
 * order of uploads. The last test skips the network and checks JPEG preparation on its own.
 */
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/imaging/cube_lut.h"
#include "core/imaging/trovara_develop_engine.h"
#include "core/imaging/trovara_image_io.h"
#include "core/lumora/lumora_upload_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using Kind = LumoraUploadError::Kind;

namespace {

// Exact request paths, used to look up recorded requests or to replace the fake's replies. Storage
// is missing here because its path contains a generated key and has to be matched by prefix.
const QString kFee = QStringLiteral("/payment/v2/transactions/fee");
const QString kLink = QStringLiteral("/gs/v3/creations/link");
const QString kCreations = QStringLiteral("/gs/v4/creations");

// The diagonal colour change gives scaling, grading and watermarking real pixel differences to act
// on. A flat fill could let two different processing orders encode to the same bytes.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, QColor(200, 40, 30));
    fill.setColorAt(1, QColor(20, 90, 220));
    painter.fillRect(image.rect(), fill);
    painter.fillRect(0, 0, width / 4, height / 4, Qt::white); // marks the top-left corner
    return image;
}

// An EXIF block with an orientation and an original date, placed right after the JPEG's SOI.
QByteArray withExif(const QByteArray &jpeg, quint16 orientation, const QByteArray &dateTimeOriginal)
{
    // The explicit length keeps the trailing NUL, which a plain C string conversion would drop.
    // "II" declares little-endian data, so both helpers below write the low byte first.
    QByteArray tiff("II*\0", 4);
    const auto u16 = [&tiff](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&u16](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    // IFD0 starts right after this 8-byte header. Offsets count from the start of the TIFF data,
    // not of the JPEG: 8 + 2 for the count + 2 * 12 for the entries + 4 for the next-IFD link =
    // 38, where the EXIF IFD begins.
    u32(8);
    u16(2);                                     // IFD0 at 8: two entries
    // Type 3 is a 16-bit value stored inside the 4-byte value field, so a zero u16 has to pad it.
    // Without the padding each later offset would be two bytes off.
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u16(0x8769), u16(4), u32(1), u32(38);       // EXIF IFD pointer
    u32(0);
    u16(1);                                     // EXIF IFD at 38: one entry
    // Type 2 is ASCII with a count of 20, the 19 date characters plus a NUL. It doesn't fit in the
    // entry, so the entry holds an offset: 38 + 2 + 12 + 4 = 56.
    u16(0x9003), u16(2), u32(20), u32(56);      // DateTimeOriginal at 56
    u32(0);
    // Padding and truncating to 19 characters keeps the declared count of 20 true whatever date
    // text is passed in.
    tiff.append(dateTimeOriginal.leftJustified(19, ' ', true)).append('\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The JPEG segment length includes its own two bytes but not the marker. Here the TIFF data is
    // 76 bytes, the payload 82 and the length 84. It is written high byte first, unlike the TIFF
    // fields inside.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // The first two bytes are the SOI marker, which has to stay in front. The rest of the original
    // JPEG follows the new segment unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// One progress callback as received: the overall fraction from 0 to 1 and the text shown with it.
struct Step
{
    double value;
    QString text;
};

// GoogleTest builds a new fixture for each test, so the fake's request log, the fee cache inside a
// service and the temporary files don't carry over from one test to the next.
class UploadFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumora.start());
        // The Canopy id comes back in the registration body as both tag_id and tag_ids, and the
        // location text is sent on as the same string, not as a nested object.
        tree.id = QStringLiteral("tree-7");
        tree.name = QStringLiteral("Jakarta Marathon");
        tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan","latitude":-6.2})");
        // The upper-case .JPEG extension is deliberate input: the upload has to rename it to
        // IMG_0001.jpg. Orientation 1 means no rotation, so the 1200 x 800 size stays as it is
        // until scaling.
        photo = write(QStringLiteral("IMG_0001.JPEG"),
                      withExif(*TrovaraImageIO::encodeJPEG(gradient(1200, 800), 90), 1, "2024:05:01 07:30:00"));
    }

    QUrl write(const QString &name, const QByteArray &bytes)
    {
        // The QFile closes when this function returns, which flushes the bytes before a caller can
        // use the URL. Writing to a name that already exists replaces its content.
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Each call makes a new service with an empty fee cache. A test that wants the cached fee has
    // to keep one service and reuse it.
    LumoraUploadService service()
    {
        return LumoraUploadService(lumora.api().url(), QStringLiteral("https://www.lumora.example"));
    }

    // Default arguments for a valid upload, which tests copy and then change in one or two fields.
    // The limit of 900 scales the 1200 x 800 photo by 0.75 to 900 x 600, and the base price of
    // 10000 is registered as 12000 with the fake's fee.
    LumoraUploadArguments arguments(const QUrl &file) const
    {
        LumoraUploadArguments a;
        a.fileURL = file;
        a.tree = tree;
        a.basePrice = 10000;
        a.description = QStringLiteral("Foto lari pagi");
        a.accessToken = lumora.accessToken;
        a.maxDimension = 900;
        return a;
    }

    LumoraUploadService::Outcome<LumoraUploadResult> upload(const LumoraUploadService &client,
                                                            LumoraUploadArguments a)
    {
        // Clearing first means that steps describes the latest upload alone, which the step counts
        // in the failure test rely on.
        steps.clear();
        auto result = run(client.upload(std::move(a), [this](double value, QString text) {
            // Progress has to arrive on the application's main thread, even though the work may
            // run elsewhere. The lambda also appends to steps without a lock, which depends on
            // this.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            steps.append({value, text});
        }));
        // The text is kept because ASSERT_TRUE(upload(...).ok()) discards the outcome before its
        // failure message is written. A later success doesn't clear it.
        if (!result.ok())
            lastError = result.error().errorDescription();
        return result;
    }

    // Transfer progress can report a varying number of times, so this collapses it to one entry
    // and leaves a list that can be compared exactly.
    QList<Step> stagesOnly() const
    {
        QList<Step> out;
        for (const Step &s : steps) {
            const bool transfer = s.text == QLatin1String("Mengunggah foto");
            // Transfer steps below 0.85 are dropped, as are repeats at 0.85 that directly follow a
            // kept one. Steps at 0.20, 0.50, 0.85 and 0.85 leave a single 0.85. The exact double
            // comparison needs the service to report that very literal as its final transfer
            // value, and out.last() needs an earlier stage in the list.
            if (transfer && (s.value != 0.85 || out.last().text == s.text))
                continue;
            out.append(s);
        }
        return out;
    }

    ManualClock clock;
    FakeLumora lumora;
    QTemporaryDir dir;
    Canopy tree;
    QUrl photo;
    QList<Step> steps;
    QString lastError;
};

} // namespace

// The full successful path, followed by the fee cache. The exact comparisons cover the whole
// request bodies, so a field added to the registration fails here until it is listed.
TEST_F(UploadFlowTest, PhotoBecomesACreationWithStagedProgress)
{
    const LumoraUploadService client = service();
    const auto result = upload(client, arguments(photo));
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();

    const QList<Step> expected{
        {0.05, QStringLiteral("Menyiapkan foto")},
        {0.10, QStringLiteral("Menghitung harga Lumora")},
        {0.15, QStringLiteral("Meminta upload URL Lumora")},
        {0.20, QStringLiteral("Mengunggah ke storage Lumora")},
        {0.85, QStringLiteral("Mengunggah foto")},
        {0.88, QStringLiteral("Mendaftarkan foto ke event")},
        {1.0, QStringLiteral("Selesai")},
    };
    // The sizes are asserted before the loop because it indexes stages with the bounds of
    // expected.
    const QList<Step> stages = stagesOnly();
    ASSERT_EQ(stages.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(stages[i].value, expected[i].value) << i;
        EXPECT_EQ(stages[i].text, expected[i].text) << i;
    }
    // The intermediate transfer values that stagesOnly removed are checked here: they have to stay
    // between the storage stage at 0.2 and the end of the transfer at 0.85.
    for (const Step &s : steps) {
        if (s.text == QLatin1String("Mengunggah foto"))
            EXPECT_TRUE(s.value >= 0.2 && s.value <= 0.85) << s.value;
    }

    // Calls in order: fee, the profile for the currency, link, storage, registration.
    QStringList calls;
    // Sections 0 to 2 keep the first two path parts, since a leading slash makes section 0 empty:
    // /gs/v3/creations/link becomes /gs/v3. This also cuts off the generated storage key.
    for (const auto &r : lumora.api().requests())
        calls.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path.section(QLatin1Char('/'), 0, 2));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("GET /payment/v2"), QStringLiteral("GET /member/v1"),
                                  QStringLiteral("POST /gs/v3"), QStringLiteral("PUT /storage/creations"),
                                  QStringLiteral("POST /gs/v4")}));

    // The link is requested with the size and signature of the prepared JPEG, not of the source
    // file, so scaling and encoding have to be finished before this call.
    const auto link = lumora.api().requests("POST", kLink).first().json();
    const QJsonObject content = link.value(QStringLiteral("contents")).toArray().at(0).toObject();
    EXPECT_EQ(content.value(QStringLiteral("width")).toInt(), 900);
    EXPECT_EQ(content.value(QStringLiteral("height")).toInt(), 600);

    // The fake storage measures what it received. Matching its MD5 with the signature sent earlier
    // shows that the announced bytes and the stored bytes are the same.
    const auto stored = lumora.uploads().objects();
    ASSERT_EQ(stored.size(), 1);
    const auto object = stored.begin().value();
    EXPECT_EQ(object.contentType, "image/jpeg");
    EXPECT_EQ(object.width, 900);
    EXPECT_EQ(object.md5, content.value(QStringLiteral("signature")).toString());

    // The EXIF date has no time zone and is read as local time. Building the expected value in the
    // system zone lets the test pass on machines in different zones.
    const QDateTime taken(QDate(2024, 5, 1), QTime(7, 30), QTimeZone::systemTimeZone());
    // take() removes contents from the body, so the fixed fields can be compared as one object
    // here and the content entry separately below, once the storage key is known.
    QJsonObject body = lumora.api().requests("POST", kCreations).first().json();
    const QJsonObject sentContent = body.take(QStringLiteral("contents")).toArray().at(0).toObject();
    EXPECT_EQ(body, (QJsonObject{
                        {QStringLiteral("currency_id"), QStringLiteral("IDR")},
                        {QStringLiteral("description"), QStringLiteral("Foto lari pagi")},
                        {QStringLiteral("is_bibs"), QJsonArray{QJsonObject{{QStringLiteral("tag_id"), QStringLiteral("tree-7")},
                                                                           {QStringLiteral("is_bib"), false}}}},
                        {QStringLiteral("nickname"), QJsonArray{}},
                        {QStringLiteral("price"), 12000},
                        {QStringLiteral("resend"), true},
                        {QStringLiteral("tag_ids"), QJsonArray{QStringLiteral("tree-7")}},
                        {QStringLiteral("location"), *tree.locationJSON},
                        {QStringLiteral("original_at"), taken.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("unix_original_at"), taken.toSecsSinceEpoch()},
                    }));
    const QString key = stored.begin().key();
    EXPECT_EQ(sentContent, (QJsonObject{
                               {QStringLiteral("title"), QStringLiteral("IMG_0001.jpg")},
                               {QStringLiteral("content"), lumora.uploads().presignedURL(lumora.api().url().toString(), key)},
                               {QStringLiteral("extension"), QStringLiteral("jpg")},
                               {QStringLiteral("height"), 600},
                               {QStringLiteral("width"), 900},
                               {QStringLiteral("size"), object.size},
                               {QStringLiteral("signature"), object.md5},
                               {QStringLiteral("upload_key"), key},
                           }));

    EXPECT_EQ(result->photoID, QStringLiteral("ph-1"));
    EXPECT_EQ(result->creationID, QStringLiteral("cr-1"));
    EXPECT_EQ(result->fileID, QStringLiteral("fi-1"));
    EXPECT_EQ(result->remoteURL, QStringLiteral("https://cdn.lumora.example/originals/ph-1.jpg"));
    EXPECT_EQ(result->thumbnailURL, QStringLiteral("https://cdn.lumora.example/thumbs/ph-1.jpg"));
    EXPECT_EQ(result->videoURL, std::nullopt);
    EXPECT_EQ(result->uploadedBytes, object.size);
    EXPECT_EQ(result->storageTransferDuration, 0.001);

    // The fee is asked once per price, Canopy and currency within one service.
    ASSERT_TRUE(upload(client, arguments(photo)).ok()) << lastError.toStdString();
    EXPECT_EQ(lumora.api().count("GET", kFee), 1);
    // The same service with a different price has to ask again, giving two fee requests. The new
    // service after it starts with an empty cache and makes the third, although its price was seen
    // before.
    LumoraUploadArguments other = arguments(photo);
    other.basePrice = 20000;
    ASSERT_TRUE(upload(client, other).ok());
    EXPECT_EQ(lumora.api().count("GET", kFee), 2);
    ASSERT_TRUE(upload(service(), arguments(photo)).ok());
    EXPECT_EQ(lumora.api().count("GET", kFee), 3);
}

// Checks which date is registered: a readable event start comes first, then the date given in the
// arguments, then the photo's EXIF date.
TEST_F(UploadFlowTest, RegistrationDateChoice)
{
    const QDateTime given(QDate(2024, 5, 1), QTime(10, 20, 30, 250), QTimeZone::utc());
    struct Case
    {
        std::optional<QString> eventStart;
        std::optional<QDateTime> originalDate;
        QString originalAt;
        qint64 unix;
    };
    const QDateTime taken(QDate(2024, 5, 1), QTime(7, 30), QTimeZone::systemTimeZone());
    // The second row shows the precision of each field: original_at keeps the 250 milliseconds,
    // while the Unix value is whole seconds, 1714521600 + 37230 = 1714558830. The third has an
    // event start that is not a date, which is passed over rather than failing the upload.
    const Case cases[] = {
        {QStringLiteral("2024-05-01T00:00:00Z"), given, QStringLiteral("2024-05-01T00:00:00.000Z"), 1714521600},
        {std::nullopt, given, QStringLiteral("2024-05-01T10:20:30.250Z"), 1714558830},
        {QStringLiteral("segera"), std::nullopt, taken.toUTC().toString(Qt::ISODateWithMs), taken.toSecsSinceEpoch()},
    };
    for (const Case &c : cases) {
        LumoraUploadArguments a = arguments(photo);
        a.tree.eventStartDate = c.eventStart;
        a.originalDate = c.originalDate;
        a.currencyID = QStringLiteral("IDR");
        ASSERT_TRUE(upload(service(), a).ok());
        // Requests pile up across the cases, so the last one belongs to the upload just made.
        const QJsonObject body = lumora.api().requests("POST", kCreations).last().json();
        EXPECT_EQ(body.value(QStringLiteral("original_at")).toString(), c.originalAt);
        EXPECT_EQ(body.value(QStringLiteral("unix_original_at")).toInteger(), c.unix);
    }
}

// Covers failures in the order the flow meets them: local input first, then registration, then
// storage.
TEST_F(UploadFlowTest, FailuresCarryTheirTextsAndStopTheFlow)
{
    const QUrl notAnImage = write(QStringLiteral("notes.jpg"), "bukan foto");
    struct Case
    {
        QUrl file;
        std::optional<QString> location;
        QString description;
        int stepsReported;
    };
    // Unreadable files fail before the first progress step, and a bad location fails after one
    // step. A location is refused when it is absent, not JSON, an object with a blank name, or an
    // array instead of an object.
    const Case cases[] = {
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.jpg"))), tree.locationJSON,
         QStringLiteral("File foto tidak valid."), 0},
        {notAnImage, tree.locationJSON, QStringLiteral("Foto tidak dapat dibaca atau dikonversi ke JPEG."), 0},
        {photo, std::nullopt, QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid."), 1},
        {photo, QStringLiteral("GBK"), QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid."), 1},
        {photo, QStringLiteral(R"({"name":"  "})"), QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid."), 1},
        {photo, QStringLiteral(R"(["GBK"])"), QStringLiteral("Canopy yang dipilih tidak memiliki lokasi yang valid."), 1},
    };
    for (const Case &c : cases) {
        LumoraUploadArguments a = arguments(c.file);
        a.tree.locationJSON = c.location;
        const auto result = upload(service(), a);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), c.description);
        EXPECT_EQ(steps.size(), c.stepsReported) << c.description.toStdString();
    }
    // None of these cases may reach the server, not even for the fee, so the file and the location
    // have to be checked before the first request.
    EXPECT_TRUE(lumora.api().requests().isEmpty());

    struct Reply
    {
        FakeReply reply;
        QString description;
    };
    // The replies differ in what is known afterwards. 422 and 500 are reported as plain refusals,
    // while a 504 or an unreadable 200 leaves open whether the creation exists, so those texts add
    // the warning that the photo may already be in the Canopy.
    const Reply replies[] = {
        {FakeReply::json(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("harga di bawah minimum")}}),
         QStringLiteral("Lumora HTTP 422: POST /gs/v4/creations: harga di bawah minimum")},
        // A refusal that says nothing itself is told by its status.
        {FakeReply::raw(500, "<html>down</html>", "text/html"),
         QStringLiteral("Lumora HTTP 500: POST /gs/v4/creations: Internal Server Error")},
        {FakeReply::raw(504, "<html>504 Gateway Time-out</html>", "text/html"),
         QStringLiteral(
             "Lumora HTTP 504: POST /gs/v4/creations: Gateway Timeout. Foto ini mungkin sudah masuk ke Canopy. "
             "Sebelum mendaftarkannya lagi, Trovara memeriksa daftar creation di Lumora.")},
        // A success that names nothing: made, but which creation is unknown.
        {FakeReply::raw(200, "OK", "text/plain"),
         QStringLiteral("Respons Lumora tidak valid: JSON tidak dapat dibaca. Foto ini mungkin sudah masuk ke Canopy. "
                        "Sebelum mendaftarkannya lagi, Trovara memeriksa daftar creation di Lumora.")},
    };
    for (const Reply &r : replies) {
        lumora.api().on("POST", kCreations, r.reply);
        const auto result = upload(service(), arguments(photo));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), r.description);
        // The last step shows that the flow got as far as registration and didn't report
        // completion.
        EXPECT_EQ(steps.last().text, QStringLiteral("Mendaftarkan foto ke event"));
    }

    // With storage refusing the bytes, registration must not follow. The body is empty, so the
    // expected text is the client's own.
    lumora.api().onPrefix("PUT", QStringLiteral("/storage/"), [](const RecordedRequest &) { return FakeReply::raw(403, ""); });
    EXPECT_EQ(upload(service(), arguments(photo)).error().errorDescription(),
              QStringLiteral("Lumora HTTP 403: Upload ke storage ditolak."));
    // Four registrations for the four replies above: none was repeated after a 500 or 504, which
    // could create the photo twice, and the refused storage upload added none.
    EXPECT_EQ(lumora.api().count("POST", kCreations), 4);
}

// Checks that a registration which succeeds with few or differently named fields still counts as a
// success, and that the link reply may use camelCase names and leave out the signature.
TEST_F(UploadFlowTest, TolerantRegistrationReplyAndLinkWithoutSignature)
{
    lumora.api().onHandler("POST", kLink, [this](const RecordedRequest &) {
        const QString key = lumora.uploads().newKey(QStringLiteral("acc"));
        return FakeReply::json(200, QJsonObject{{QStringLiteral("uploadUrl"),
                                                 lumora.uploads().presignedURL(lumora.api().url().toString(), key)},
                                                {QStringLiteral("uploadKey"), key}});
    });
    struct Case
    {
        QJsonObject reply;
        QString photoID;
        std::optional<QString> remote;
    };
    // An empty object gives an empty photo ID instead of an error. A numeric id becomes the text
    // "77", and its link is dropped because the signed URL expires, while the plain link in the
    // last row is kept.
    const Case cases[] = {
        {QJsonObject{}, QString(), std::nullopt},
        {QJsonObject{{QStringLiteral("result"),
                      QJsonObject{{QStringLiteral("id"), 77},
                                  {QStringLiteral("originalLink"),
                                   QStringLiteral("https://cdn.lumora.example/o.jpg?X-Amz-Signature=ff&X-Amz-Expires=60")}}}},
         QStringLiteral("77"), std::nullopt},
        {QJsonObject{{QStringLiteral("photoId"), QStringLiteral("p")}, {QStringLiteral("full_url"), QStringLiteral("https://cdn.lumora.example/p.jpg")}},
         QStringLiteral("p"), QStringLiteral("https://cdn.lumora.example/p.jpg")},
    };
    for (const Case &c : cases) {
        lumora.api().on("POST", kCreations, FakeReply::json(200, c.reply));
        const auto result = upload(service(), arguments(photo));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->photoID, c.photoID);
        EXPECT_EQ(result->remoteURL, c.remote);
        EXPECT_EQ(result->creationID, std::nullopt);
        const QJsonObject content = lumora.api().requests("POST", kCreations).last().json().value(QStringLiteral("contents"))
                                        .toArray().at(0).toObject();
        // The link reply carried no signature, so the registered one has to come from the client.
        // It must still equal the MD5 of the stored bytes.
        const auto stored = lumora.uploads().object(content.value(QStringLiteral("upload_key")).toString());
        ASSERT_TRUE(stored);
        EXPECT_EQ(content.value(QStringLiteral("signature")).toString(), stored->md5);
    }
}

// Calls prepareJPEG directly and compares encoded bytes, which works because equal pixels at equal
// quality encode to the same data.
TEST_F(UploadFlowTest, PreparationSizesGradingAndNames)
{
    const auto prepare = [](const QUrl &file, int maxDimension, int quality = 82, std::optional<QUrl> lutURL = std::nullopt,
                            std::optional<QByteArray> lutData = std::nullopt,
                            std::optional<TrovaraCustomLUTSettings> develop = std::nullopt,
                            std::optional<TrovaraWatermarkSettings> watermark = std::nullopt) {
        return LumoraUploadService::prepareJPEG(file, maxDimension, quality, lutURL, lutData, develop, watermark);
    };
    const auto large = prepare(photo, 1000);
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large->width, 1000);
    // 800 * 1000 / 1200 is 666.67, so both rounding and truncation are accepted.
    EXPECT_TRUE(large->height == 666 || large->height == 667) << large->height;
    EXPECT_EQ(large->fileName, QStringLiteral("IMG_0001.jpg"));
    EXPECT_EQ(large->signature, md5Hex(large->data));
    // A limit above the photo's longer side leaves its size alone; preparation doesn't enlarge.
    const auto small = prepare(photo, 4000);
    EXPECT_EQ(small->width, 1200);
    EXPECT_EQ(small->height, 800);

    // Orientation 6: stored landscape, shown portrait; the JPEG carries no EXIF at all.
    const QUrl turned = write(QStringLiteral("portrait"),
                              withExif(*TrovaraImageIO::encodeJPEG(gradient(600, 400), 90), 6, "2024:05:01 07:30:00"));
    // The rotation is applied to the pixels, turning 600 x 400 into 400 x 600. As the output has
    // no EXIF, a viewer could not correct it later. The name without an extension gets .jpg
    // appended.
    const auto upright = prepare(turned, 4000);
    ASSERT_TRUE(upright.ok());
    EXPECT_EQ(upright->width, 400);
    EXPECT_EQ(upright->height, 600);
    EXPECT_EQ(upright->fileName, QStringLiteral("portrait.jpg"));
    EXPECT_FALSE(upright->data.contains("Exif"));
    // The capture date is read from the source file, since the prepared JPEG no longer has one.
    EXPECT_EQ(LumoraUploadService::captureDate(turned),
              QDateTime(QDate(2024, 5, 1), QTime(7, 30), QTimeZone::systemTimeZone()));

    // Damaged data behind an intact end marker is an unreadable photo, not a grey band.
    const QByteArray whole = *TrovaraImageIO::encodeJPEG(gradient(600, 400), 90);
    // Keeps the first 40 percent of the file and adds an end marker, so a check for the marker
    // alone would accept it.
    const QUrl damaged = write(QStringLiteral("damaged"), whole.left(whole.size() * 4 / 10) + "\xff\xd9");
    EXPECT_EQ(prepare(damaged, 4000).error().errorDescription(), QStringLiteral("Foto tidak dapat dibaca atau dikonversi ke JPEG."));

    // Quality is clamped to 1..100: 0 gives the same bytes as 1, and 150 the same as 100.
    EXPECT_EQ(prepare(photo, 600, 0)->data, prepare(photo, 600, 1)->data);
    EXPECT_EQ(prepare(photo, 600, 150)->data, prepare(photo, 600, 100)->data);

    // Develop settings render before the cube; a cube alone comes first and is then sharpened.
    QByteArray cube("LUT_3D_SIZE 2\n");
    // Red varies fastest, as the CUBE format requires, giving the 2 * 2 * 2 = 8 rows. Each output
    // channel is taken from a different input channel, so pure red (r=1, g=0, b=0) maps to 0.1 0
    // 0.9 and a mix-up of axes changes the picture.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube += QByteArray::number(0.1 + 0.8 * g) + ' ' + QByteArray::number(0.9 * b) + ' '
                        + QByteArray::number(0.2 + 0.7 * r) + '\n';
    // The expected images start from the same 600-pixel scaling that preparation uses, so the
    // comparisons below differ in the grading order alone.
    const QImage base = *TrovaraImageIO::thumbnail(photo.toLocalFile(), 600);
    const CubeLUT table = *CubeLUT::fromData(cube);
    TrovaraCustomLUTSettings develop;
    develop.exposure = 0.6;
    const QImage developedFirst = *table.apply(*TrovaraDevelopEngine::shared().render(base, develop));
    const QImage cubeFirst = *TrovaraDevelopEngine::shared().render(*table.apply(base), TrovaraCustomLUTSettings{});
    EXPECT_EQ(prepare(photo, 600, 82, std::nullopt, cube, develop)->data, *TrovaraImageIO::encodeJPEG(developedFirst, 82));
    EXPECT_EQ(prepare(photo, 600, 82, std::nullopt, cube)->data, *TrovaraImageIO::encodeJPEG(cubeFirst, 82));
    const QUrl cubeFile = write(QStringLiteral("look.cube"), cube);
    EXPECT_EQ(prepare(photo, 600, 82, cubeFile)->data, *TrovaraImageIO::encodeJPEG(cubeFirst, 82));
    QFile::remove(cubeFile.toLocalFile());
    // A missing cube file fails the preparation instead of sending the photo ungraded. Below, one
    // data row where size 2 needs eight is refused with its own text.
    EXPECT_EQ(prepare(photo, 600, 82, cubeFile).error().kind, Kind::imageReadFailed);
    EXPECT_EQ(prepare(photo, 600, 82, std::nullopt, QByteArray("LUT_3D_SIZE 2\n0 0 0\n")).error().errorDescription(),
              QStringLiteral("File CUBE tidak valid atau jumlah data LUT tidak sesuai."));

    // The marketplace switch decides; the Drive switch is not looked at.
    TrovaraWatermarkSettings driveOnly;
    driveOnly.enabled = false;
    driveOnly.enabledForGoogleDrive = true;
    EXPECT_EQ(prepare(photo, 600, 82, std::nullopt, std::nullopt, std::nullopt, driveOnly)->data, prepare(photo, 600)->data);
    // Copying driveOnly and changing one switch ties the different bytes to enabled alone.
    TrovaraWatermarkSettings marked = driveOnly;
    marked.enabled = true;
    EXPECT_NE(prepare(photo, 600, 82, std::nullopt, std::nullopt, std::nullopt, marked)->data, prepare(photo, 600)->data);
}
