/*
 * Runs the upload queue of the Drive service from start to end against a fake Drive that records
 * requests. A test writes files, may set a hook or a route that answers in place of the fake, and
 * calls uploadAll, which returns once nothing is waiting or uploading. It then compares the queue
 * items with what the fake stored, the requests it saw, the pauses taken and the sessions kept.
 * Tests with a table call resetCase before arranging a case, so hooks and saved state do not leak
 * into the next one. Changes to tokens or saved sessions are followed by remake, which builds a
 * service over them.
 */
#include "drive_upload_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/imaging/trovara_image_io.h"

namespace trovara::test {

namespace {

using namespace std::chrono_literals;

constexpr qint64 MiB = 1024 * 1024;

// The key under which a session is saved and a finished upload is remembered. It depends on the
// file's signature at the time of the call and on the folder, so the file must exist and must
// already have its final content.
QString fingerprintOf(const QString &path, const QString &folder)
{
    return GoogleDriveFiles::fingerprint(path, *GoogleDriveFiles::signature(path), folder);
}

} // namespace

// Follows one file the whole way: the request on the wire, the stored copy, the read that verifies
// it, and the hand-over. At exactly 4 MiB it is the largest size that still goes in one request.
TEST_F(DriveUploadTest, SmallFileGoesAsOneMultipartRequestIsVerifiedAndHandedToTheBibAnalysis)
{
    const QString path = makeFile(QStringLiteral("IMG_0001.jpg"), 4 * MiB);
    uploadAll({path});

    // Stops here on a failure, since the checks below read the stored file and the first recorded
    // request.
    ASSERT_EQ(item(0).status, GoogleDriveQueueItem::succeeded) << item(0).detail.toStdString();
    EXPECT_EQ(item(0).detail, QStringLiteral("Tersimpan dan diverifikasi di folder Google Drive tujuan."));
    const FakeDrive::File *stored = driveFile(QStringLiteral("IMG_0001.jpg"));
    ASSERT_NE(stored, nullptr);
    QFile source(path);
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(stored->content, source.readAll());
    // The fingerprint travels with the file as an app property, so the copy on Drive can be
    // matched to the queue item.
    EXPECT_EQ(stored->appProperties.value(QStringLiteral("trovaraFingerprint")).toString(), item(0).fingerprint);
    EXPECT_EQ(google.apis().count("GET", FakeDrive::filesPath + QLatin1Char('/') + stored->id), 1) << "the verification read";
    EXPECT_TRUE(google.drive().sessions.isEmpty());

    const auto request = google.apis().requests("POST", FakeDrive::uploadPath).first();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("uploadType")), QStringLiteral("multipart"));
    const QByteArray type = request.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/related; boundary=TrovaraBoundary-"));
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    // The prefix TrovaraBoundary- has 16 characters and 36 more follow it, 52 in all.
    EXPECT_EQ(boundary.size(), 16 + 36);
    EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());
    const QByteArray metadata = GoogleDriveUploadWire::uploadMetadata(QStringLiteral("IMG_0001.jpg"), folderID, item(0).fingerprint);
    // Built with the boundary read back from the request, so head, file bytes and tail can be
    // compared with the body byte for byte.
    const auto framing = GoogleDriveUploadWire::multipartFraming(boundary, metadata, QStringLiteral("image/jpeg"));
    EXPECT_EQ(request.body, framing.head + stored->content + framing.tail);

    ASSERT_EQ(handedToBib.size(), 1);
    EXPECT_EQ(handedToBib.first().remoteID, QStringLiteral("gdrive:") + stored->id);
    EXPECT_EQ(handedToBib.first().treeName, QStringLiteral("Lari Pagi"));
    EXPECT_EQ(handedToBib.first().fileURL, QUrl::fromLocalFile(path));
    EXPECT_TRUE(service->uploadedFingerprints().contains(item(0).fingerprint));
    EXPECT_TRUE(service->activeUploadMetrics().isEmpty());
}

TEST_F(DriveUploadTest, TheSizeOfTheFileDecidesBetweenMultipartAndResumable)
{
    // The limit is 4 * 1024 * 1024 = 4194304 bytes and belongs to multipart. One byte more opens a
    // resumable session.
    const QString atLimit = makeFile(QStringLiteral("a.mp4"), 4'194'304);
    const QString above = makeFile(QStringLiteral("b.mp4"), 4'194'305);
    uploadAll({atLimit, above});
    EXPECT_EQ(statuses(), QStringList(2, GoogleDriveQueueItem::succeeded));
    // A session is opened with a POST and its chunks go as PUT, so two files give two POSTs
    // whichever way they travel.
    const auto posts = google.apis().requests("POST", FakeDrive::uploadPath);
    ASSERT_EQ(posts.size(), 2);
    QStringList kinds;
    for (const auto &post : posts)
        kinds.append(post.query.queryItemValue(QStringLiteral("uploadType")));
    // Both files may go up at the same time, so the order of the two POSTs is not fixed.
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("multipart"), QStringLiteral("resumable")}));
    EXPECT_EQ(driveFile(QStringLiteral("b.mp4"))->content.size(), 4'194'305);
    EXPECT_EQ(driveFile(QStringLiteral("b.mp4"))->mimeType, QStringLiteral("video/mp4"));
    EXPECT_TRUE(service->resumableSessionURLs().isEmpty()) << "a verified upload forgets its session";
}

