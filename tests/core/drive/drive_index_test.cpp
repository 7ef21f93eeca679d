/*
 * Checks how GoogleDriveService lists the images in a Drive folder and downloads single images to
 * a temporary folder, with a fake Drive answering the requests. Each test fills the fake first,
 * takes a service from signedIn() or make(), runs its asynchronous calls to the end with
 * test::run, and compares both the result and the requests the fake recorded. Recorded requests
 * add up within a test, so a count holds only since the last clearRequests(). Error texts are
 * compared word for word, so rewording a message in the service means changing it here too.
 */
#include "drive_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace trovara {
namespace {

using namespace std::chrono_literals;
using test::FakeDrive;
using test::FakeReply;

// Serves a body one byte over the download limit from a thread of its own (in the clear: the size is
// the point), so the client reads it as fast as a real server would send it.
class HugeFilePeer : public QThread
{
public:
    // The body is built before the thread starts, and both members are const, so run() can read
    // them from its own thread without a lock. One byte over is the smallest size that breaks the
    // limit.
    explicit HugeFilePeer(QByteArray authorization)
        : m_authorization(std::move(authorization))
        , m_body(GoogleDriveService::indexDownloadLimit + 1, 'x')
    {
    }
    ~HugeFilePeer() override
    {
        // quit() ends the exec() loop in run(), and wait() blocks until run() has returned.
        // Without the wait, the members could be destroyed while the route's lambda, which holds
        // this, still uses them.
        quit();
        wait();
    }

    void run() override
    {
        // Made and destroyed inside run(), so the peer lives in the thread whose exec() loop
        // serves its connections.
        test::FakePeer peer;
        peer.onPrefix("GET", FakeDrive::filesPath + QStringLiteral("/"), [this](const test::RecordedRequest &r) {
            return r.header("Authorization") == m_authorization ? FakeReply::raw(200, m_body, "image/tiff")
                                                                 : FakeReply::json(401, QJsonObject{});
        });
        if (peer.start())
            url = peer.url();
        // url is written before ready is stored, and the test loads ready before it reads url, so
        // the atomic also publishes the plain QUrl. It is set even when start() fails; url is then
        // empty.
        ready.store(true);
        exec();
    }

    std::atomic<bool> ready{false};
    QUrl url;

private:
    const QByteArray m_authorization;
    const QByteArray m_body;
};

class DriveIndex : public test::DriveTest
{
protected:
    static QStringList names(const QList<GoogleDriveIndexFile> &files)
    {
        QStringList out;
        for (const auto &f : files)
            out.append(f.name);
        return out;
    }
    // Builds a listing record by hand with the optional fields unset, so a download test can use a
    // made-up identifier, name or type without listing a folder first.
    GoogleDriveIndexFile indexed(const QString &id, const QString &name, const QString &mimeType = QStringLiteral("image/jpeg"))
    {
        return GoogleDriveIndexFile{id, name, mimeType, std::nullopt, std::nullopt, std::nullopt};
    }
    // A folder that does not exist yet gives an empty list, so this may be called before the first
    // download.
    static QStringList downloaded()
    {
        return QDir(QDir::tempPath() + QStringLiteral("/TrovaraDriveIndex")).entryList(QDir::Files);
    }
};

TEST_F(DriveIndex, ListsImagesBreadthFirstReadingEachFolderOnce)
{
    FakeDrive &d = google.drive();
    const QString root = d.addFolder(QStringLiteral("Originals"));
    const QString later = d.addFolder(QStringLiteral("aaa-sub"), root);
    const QString other = d.addFolder(QStringLiteral("bbb-sub"), root);
    const QString deep = d.addFolder(QStringLiteral("deep"), later);
    const QString shared = d.addFolder(QStringLiteral("shared"), later);
    // The folder now has two parents, so the walk meets it under both aaa-sub and bbb-sub. It must
    // still be read once, and once.jpg must appear once in the result.
    d.file(shared)->parents.append(other);
    d.addFile(QStringLiteral("zeta.jpg"), QStringLiteral("image/jpeg"), root, "z");
    // The type is in capitals to show that the image check ignores case. The video and the
    // shortcut below must be left out of the list.
    d.addFile(QStringLiteral("Alpha.PNG"), QStringLiteral("IMAGE/PNG"), root, "a");
    d.addFile(QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), root, "v");
    d.addFile(QStringLiteral("pintasan"), QStringLiteral("application/vnd.google-apps.shortcut"), root, {});
    d.addFile(QStringLiteral("a1.jpg"), QStringLiteral("image/jpeg"), later, "1");
    d.addFile(QStringLiteral("b1.jpg"), QStringLiteral("image/jpeg"), other, "2");
    d.addFile(QStringLiteral("deep.jpg"), QStringLiteral("image/jpeg"), deep, "3");
    d.addFile(QStringLiteral("once.jpg"), QStringLiteral("image/jpeg"), shared, "4");
    GoogleDriveService &drive = signedIn();

