/*
 * Tests the face indexer from its CSV reader and folder scan up to complete runs, with a fake page
 * producing the descriptors and a fake portal receiving them. In a run, fill() sets the inputs,
 * startIndexing() works in the background, and the outcome is read from the log, the status text
 * and the portal snapshot. CSV rows are tied to photos by bare file name, so a name found in two
 * subfolders cannot be matched. Faults in the CSV or the portal's setup stop a run before any
 * photo is sent, while a bad photo costs only its own row.
 */
#include "fake_face_page.h"
#include "runner_portal_sync_fixture.h"

#include "core/runner/runner_admin_face_indexer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>

namespace trovara {
namespace {

using test::FakeFacePage;
using test::RunnerPortalSyncTest;
using test::waitUntil;

// Holds just the required columns and no line break, so that callers can append optional columns
// or try different line endings.
QString header()
{
    return QStringLiteral("fileName,photoId,provider,previewUrl,originalUrl");
}

TEST(FaceIndexerCSV, DialectAndHeader)
{
    const QString row = QStringLiteral("a.jpg,photo_0001,lumora,https://p,https://o");
    // A lone carriage return has to end a row too. If it did not, header and data would merge into
    // a single row and the parse would fail for lack of data.
    for (const QString &newline : {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")}) {
        const auto rows = RunnerFaceIndexerCSV::parseCSV(header() + newline + row);
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows->size(), 1);
        EXPECT_EQ(rows->first().value(QStringLiteral("provider")), QStringLiteral("lumora"));
    }
    // The byte order mark must be dropped, or the first column would not be recognised as
    // fileName. The empty line and the line of blanks are skipped, which leaves two rows. Inside
    // quotes, commas and line breaks are data and a doubled quote stands for one, yet outer spaces
    // are still trimmed. "Lagi" is a seventh cell under six columns and does no harm, and the
    // short last row reads its missing cells as empty.
    const auto quoted = RunnerFaceIndexerCSV::parseCSV(QChar(0xFEFF) + header() + QStringLiteral(",treeName\n\n , ,\n")
                                                       + QStringLiteral("b.jpg,photo_0002,other,\"  https://p,\nq \",\"say \"\"hi\"\"\",Extra,Lagi\n")
                                                       + QStringLiteral("c.jpg,photo_0003\n"));
    ASSERT_TRUE(quoted.ok()) << quoted.error().message.toStdString();
    ASSERT_EQ(quoted->size(), 2);
    EXPECT_EQ(quoted->at(0).value(QStringLiteral("previewUrl")), QStringLiteral("https://p,\nq"));
    EXPECT_EQ(quoted->at(0).value(QStringLiteral("originalUrl")), QStringLiteral("say \"hi\""));
    EXPECT_EQ(quoted->at(0).value(QStringLiteral("treeName")), QStringLiteral("Extra"));
    EXPECT_EQ(quoted->at(1).value(QStringLiteral("provider")), QString());

    // A header alone and blank lines alone give the same message. Column names are matched with
    // case, so "FileName" does not count as fileName. An open quote is an error, so a cut-off file
    // is not taken as one long field.
    const struct
    {
        QString text;
        QString message;
    } failures[] = {
        {header(), QStringLiteral("CSV harus memiliki header dan setidaknya satu baris data.")},
        {QStringLiteral("\n \n"), QStringLiteral("CSV harus memiliki header dan setidaknya satu baris data.")},
        {QStringLiteral("FileName,photoId,provider,previewUrl,originalUrl\n") + row, QStringLiteral("Header CSV wajib: fileName, photoId, provider, previewUrl, originalUrl.")},
        {header() + QStringLiteral("\n\"a.jpg,x"), QStringLiteral("CSV tidak valid: tanda kutip belum ditutup.")},
    };
    for (const auto &f : failures)
        EXPECT_EQ(RunnerFaceIndexerCSV::parseCSV(f.text).error().message, f.message) << f.text.toStdString();
    // A header without data is refused, so this also proves that the template contains at least
    // one example row.
    EXPECT_TRUE(RunnerFaceIndexerCSV::parseCSV(RunnerFaceIndexerCSV::csvTemplate).ok());
}

TEST(FaceIndexerFolder, ListsSupportedPhotosInTheFileManagersOrder)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath(QStringLiteral(".hidden"));
    // A folder whose name ends like a photo must not be listed itself, but the scan has to go into
    // it to find c.webp.
    root.mkpath(QStringLiteral("sub.jpg"));
    // The files stay empty because the scan goes by name and does not look at the content. The
    // suffix is matched without regard to case, while hidden files, hidden folders and the heic
    // file are left out.
    for (const QString &name : {QStringLiteral("b.JPG"), QStringLiteral("A.png"), QStringLiteral("img10.jpg"), QStringLiteral("img2.jpg"),
                                QStringLiteral("x.heic"), QStringLiteral(".dot.jpg"), QStringLiteral(".hidden/in.jpg"), QStringLiteral("sub.jpg/c.webp")}) {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const QString &path : RunnerAdminFaceIndexer::scanFolder(dir.path()))
        names << QDir(dir.path()).relativeFilePath(path);
    // Case is ignored, so "A" sorts before "b", and digits compare as numbers: img2 comes before
    // img10, where a plain text sort would reverse them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("A.png"), QStringLiteral("b.JPG"), QStringLiteral("img2.jpg"), QStringLiteral("img10.jpg"),
                                  QStringLiteral("sub.jpg/c.webp")}));
}