TEST_F(DriveUploadTest, UploadsOneAfterAnotherRideOneKeptConnection)
{
    // A handshake per file would cost more than a small file's transfer.
    service->setUploadConcurrencyCapOverride(1);
    // The first two files are small enough for multipart. The third is one byte over the limit and
    // adds a POST for the session and a PUT for its chunk, so four requests have to share the
    // connection.
    uploadAll({makeFile(QStringLiteral("a.jpg"), 300 * 1024), makeFile(QStringLiteral("b.jpg"), 300 * 1024),
               makeFile(QStringLiteral("c.mp4"), 4 * MiB + 1)});
    ASSERT_EQ(statuses(), QStringList(3, GoogleDriveQueueItem::succeeded));
    QSet<int> connections;
    // Looks at the upload path alone; listings and verification reads may use other connections
    // without failing the test.
    for (const auto &request : google.apis().requests()) {
        if (request.path == FakeDrive::uploadPath)
            connections.insert(request.connection);
    }
    EXPECT_EQ(connections.size(), 1) << "two multipart uploads, a session opened and its chunk";
}

TEST_F(DriveUploadTest, ChecksumsTakenAheadCountOnlyForTheVersionOfTheFileTheyRead)
{
    // The second file's checksums are taken while the first goes up; then it turns into a copy of a
    // file already on Drive.
    service->setUploadConcurrencyCapOverride(1);
    // One byte over the multipart limit, so this file is sent as a chunk and the hook below gets
    // its chance to run while the second file waits.
    const QString first = makeFile(QStringLiteral("first.mp4"), 4 * MiB + 1);
    // The seeds differ, so the second file starts with content that is not on Drive. Its
    // replacement has 2000 bytes instead of 1000.
    const QString second = makeFile(QStringLiteral("second.jpg"), 1000, 1);
    const QString elsewhere = makeFile(QStringLiteral("elsewhere/old.jpg"), 2000, 2);
    QFile old(elsewhere);
    old.open(QIODevice::ReadOnly);
    google.drive().addFile(QStringLiteral("old.jpg"), QStringLiteral("image/jpeg"), folderID, old.readAll());
    bool changed = false;
    // Swaps the file on the first chunk and then returns nullopt, which leaves the answer to the
    // fake's normal handling.
    google.drive().chunkHook = [&](auto &, auto &) -> std::optional<FakeReply> {
        if (!std::exchange(changed, true)) {
            // The old file has to go first, because QFile::copy does not overwrite an existing
            // one.
            EXPECT_TRUE(QFile::remove(second) && QFile::copy(elsewhere, second));
        }
        return std::nullopt;
    };

    uploadAll({first, second});
    ASSERT_TRUE(changed);
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::succeeded) << item(0).detail.toStdString();
    // Checksums of the 1000-byte version match nothing on Drive, so using them would have sent the
    // file. A duplicate here shows that the new content was read.
    EXPECT_EQ(item(1).status, GoogleDriveQueueItem::duplicate) << item(1).detail.toStdString();
    EXPECT_EQ(driveFile(QStringLiteral("second.jpg")), nullptr);
}

TEST_F(DriveUploadTest, ContentAlreadyInTheFolderIsSkippedWithoutSendingAByte)
{
    // Size and seed decide the bytes: this file and the next share seed 7 and are identical, while
    // seed 8 gives the third its own content.
    const QString first = makeFile(QStringLiteral("one.jpg"), 1000, 7);
    const QString again = makeFile(QStringLiteral("copy-of-one.jpg"), 1000, 7);
    const QString other = makeFile(QStringLiteral("two.jpg"), 1000, 8);
    QFile existing(other);
    existing.open(QIODevice::ReadOnly);
    // Drive holds the bytes of two.jpg under another name, so a comparison by name would miss it.
    google.drive().addFile(QStringLiteral("renamed.jpg"), QStringLiteral("image/jpeg"), folderID, existing.readAll());

    // With one upload at a time, the copy is examined after one.jpg has been stored. Side by side,
    // both could be under way before either was known.
    service->setUploadConcurrencyCapOverride(1);
    uploadAll({other, first, again});

    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::duplicate) << "already in the folder under another name";
    EXPECT_EQ(item(1).status, GoogleDriveQueueItem::succeeded);
    EXPECT_EQ(item(2).status, GoogleDriveQueueItem::duplicate) << "uploaded earlier in the same run";
    EXPECT_EQ(google.apis().count("POST", FakeDrive::uploadPath), 1);
    QList<RecordedRequest> listings = google.apis().requests("GET", FakeDrive::filesPath);
    // Keeps the queries that ask for the children of a folder and drops other GETs on the same
    // path. The query is decoded so that the text can be matched as written.
    listings.removeIf([](const RecordedRequest &r) {
        return !r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).contains(QLatin1String("in parents"));
    });
    ASSERT_EQ(listings.size(), 1) << "one listing per folder and run, shared by the uploads";
    EXPECT_EQ(listings.first().query.queryItemValue(QStringLiteral("corpora")), QStringLiteral("user"));
    EXPECT_EQ(listings.first().query.queryItemValue(QStringLiteral("pageSize")), QStringLiteral("1000"));
    EXPECT_EQ(handedToBib.size(), 1) << "duplicates are not analysed again";
}