    // The blank and the line break around the identifier must be trimmed, or the query compared
    // further down would not match. With false, the subfolders are not entered.
    const auto flat = test::run(drive.listImageFilesForIndex(QStringLiteral(" ") + root + QStringLiteral("\n"), false));
    ASSERT_TRUE(flat.ok()) << describe(flat.error()).toStdString();
    EXPECT_EQ(names(*flat), (QStringList{"Alpha.PNG", "zeta.jpg"}));
    EXPECT_EQ(flat->first().size, QStringLiteral("1"));
    EXPECT_EQ(flat->first().parents, QStringList{root});

    const auto all = test::run(drive.listImageFilesForIndex(root, true));
    ASSERT_TRUE(all.ok());
    // The two root files come first, then a1 and b1 from the next level, then deep and once from
    // the level below. A depth-first walk would put deep.jpg before b1.jpg.
    EXPECT_EQ(names(*all), (QStringList{"Alpha.PNG", "zeta.jpg", "a1.jpg", "b1.jpg", "deep.jpg", "once.jpg"}));
    const auto requests = google.apis().requests("GET", FakeDrive::filesPath);
    // The flat call makes one request and the recursive call five: root, aaa-sub, bbb-sub, deep
    // and shared. A second visit to shared would make it seven.
    EXPECT_EQ(requests.size(), 1 + 5) << "each folder is read once";
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("'%1' in parents and trashed = false").arg(root));
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("pageSize")), QStringLiteral("50"));
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded),
              QStringLiteral("nextPageToken,files(id,name,mimeType,modifiedTime,size,parents)"));
}

TEST_F(DriveIndex, FollowsPagesAndFailsAsAWholeOnBadInput)
{
    const QString root = google.drive().addFolder(QStringLiteral("Banyak"));
    for (int i = 0; i < 120; ++i)
        google.drive().addFile(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("image/jpeg"), root, "x");
    GoogleDriveService &drive = signedIn();
    const auto listed = test::run(drive.listImageFilesForIndex(root, true));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 120);
    // With 50 files to a page, 120 files arrive as 50, 50 and 20, which takes three requests.
    EXPECT_EQ(google.apis().count("GET", FakeDrive::filesPath), 3);

    struct Case
    {
        const char *name;
        QString folderID;
        std::optional<FakeReply> reply;
        QString error;
        int requests;
    };
    // In the first case each reply names the same next page: the first request learns the token,
    // the second gets it again, and the listing stops after two. The blank and the quoted
    // identifiers must fail before a request is made, because the identifier is placed between
    // single quotes in the query. The subfolder "a/b" costs only the request that reports it.
    const Case cases[] = {
        {"page token repeats", root,
         FakeReply::json(200, QJsonObject{{"files", QJsonArray{}}, {"nextPageToken", "loop"}}),
         QStringLiteral("Google Drive mengirim halaman daftar yang sama dua kali. Daftar dihentikan; silakan coba lagi."), 2},
        {"file without type", root, FakeReply::json(200, QJsonObject{{"files", QJsonArray{QJsonObject{{"id", "x"}, {"name", "x.jpg"}}}}}),
         QStringLiteral("Respons Google tidak dapat dibaca (kolom \"mimeType\" tidak ada)."), 1},
        {"blank folder", QStringLiteral(" \n"), std::nullopt, QStringLiteral("Pilih folder Google Drive terlebih dahulu."), 0},
        {"quote in the identifier", QStringLiteral("x' or name contains 'a"), std::nullopt,
         QStringLiteral("ID folder Google Drive tidak valid."), 0},
        {"subfolder with a foreign identifier", root,
         FakeReply::json(200, QJsonObject{{"files", QJsonArray{QJsonObject{{"id", "a/b"}, {"name", "sub"},
                                                                           {"mimeType", FakeDrive::folderMimeType}}}}}),
         QStringLiteral("ID folder Google Drive tidak valid."), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The default routes come back so that the reply of one case does not answer the next, and
        // the log is emptied so that the count below covers this case alone.
        google.installDefaultRoutes();
        google.apis().clearRequests();
        if (c.reply)
            google.apis().on("GET", FakeDrive::filesPath, *c.reply);
        const auto result = test::run(drive.listImageFilesForIndex(c.folderID, true));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(describe(result.error()), c.error);
        EXPECT_EQ(google.apis().count("GET", FakeDrive::filesPath), c.requests);
    }

    // The keyring is emptied before make(), so the new service finds no stored sign-in.
    keyring->items.clear();
    EXPECT_EQ(describe(test::run(make().listImageFilesForIndex(root, true)).error()),
              QStringLiteral("Login ke Google Drive terlebih dahulu."));
}