// The order of the fields matters. The extractor's initialiser uses page, so page is declared
// first. The indexer holds a pointer to the extractor and is declared after it, so it is destroyed
// before the object it points to.
class FaceIndexerRunTest : public RunnerPortalSyncTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines below use its portal and home folder.
        RunnerPortalSyncTest::SetUp();
        indexer = std::make_unique<RunnerAdminFaceIndexer>(&extractor, portal.url());
        folder = home.filePath(QStringLiteral("foto"));
        QDir().mkpath(folder + QStringLiteral("/a"));
        QDir().mkpath(folder + QStringLiteral("/b"));
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(folder + QStringLiteral("/a/ok.jpg"), "JPG"));
        // The same name in /a and /b makes twice.jpg ambiguous, while ok.jpg exists once.
        ASSERT_TRUE(image.save(folder + QStringLiteral("/a/twice.jpg"), "JPG"));
        ASSERT_TRUE(image.save(folder + QStringLiteral("/b/twice.jpg"), "JPG"));
        QFile broken(folder + QStringLiteral("/a/broken.jpg"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // Plain text under a .jpg name passes the scan and fails only when the photo is processed.
        // The file is closed at the end of SetUp, so the text is on disk before a run begins.
        broken.write("bukan gambar");
    }

    // Call this before each run, since a finished run empties publishToken. The spaces around the
    // token are deliberate: the Authorization header checked below must carry it without them.
    void fill(const QString &rows)
    {
        indexer->eventSlug = jakarta;
        indexer->publishToken = QStringLiteral("  ") + jakartaToken + QStringLiteral(" ");
        indexer->privacyConsent = true;
        indexer->csvText = header() + QStringLiteral(",bibCodes,takenAt\n") + rows;
        indexer->chooseFolder(folder);
    }

    // Relies on startIndexing() setting isProcessing before it returns; otherwise the wait would
    // end at once. A failed ASSERT here leaves only this helper, and the calling test carries on.
    void runToEnd()
    {
        ASSERT_TRUE(indexer->canStart());
        indexer->startIndexing();
        ASSERT_TRUE(waitUntil([&] { return !indexer->isProcessing; }, 20000));
    }

    std::shared_ptr<FakeFacePage::Shared> page = std::make_shared<FakeFacePage::Shared>();
    RunnerFaceDescriptorExtractor extractor{FakeFacePage::factory(page)};
    std::unique_ptr<RunnerAdminFaceIndexer> indexer;
    QString folder;
};