// Without a full view of the folder a duplicate could slip in, so the upload has to fail before a
// byte is sent, with a text that names the reason.
TEST_F(DriveUploadTest, AFolderThatCannotBeExaminedInFullStopsTheUpload)
{
    struct Case
    {
        const char *name;
        // Runs after resetCase, so it changes a service that is already signed in and has its
        // destination chosen.
        std::function<void()> arrange;
        QString detail;
    };
    const QList<Case> cases = {
        {"scope without full Drive access",
         [this] {
             // The scope must change before the tokens are stored, and the service must be made
             // after that. Otherwise it would go on with the full scope resetCase gave it.
             google.scope = QStringLiteral("openid https://www.googleapis.com/auth/drive.file");
             storeTokens();
             remake();
         },
         QStringLiteral("Deteksi duplikat untuk seluruh isi folder membutuhkan izin Google Drive penuh. Putuskan koneksi "
                        "Google Drive di Trovara, lalu Login Google kembali dan setujui akses Google Drive. Setelah "
                        "tersambung, pilih kembali folder tujuan. Tidak ada file di Google Drive yang dihapus.")},
        {"incomplete listing", [this] { google.drive().incompleteSearch = true; },
         QStringLiteral("Google Drive belum menyelesaikan pemeriksaan semua file dalam folder tujuan. Upload dihentikan "
                        "sementara agar duplikat tidak terunggah.")},
        {"destination in the bin",
         [this] { google.drive().file(folderID)->trashed = true; },
         QStringLiteral("Folder tujuan tidak valid atau sudah berada di Sampah Google Drive.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the full scope, the complete listing and the folder taken out of the bin,
        // whatever the previous case changed.
        resetCase();
        c.arrange();
        uploadAll({makeFile(QStringLiteral("x.jpg"), 500)});
        EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
        EXPECT_EQ(item(0).detail, c.detail);
        // Counts POST and PUT on the upload path, so neither a multipart upload nor a new session
        // may have been started.
        EXPECT_EQ(uploadRequests(), 0);
    }
}

// The bytes arrive in each case, but the read that follows does not confirm them. The item then
// has to fail, stay out of the analysis and leave no fingerprint, or a later run would take the
// file for uploaded.
TEST_F(DriveUploadTest, AnUploadThatDriveDoesNotConfirmIsNeverMarkedUploaded)
{
    struct Case
    {
        const char *name;
        std::function<FakeReply(const FakeDrive::File &)> reply;
        QString detail;
    };
    // A reply with another id and one that is not JSON end in the same text, while an HTTP error
    // keeps its own message.
    const QList<Case> cases = {
        {"other parents",
         [](const FakeDrive::File &f) {
             return FakeReply::json(200, QJsonObject{{"id", f.id}, {"parents", QJsonArray{"elsewhere"}}});
         },
         QStringLiteral("Google Drive menerima file, tetapi folder tujuan yang dikonfirmasi tidak cocok. Periksa folder "
                        "tujuan lalu coba kembali.")},
        {"other id", [](const FakeDrive::File &) { return FakeReply::json(200, QJsonObject{{"id", "other"}}); },
         QStringLiteral("Google Drive belum mengonfirmasi file yang baru diunggah.")},
        {"not JSON", [](const FakeDrive::File &) { return FakeReply::raw(200, "<html>", "text/html"); },
         QStringLiteral("Google Drive belum mengonfirmasi file yang baru diunggah.")},
        {"gone", [](const FakeDrive::File &) { return FakeReply::json(404, QJsonObject{{"error", QJsonObject{{"message", "File not found."}}}}); },
         QStringLiteral("Google API HTTP 404: File not found.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        // Reads of the destination folder keep their normal answer, so it is the check of the
        // uploaded file that goes wrong and not the check of the folder before it.
        google.drive().fileReadHook = [this, reply = c.reply](const FakeDrive::File &f, const RecordedRequest &) {
            return f.id == folderID ? std::optional<FakeReply>() : std::optional<FakeReply>(reply(f));
        };
        // Over 4 MiB, so the file goes through a resumable session and there is one to keep.
        uploadAll({makeFile(QStringLiteral("v.mp4"), 5 * MiB)});
        EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
        EXPECT_EQ(item(0).detail, c.detail);
        EXPECT_TRUE(handedToBib.isEmpty());
        EXPECT_FALSE(service->uploadedFingerprints().contains(item(0).fingerprint));
        EXPECT_EQ(service->resumableSessionURLs().size(), 1) << "the session stays for a retry that only re-checks";
    }
}

// The resumable transfer against the faults Drive and the network produce. The file is 9 MiB: a
// first chunk of 8 MiB and a last one of 1 MiB.
TEST_F(DriveUploadTest, ResumableTransferRecoversFromEachFaultAndSendsOnlyWhatDriveLacks)
{
    constexpr qint64 size = 9 * MiB;
    struct Case
    {
        const char *name;
        // Answers the n-th chunk PUT (from 0) instead of the normal handling.
        std::function<std::optional<FakeReply>(int n, FakeDrive::UploadSession &, const RecordedRequest &)> hook;
        // The queue item's final state. A succeeded case must also leave a full file on Drive and
        // no saved session; the others must leave no file.
        QString status;
        int sessionsOpened;
        // Body bytes all sessions received; -1: not checked.
        qint64 received;
        // The waits the service asks of the clock, in order. An empty list means it went on
        // without waiting.
        QList<std::chrono::milliseconds> pauses;
        // When empty, the text of the item is not compared.
        QString detail = {};
    };
    const QList<Case> cases = {
        {"308 with a Range that confirms part of a chunk",
         [](int n, FakeDrive::UploadSession &s, const RecordedRequest &r) -> std::optional<FakeReply> {
             if (n != 0)
                 return std::nullopt;
             // Takes 3 MiB of the 8 MiB chunk. The Range end is inclusive, so it reads
             // bytes=0-3145727 and the next chunk has to start at 3145728. Since the transfer
             // moved on, no pause is expected.
             FakeDrive::acceptPrefix(s, r, 3 * MiB);
             return FakeReply::raw(308, {}, "text/plain").withHeader("Range", "bytes=0-" + QByteArray::number(3 * MiB - 1));
         },
         GoogleDriveQueueItem::succeeded, 1, size, {}},
        {"308 without Range", [](int n, auto &, auto &) -> std::optional<FakeReply> {
             // Without a Range nothing is confirmed, so the first chunk goes again from byte 0
             // after one pause.
             return n == 0 ? std::optional(FakeReply::raw(308, {}, "text/plain")) : std::nullopt;
         },
         GoogleDriveQueueItem::succeeded, 1, size, {250ms}},
        {"429 then progress", [](int n, auto &, auto &) -> std::optional<FakeReply> {
             return n == 0 ? std::optional(FakeReply::json(429, QJsonObject{{"error", "rateLimitExceeded"}})) : std::nullopt;
         },
         GoogleDriveQueueItem::succeeded, 1, size, {250ms}},
        {"503 three times then progress", [](int n, auto &, auto &) -> std::optional<FakeReply> {
             // Chunks 0, 1 and 2 are refused and the pause doubles from 250 to 500 to 1000 ms.
             // Chunk 3 gets through, which is the last chance before the service gives up.
             return n < 3 ? std::optional(FakeReply::raw(503, "busy", "text/plain")) : std::nullopt;
         },
         GoogleDriveQueueItem::succeeded, 1, size, {250ms, 500ms, 1000ms}},
        {"no progress four times", [](int, auto &, auto &) -> std::optional<FakeReply> {
             // The fourth refusal in a row ends the upload, so there are three pauses and not
             // four.
             return FakeReply::raw(503, "busy", "text/plain");
         },
         GoogleDriveQueueItem::failed, 1, -1, {250ms, 500ms, 1000ms},
         QStringLiteral("Google Drive tidak melanjutkan penerimaan data untuk v.mp4. Periksa koneksi lalu coba Upload Ulang.")},
        // The line stays down until the program asks what arrived; the transport never sends the
        // broken chunk again on its own.
        {"connection dropped after part of a chunk",
         [](int n, FakeDrive::UploadSession &s, const RecordedRequest &r) -> std::optional<FakeReply> {
             // Once the session has been probed, chunks are handled normally again. A client that
             // resent the chunk without asking would keep being dropped.
             if (s.probes > 0)
                 return std::nullopt;
             // The first attempt leaves 5 MiB on Drive, so after the probe 4 MiB remain. The total
             // stays at 9 MiB only if sending resumes there.
             if (n == 0)
                 FakeDrive::acceptPrefix(s, r, 5 * MiB);
             return FakeReply::drop();
         },
         GoogleDriveQueueItem::succeeded, 1, size, {250ms}},
        {"404 during the transfer opens one new session",
         [](int n, auto &, auto &) -> std::optional<FakeReply> {
             // The count runs on across sessions: the first chunk of the new session is number 1
             // and passes. The whole file is sent again, but the old session had taken nothing, so
             // the total is still 9 MiB.
             return n == 0 ? std::optional(FakeReply::json(404, QJsonObject{})) : std::nullopt;
         },
         GoogleDriveQueueItem::succeeded, 2, size, {}},
        {"410 from both sessions fails", [](int, auto &, auto &) -> std::optional<FakeReply> {
             // Both sessions are refused. A second new session would make the count 3, so this
             // also shows that replacement happens once.
             return FakeReply::json(410, QJsonObject{});
         },
         GoogleDriveQueueItem::failed, 2, -1, {}, QStringLiteral("Google API HTTP 410: Sesi resumable Google Drive kedaluwarsa.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        // Held by a shared pointer because the hook is stored in the fake and may be copied; the
        // copies must count together. A new one per case starts again at 0.
        auto chunks = std::make_shared<int>(0);
        google.drive().chunkHook = [hook = c.hook, chunks](FakeDrive::UploadSession &s, const RecordedRequest &r) {
            return hook((*chunks)++, s, r);
        };
        // resetCase leaves the clock's list alone, so pauses from the previous case would be
        // compared with this one's.
        clock.sleeps.clear();
        uploadAll({makeFile(QStringLiteral("v.mp4"), size)});
        EXPECT_EQ(item(0).status, c.status) << item(0).detail.toStdString();
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(item(0).detail, c.detail);
        }
        EXPECT_EQ(google.drive().sessions.size(), c.sessionsOpened);
        // Adds up what the sessions took, so bytes sent twice show. After a partial 3 MiB,
        // repeating the full 8 MiB chunk and then the last 1 MiB would give 12 MiB instead of 9.
        qint64 received = 0;
        for (const auto &s : google.drive().sessions)
            received += s.bytesReceived;
        if (c.received >= 0) {
            EXPECT_EQ(received, c.received);
        }
        EXPECT_EQ(clock.sleeps, c.pauses);
        if (c.status == GoogleDriveQueueItem::succeeded) {
            ASSERT_NE(driveFile(QStringLiteral("v.mp4")), nullptr);
            EXPECT_EQ(driveFile(QStringLiteral("v.mp4"))->content.size(), size);
            EXPECT_TRUE(service->resumableSessionURLs().isEmpty());
        } else {
            EXPECT_EQ(driveFile(QStringLiteral("v.mp4")), nullptr);
        }
    }
}

// The chunk is read from the file while it is sent; a file cut short meanwhile fails with the read
// text at once instead of asking Drive again and again what arrived.
TEST_F(DriveUploadTest, AFileCutShortDuringItsTransferFailsAsUnreadableWithoutRetries)
{
    const QString path = makeFile(QStringLiteral("v.mp4"), 9 * MiB);
    google.drive().chunkHook = [path](FakeDrive::UploadSession &, const RecordedRequest &) -> std::optional<FakeReply> {
        // Leaves 2 MiB of a file whose first chunk is 8 MiB, so the rest of that chunk can no
        // longer be read.
        QFile::resize(path, 2 * MiB);
        return FakeReply::drop();
    };
    // Drops pauses from the setup, so the empty list checked below speaks for this upload alone.
    clock.sleeps.clear();
    uploadAll({path});
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
    EXPECT_EQ(item(0).detail, QStringLiteral("Tidak dapat membaca bagian file berikutnya: v.mp4."));
    EXPECT_TRUE(clock.sleeps.isEmpty());
    EXPECT_EQ(driveFile(QStringLiteral("v.mp4")), nullptr);
}

// A session saved by an earlier attempt (as the keyring holds it across restarts) is probed first.
TEST_F(DriveUploadTest, ASavedSessionIsResumedReplacedOnceOrIgnoredByWhatItsProbeSays)
{
    constexpr qint64 size = 5 * MiB;
    struct Case
    {
        const char *name;
        // The saved address; "" means the fake's own session up_1.
        QString address;
        // The answer given to the probe; nullopt leaves it to the fake, which knows the session
        // below and its content.
        std::optional<FakeReply> probe;
        // The saved session is already on the fake, so 1 means it was used to the end and 2 means
        // that a new one replaced it.
        int sessionsAfter;
        // False for an address that must not be contacted at all; such an upload goes straight to
        // a new session.
        bool usesSavedAddress;
    };
    const QList<Case> cases = {
        {"probe reports the file complete", {}, std::nullopt, 1, true},
        {"probe answers 404", {}, FakeReply::json(404, QJsonObject{}), 2, true},
        {"probe answers 400", {}, FakeReply::json(400, QJsonObject{}), 2, true},
        {"probe answers 416", {}, FakeReply::raw(416, {}, "text/plain"), 2, true},
        {"plain http address", QStringLiteral("http://127.0.0.1:%1/upload/drive/v3/files?upload_id=up_1"), std::nullopt, 2, false},
        {"address on another host", QStringLiteral("https://upload.example.net/upload/drive/v3/files?upload_id=up_1"),
         std::nullopt, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetCase();
        const QString path = makeFile(QStringLiteral("saved.mov"), size);
        QFile source(path);
        source.open(QIODevice::ReadOnly);
        // An earlier attempt whose bytes all reached Drive before the program quit.
        FakeDrive::UploadSession earlier;
        earlier.id = QStringLiteral("up_1");
        // Content and total are the same size, so the fake's own answer to a probe is that nothing
        // is left to send.
        earlier.total = size;
        earlier.content = source.readAll();
        earlier.metadata = QJsonObject{{"name", "saved.mov"}, {"parents", QJsonArray{folderID}}};
        google.drive().sessions.append(earlier);
        QUrl saved = google.apis().url(FakeDrive::uploadPath);
        saved.setQuery(QStringLiteral("uploadType=resumable&upload_id=up_1"));
        // An empty address stands for the real one, and %1 is filled with the fake's port, which
        // is not known when the table is written.
        const QString address = c.address.isEmpty()            ? saved.toString()
                                : c.address.contains(QLatin1String("%1")) ? c.address.arg(google.apis().port())
                                                                          : c.address;
        // Stored under the fingerprint of this file and folder, the key the upload will look up.
        // The file must not change between here and the upload.
        keychain().saveData(QJsonDocument(QJsonObject{{fingerprintOf(path, folderID), address}}).toJson(),
                            GoogleDriveService::resumableSessionsKeychainKey);
        // The service made by resetCase came before the keyring item, so a new one is needed to
        // load it.
        remake();
        if (c.probe)
            google.drive().probeReplies = {*c.probe};

        uploadAll({path});
        EXPECT_EQ(item(0).status, GoogleDriveQueueItem::succeeded) << item(0).detail.toStdString();
        EXPECT_EQ(google.drive().sessions.size(), c.sessionsAfter);
        qint64 chunkBytes = 0;
        for (const auto &r : google.apis().requests("PUT", FakeDrive::uploadPath))
            chunkBytes += r.body.size();
        // A probe has no body, so a complete session adds 0 bytes. A replaced one sends the 5 MiB
        // once, 5242880 bytes.
        EXPECT_EQ(chunkBytes, c.sessionsAfter == 1 ? 0 : size);
        const bool probedSaved = std::any_of(google.apis().requests().cbegin(), google.apis().requests().cend(),
                                             [](const RecordedRequest &r) {
                                                 return r.query.queryItemValue(QStringLiteral("upload_id")) == QLatin1String("up_1");
                                             });
        EXPECT_EQ(probedSaved, c.usesSavedAddress);
        // Writes the gathered changes now, so the keyring can be checked without waiting for the
        // save delay.
        service->flushResumableSessions();
        EXPECT_FALSE(keychain().readData(GoogleDriveService::resumableSessionsKeychainKey).has_value())
            << "no session left, no item";
    }
}

TEST_F(DriveUploadTest, TrimmingTheSavedSessionsKeepsTheOneJustSavedAndAFailedUploadKeepsItsSession)
{
    // Fills the keyring with 50 saved sessions, so the one opened by this test is number 51 and an
    // older one has to make room.
    QJsonObject fifty;
    for (int i = 0; i < 50; ++i)
        fifty.insert(QStringLiteral("older-%1").arg(i), QString(google.apis().url(FakeDrive::uploadPath).toString() + "?upload_id=x" + QString::number(i)));
    keychain().saveData(QJsonDocument(fifty).toJson(), GoogleDriveService::resumableSessionsKeychainKey);
    remake();
    // Refuses the chunk after the session was opened. The upload fails, but its address is still
    // worth keeping for a later attempt.
    google.drive().chunkHook = [](auto &, auto &) {
        return std::optional(FakeReply::json(403, QJsonObject{{"error", QJsonObject{{"message", "The user has exceeded their Drive storage quota"}}}}));
    };

    const QString path = makeFile(QStringLiteral("big.mp4"), 5 * MiB);
    uploadAll({path});
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
    EXPECT_EQ(item(0).detail, QStringLiteral("Google API HTTP 403: The user has exceeded their Drive storage quota"));

    // Written once the changes have gathered, with the service still running.
    const auto savedNow = [&] {
        const auto bytes = keychain().readData(GoogleDriveService::resumableSessionsKeychainKey);
        // A missing item reads as an empty object, so the wait below simply goes on until the
        // write has happened.
        return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    };
    ASSERT_TRUE(waitUntil([&] { return savedNow().contains(fingerprintOf(path, folderID)); }));
    // 50 old ones plus the new one, less the one trimmed. Together with the wait above, this shows
    // that the entry dropped was an older one.
    EXPECT_EQ(savedNow().size(), 50);
}

TEST_F(DriveUploadTest, ManySessionsReachTheKeyringInOneWriteAndOutliveARestart)
{
    // Changes gather for longer than the run: all of them go in the one write the quit makes.
    sessionSaveDelay = std::chrono::hours(1);
    // The delay is part of the configuration, which is read when the service is made, so the one
    // from SetUp would still use its default.
    remake();
    google.drive().chunkHook = [](FakeDrive::UploadSession &session, const RecordedRequest &) -> std::optional<FakeReply> {
        // Lets the other eight files through, so their sessions are opened and forgotten while
        // this one remains.
        if (session.metadata.value(QStringLiteral("name")).toString() != QLatin1String("kept.mp4"))
            return std::nullopt;
        return FakeReply::json(403, QJsonObject{{"error", QJsonObject{{"message", "The user has exceeded their Drive storage quota"}}}});
    };
    QStringList paths;
    // One byte over the multipart limit for each file, so that all nine open a session. The kept
    // file is added last and becomes item 8.
    for (int i = 0; i < 8; ++i)
        paths.append(makeFile(QStringLiteral("sent-%1.mp4").arg(i), 4 * MiB + 1));
    const QString kept = makeFile(QStringLiteral("kept.mp4"), 4 * MiB + 1);
    paths.append(kept);
    // Taken after remake, so a write made while the first service was replaced does not count.
    const int savesBefore = keyring->saves;
    uploadAll(paths);
    ASSERT_EQ(item(8).status, GoogleDriveQueueItem::failed);
    ASSERT_EQ(google.apis().count("POST", FakeDrive::uploadPath), 9);
    EXPECT_EQ(keyring->saves, savesBefore) << "nine sessions opened and eight forgotten, none written yet";
    const QString keptAddress = service->resumableSessionURLs().value(fingerprintOf(kept, folderID));
    ASSERT_FALSE(keptAddress.isEmpty());

    // Stands for quitting and starting again: the old service writes what it has gathered as it
    // goes, and the new one reads it back.
    remake();
    EXPECT_EQ(keyring->saves, savesBefore + 1);
    EXPECT_EQ(service->resumableSessionURLs(), (QHash<QString, QString>{{fingerprintOf(kept, folderID), keptAddress}}));

    google.drive().chunkHook = {};
    // Forgets the nine POSTs of the first run, so that a count of 0 below proves no session was
    // opened again.
    google.apis().clearRequests();
    uploadAll({kept});
    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::succeeded) << item(0).detail.toStdString();
    EXPECT_EQ(google.apis().count("POST", FakeDrive::uploadPath), 0) << "the saved session goes on";
    EXPECT_EQ(driveFile(QStringLiteral("kept.mp4"))->content.size(), 4 * MiB + 1);
}

} // namespace trovara::test

namespace trovara::test {

// A photo is sent as a marked copy, which is other content than the file on disk, so its key must
// differ from the plain fingerprint. A video is not redrawn and keeps the plain one.
TEST_F(DriveUploadTest, PhotosGoWatermarkedUnderTheirOwnSessionKeyAndVideosGoAsTheyAre)
{
    TrovaraWatermarkSettings settings = watermarks->settings();
    settings.enabledForGoogleDrive = true;
    settings.text = QStringLiteral("Trovara");
    watermarks->setSettings(settings);
    // A real picture is needed here, because the noise makeFile writes could not be decoded and
    // marked.
    QImage image(320, 200, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    const QString photo = files->filePath(QStringLiteral("IMG_0100.jpg"));
    {
        // The block closes the file before the upload, so the whole JPEG is on disk when it is
        // read.
        QFile out(photo);
        out.open(QIODevice::WriteOnly);
        out.write(*TrovaraImageIO::encodeJPEG(image, 90));
    }
    const QString clip = makeFile(QStringLiteral("MVI_0100.mp4"), 2000);
    uploadAll({photo, clip});

    EXPECT_EQ(statuses(), QStringList(2, GoogleDriveQueueItem::succeeded)) << item(0).detail.toStdString();
    const FakeDrive::File *sent = driveFile(QStringLiteral("IMG_0100.jpg"));
    ASSERT_NE(sent, nullptr);
    QFile source(photo);
    source.open(QIODevice::ReadOnly);
    EXPECT_NE(sent->content, source.readAll()) << "the copy with the watermark went, not the photo";
    const QString key = sent->appProperties.value(QStringLiteral("trovaraFingerprint")).toString();
    EXPECT_TRUE(key.startsWith(item(0).fingerprint + QStringLiteral("-gdrive-wm-")));
    // 64 characters of fingerprint, 11 of -gdrive-wm- and 16 more after it, 91 in all.
    EXPECT_EQ(key.size(), 64 + 11 + 16);
    EXPECT_EQ(driveFile(QStringLiteral("MVI_0100.mp4"))->appProperties.value(QStringLiteral("trovaraFingerprint")).toString(),
              item(1).fingerprint);
    // The fixture overrides the concurrency cap with 6, yet the adaptive limit shown after this
    // run is 3.
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Google Drive • 0 proses aktif • batas adaptif 3"));
}

} // namespace trovara::test

namespace trovara::test {

// Nowhere to write the copy (as on a full disk): that photo fails with the reason, the video
// after it still goes, and nothing is left half-made.
TEST_F(DriveUploadTest, ACopyThatCannotBeWrittenFailsOnlyItsFile)
{
    TrovaraWatermarkSettings settings = watermarks->settings();
    settings.enabledForGoogleDrive = true;
    watermarks->setSettings(settings);
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::darkRed);
    const QString photo = files->filePath(QStringLiteral("IMG_0200.jpg"));
    {
        QFile out(photo);
        out.open(QIODevice::WriteOnly);
        out.write(*TrovaraImageIO::encodeJPEG(image, 90));
    }
    // The variable belongs to the whole process, so its value is kept to be put back for the tests
    // that follow.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // A file where the temporary folder should be: no folder can be made under it.
    const QString blocked = makeFile(QStringLiteral("not-a-folder"), 1);
    qputenv("TMPDIR", blocked.toUtf8());
    // The video can still be written here, because makeFile uses the folder made in SetUp and not
    // the blocked one.
    uploadAll({photo, makeFile(QStringLiteral("MVI_0200.mp4"), 2000)});
    // Put back before the checks. A failed assertion inside uploadAll returns from that helper
    // alone, so this line is still reached.
    qputenv("TMPDIR", savedTemp);
    // qgetenv gives an empty value for a variable that was not set, so an empty one is removed
    // instead of being left behind as set.
    if (savedTemp.isEmpty())
        qunsetenv("TMPDIR");

    EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
    // Compares the start alone, since the folder name goes on after this prefix.
    EXPECT_TRUE(item(0).detail.startsWith(QStringLiteral("Folder sementara tidak dapat dibuat: ") + blocked
                                                     + QStringLiteral("/Trovara-GoogleDrive-Watermark-")))
        << item(0).detail.toStdString();
    // A video needs no marked copy and so no temporary folder, and the failure before it must not
    // stop the queue.
    EXPECT_EQ(item(1).status, GoogleDriveQueueItem::succeeded);
    EXPECT_EQ(driveFile(QStringLiteral("IMG_0200.jpg")), nullptr);
}

} // namespace trovara::test

namespace trovara::test {

// A success status is not enough: the reply must also carry the id or the session address the next
// step depends on. Without it the file fails with a text for that step.
TEST_F(DriveUploadTest, ADriveReplyWithoutTheFieldsFailsTheFileAndKeepsNothingAsUploaded)
{
    struct Case
    {
        const char *name;
        // Chooses the route: 1000 bytes go as multipart, 5 MiB through a resumable session.
        qint64 size;
        std::function<void()> arrange;
        QString detail;
    };
    const QList<Case> cases = {
        {"multipart answer without id", 1000,
         [this] { google.apis().on("POST", FakeDrive::uploadPath, FakeReply::json(200, QJsonObject{{"id", ""}})); },
         QStringLiteral("Multipart upload mendapat respons sukses, tetapi Google Drive tidak mengirim ID file.")},
        {"session opened without Location", 5 * 1024 * 1024,
         [this] { google.apis().on("POST", FakeDrive::uploadPath, FakeReply::json(200, QJsonObject{})); },
         QStringLiteral("Google Drive tidak mengirim URL sesi upload.")},
        {"last chunk answered without id", 5 * 1024 * 1024,
         [this] {
             // 5 MiB fit into a single chunk of up to 8 MiB, so the first chunk is also the last
             // and this reply ends the transfer.
             google.drive().chunkHook = [](auto &, auto &) { return std::optional(FakeReply::json(200, QJsonObject{{"name", "x"}})); };
         },
         QStringLiteral("Upload resumable selesai, tetapi Google Drive tidak mengirim ID file.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Installs the fake's own routes again, so a POST answer replaced by the previous case is
        // gone before arrange sets the next.
        resetCase();
        c.arrange();
        uploadAll({makeFile(QStringLiteral("f.mp4"), c.size)});
        EXPECT_EQ(item(0).status, GoogleDriveQueueItem::failed);
        EXPECT_EQ(item(0).detail, c.detail);
        // resetCase removes the remembered fingerprints, so an entry found here could come only
        // from this failed file.
        EXPECT_TRUE(service->uploadedFingerprints().isEmpty());
        EXPECT_TRUE(handedToBib.isEmpty());
    }
}

} // namespace trovara::test