TEST_F(DriveIndex, DownloadsIntoItsOwnTemporaryFolderUnderANewName)
{
    const QString root = google.drive().addFolder(QStringLiteral("Originals"));
    const QString photo = google.drive().addFile(QStringLiteral("DSC_0001.JPG"), QStringLiteral("image/jpeg"), root, "JPEGDATA");
    const QString bare = google.drive().addFile(QStringLiteral("tanpa-ekstensi"), QStringLiteral("image/jpeg"), root, "RAW");
    GoogleDriveService &drive = signedIn();

    const auto first = test::run(drive.downloadImageForIndex(indexed(photo, QStringLiteral("DSC_0001.JPG"))));
    ASSERT_TRUE(first.ok()) << describe(first.error()).toStdString();
    const QFileInfo info(first->toLocalFile());
    EXPECT_EQ(info.absolutePath(), QDir(QDir::tempPath() + QStringLiteral("/TrovaraDriveIndex")).absolutePath());
    // The local name is an upper-case UUID plus the extension of the Drive name in its own case.
    // Photos that share a name on Drive therefore do not overwrite each other.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.JPG$"))
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();
    QFile file(info.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "JPEGDATA");
    const auto request = google.apis().requests().last();
    EXPECT_EQ(request.rawQuery, QStringLiteral("alt=media"));
    EXPECT_EQ(request.header("Cache-Control"), "no-store");
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));

    // This name has no extension to keep, and the image/jpeg file must end in .jpg. The slash in
    // it must not stop the download.
    const auto second = test::run(drive.downloadImageForIndex(indexed(bare, QStringLiteral("sub/tanpa-ekstensi"))));
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->fileName().endsWith(QStringLiteral(".jpg")));
    EXPECT_NE(second->fileName(), first->fileName());
    // The folder lies in the system's temporary path and outlasts the test, so the test removes
    // what it downloaded.
    QFile::remove(first->toLocalFile());
    QFile::remove(second->toLocalFile());
}

TEST_F(DriveIndex, RefusesWhatIsNotAnImageIsEmptyTooLargeOrStalls)
{
    const QString root = google.drive().addFolder(QStringLiteral("Originals"));
    const QString empty = google.drive().addFile(QStringLiteral("kosong.jpg"), QStringLiteral("image/jpeg"), root, {});
    const QString stalled = google.drive().addFile(QStringLiteral("macet.jpg"), QStringLiteral("image/jpeg"), root, "x");
    google.apis().on("GET", FakeDrive::filesPath + QStringLiteral("/") + stalled, FakeReply::stall());
    GoogleDriveService &drive = signedIn();
    // Earlier runs may have left files in the folder, so the last check compares with this list
    // and not with an empty one.
    const QStringList before = downloaded();
    const QString tooBig = QStringLiteral("Ukuran foto kosong atau melebihi batas 150 MB.");

    struct Case
    {
        const char *name;
        GoogleDriveIndexFile file;
        QString error;
        bool requested;
    };
    // Type and identifier are checked before anything is sent, so the first two cases must leave
    // the request log empty. The other two need an answer from Drive first. An empty body gets the
    // same error text as one that is too large.
    const Case cases[] = {
        {"video", indexed(root, QStringLiteral("clip.mp4"), QStringLiteral("video/mp4")), QStringLiteral("File bukan gambar."), false},
        {"foreign identifier", indexed(QStringLiteral("../../about"), QStringLiteral("x.jpg")),
         QStringLiteral("ID file Google Drive tidak valid."), false},
        {"empty", indexed(empty, QStringLiteral("kosong.jpg")), tooBig, true},
        {"gone", indexed(QStringLiteral("file_9999"), QStringLiteral("hilang.jpg")),
         QStringLiteral("Google API HTTP 404: File not found: file_9999."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.apis().clearRequests();
        const auto result = test::run(drive.downloadImageForIndex(c.file));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(describe(result.error()), c.error);
        EXPECT_EQ(google.apis().requests().isEmpty(), !c.requested);
    }

    // One byte over 150 MiB is refused while it arrives.
    const QString token = *test::run(drive.validAccessToken());
    HugeFilePeer huge("Bearer " + token.toUtf8());
    huge.start();
    ASSERT_TRUE(test::waitUntil([&] { return huge.ready.load(); }, 60000));
    GoogleDriveConfiguration local = google.configuration();
    local.driveApiURL = huge.url;
    GoogleDriveService &large = make(local);
    const auto oversized = test::run(large.downloadImageForIndex(indexed(QStringLiteral("file_big"), QStringLiteral("besar.tif"))));
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(describe(oversized.error()), tooBig);

    // A stalled transfer ends at the download's own time-out.
    GoogleDriveConfiguration impatient = google.configuration();
    // Shortened so that the test does not have to sit through the configured time-out.
    impatient.downloadTimeout = 300ms;
    GoogleDriveService &waiting = make(impatient);
    const auto result = test::run(waiting.downloadImageForIndex(indexed(stalled, QStringLiteral("macet.jpg"))));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(describe(result.error()), QStringLiteral("Waktu permintaan habis."));
    EXPECT_EQ(downloaded(), before) << "a refused download leaves no file behind";
}

} // namespace
} // namespace trovara