TEST_F(FaceIndexerRunTest, RowsAreIndexedSkippedOrFailedAndSummed)
{
    // One row for each outcome: ok.jpg is indexed, twice.jpg is skipped as ambiguous and
    // broken.jpg fails. The summary counts all three as processed metadata, and the single failure
    // is enough to mark the status as an error.
    fill(QStringLiteral("ok.jpg,photo_0001,google_drive,https://p/1,https://o/1, 50273 ;;77;,\n"
                        "twice.jpg,photo_0002,lumora,https://p/2,https://o/2,,2026-10-26T06:10:00Z\n"
                        "broken.jpg,photo_0003,other,https://p/3,https://o/3,,\n"));
    runToEnd();
    EXPECT_EQ(indexer->logs.first(), QStringLiteral("Preflight lolos: 0 foto published; 0 foto sudah berindeks; model ")
                                         + RunnerPortalSyncTransport::faceModelVersion + QStringLiteral("."));
    EXPECT_EQ(indexer->logs.at(1), QStringLiteral("OK ok.jpg: 1 descriptor wajah tersimpan terenkripsi; foto diterbitkan ke galeri."));
    EXPECT_EQ(indexer->logs.at(2), QStringLiteral("DILEWATI twice.jpg: nama file sama di beberapa subfolder."));
    EXPECT_TRUE(indexer->logs.at(3).startsWith(QStringLiteral("GAGAL broken.jpg: ")));
    EXPECT_EQ(indexer->statusText, QStringLiteral("Selesai. Metadata diproses: 3; descriptor wajah diproses: 1; gagal: 1; dilewati: 1. Indeks wajah aktif."));
    EXPECT_TRUE(indexer->statusIsError);
    EXPECT_EQ(indexer->progress, 1.0);
    EXPECT_TRUE(indexer->publishToken.isEmpty());
    ASSERT_TRUE(indexer->statusSnapshot);
    EXPECT_EQ(indexer->statusSnapshot->faceVectors, 1);

    const auto request = portal.peer().requests("POST", QStringLiteral("/api/ingest/external")).first();
    EXPECT_EQ(request.header("Origin"), portal.origin().toUtf8());
    EXPECT_EQ(request.header("Authorization"), "Bearer " + jakartaToken.toUtf8());
    const QJsonObject body = request.json();
    // The cell " 50273 ;;77;" is split at semicolons, each piece is trimmed and empty pieces are
    // dropped, which leaves two codes, kept as strings.
    EXPECT_EQ(body.value(QStringLiteral("bibCodes")).toArray(), (QJsonArray{QStringLiteral("50273"), QStringLiteral("77")}));
    // An empty takenAt cell is sent as null, whereas sourceRef, which has no column in this CSV,
    // is left out of the body altogether.
    EXPECT_TRUE(body.value(QStringLiteral("takenAt")).isNull());
    EXPECT_EQ(body.value(QStringLiteral("modelVersion")).toString(), RunnerPortalSyncTransport::faceModelVersion);
    EXPECT_FALSE(body.contains(QStringLiteral("sourceRef")));
}

TEST_F(FaceIndexerRunTest, ARunWithoutOneGoodPhotoDoesNotEndOnThePortalsActiveIndex)
{
    // broken.jpg counts as failed, but missing.jpg, which is not in the folder, counts as skipped.
    fill(QStringLiteral("broken.jpg,photo_0003,other,https://p/3,https://o/3,,\n"
                        "missing.jpg,photo_0004,other,https://p/4,https://o/4,,\n"));
    runToEnd();
    ASSERT_TRUE(indexer->statusSnapshot);
    // The portal's own message says that the index is active. Ending the summary with it would
    // suggest success, so the indexer puts its own sentence there when no photo went through.
    EXPECT_EQ(indexer->statusSnapshot->message, QStringLiteral("Indeks wajah aktif."));
    EXPECT_EQ(indexer->statusText, QStringLiteral("Selesai. Metadata diproses: 2; descriptor wajah diproses: 0; gagal: 1; dilewati: 1. "
                                                  "Tidak ada foto yang berhasil diproses."));
    EXPECT_TRUE(indexer->statusIsError);
}

TEST_F(FaceIndexerRunTest, ChecksStopTheRunBeforeAnyPhoto)
{
    // The whole CSV is checked before the first upload: in the first case row one is fine, yet the
    // empty previewUrl in row two stops everything. "abc" is shorter than the eight characters a
    // photoId needs, and provider names are matched with case.
    const struct
    {
        QString rows;
        QString message;
    } cases[] = {
        {QStringLiteral("ok.jpg,photo_0001,lumora,https://p,https://o\nb.jpg,photo_0002,lumora,,https://o\n"),
         QStringLiteral("CSV memiliki kolom wajib yang kosong (previewUrl).")},
        {QStringLiteral("ok.jpg,abc,lumora,https://p,https://o\n"),
         QStringLiteral("photoId tidak valid untuk ok.jpg. Gunakan 8–96 huruf/angka/underscore/tanda hubung.")},
        {QStringLiteral("ok.jpg,photo_0001,Google_Drive,https://p,https://o\n"), QStringLiteral("Provider tidak valid untuk ok.jpg.")},
        {QStringLiteral("ok.jpg,photo_0001,lumora,https://p,https://o\nok.jpg,photo_0002,lumora,https://p,https://o\n"),
         QStringLiteral("CSV memiliki fileName duplikat: ok.jpg")},
    };
    for (const auto &c : cases) {
        fill(c.rows);
        runToEnd();
        EXPECT_EQ(indexer->statusText, c.message);
        EXPECT_EQ(indexer->logs.last(), QStringLiteral("ERROR: ") + c.message);
        // Two lines after every run also shows that the log starts afresh each time instead of
        // growing from case to case.
        EXPECT_EQ(indexer->logs.size(), 2);
    }
    EXPECT_EQ(portal.peer().count("POST", QStringLiteral("/api/ingest/external")), 0);

    // The CSV is valid here, so the stop comes from the portal reporting that it has no encryption
    // key.
    portal.faceKeyConfigured = false;
    fill(QStringLiteral("ok.jpg,photo_0001,lumora,https://p,https://o\n"));
    runToEnd();
    EXPECT_EQ(indexer->statusText, QStringLiteral("FACE_INDEX_ENCRYPTION_KEY belum dikonfigurasi di Worker."));
    EXPECT_TRUE(indexer->statusSnapshot.has_value());
}

TEST_F(FaceIndexerRunTest, StartNeedsConsentAValidSlugAndAToken)
{
    fill(QStringLiteral("ok.jpg,photo_0001,lumora,https://p,https://o\n"));
    indexer->privacyConsent = false;
    EXPECT_FALSE(indexer->canStart());
    // startIndexing() makes its own check and gives the reason, so a caller that skips canStart()
    // still cannot begin without consent.
    indexer->startIndexing();
    EXPECT_EQ(indexer->statusText, QStringLiteral("Konfirmasi hak/izin wajib dicentang."));
    indexer->privacyConsent = true;
    // Too short, a capital letter, a trailing hyphen and a trailing space. The slug is not
    // trimmed, unlike the token.
    for (const QString &slug : {QStringLiteral("ab"), QStringLiteral("Jakarta"), QStringLiteral("jakarta-"), QStringLiteral("jakarta ")}) {
        indexer->eventSlug = slug;
        EXPECT_FALSE(indexer->canStart()) << slug.toStdString();
    }
    indexer->eventSlug = QStringLiteral("contoh-jakarta-10k");
    // With its two spaces this text is 25 characters long, but only the 23 left after trimming
    // count, one short of the 24 needed.
    indexer->publishToken = QStringLiteral(" ") + QString(23, QLatin1Char('x')) + QStringLiteral(" ");
    EXPECT_FALSE(indexer->canStart());
    indexer->publishToken = QString(24, QLatin1Char('x'));
    EXPECT_TRUE(indexer->canStart());
    for (int i = 0; i < 121; ++i)
        indexer->appendLog(QString::number(i));
    EXPECT_EQ(indexer->logs.size(), 120);
    EXPECT_EQ(indexer->logs.first(), QStringLiteral("1"));
}

} // namespace
} // namespace trovara
