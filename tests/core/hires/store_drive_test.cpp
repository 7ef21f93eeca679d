/*
 * Tests originals that are kept in a Google Drive folder, with scripted coroutines in place of the
 * Drive calls. Choosing a folder makes the store list it, index the names and match them with the
 * open requests; a match is downloaded to a temporary file, sent, and the file deleted. The script
 * is shared between the test and the coroutines, so a test can hold a listing or download at a
 * gate, change the store meanwhile, and then let it go on. This makes the awkward moments, such as
 * a changed folder or a stop during a download, repeatable.
 */
#include "hires_fixture.h"

#include "core/common/signal_awaiter.h"

#include <QCoroTimer>

using namespace trovara;
using Status = HiResRequest::Status;
using namespace std::chrono_literals;

namespace {

// The Drive folder as the test scripts it: files per folder, a gate that holds listings, and
// downloads copied from local photos.
struct DriveScript
{
    // Keyed by folder ID. An ID without an entry makes the listing fail, which differs from a
    // folder with an empty list.
    QHash<QString, QList<GoogleDriveIndexFile>> folders;
    QHash<QString, QString> downloads; // file id -> local photo
    // Both hold flags are read when a call reaches the gate; clearing one does not free a call
    // that already waits there.
    bool holdListings = false;
    bool holdDownloads = false;
    // Lets a test wait until a download has really reached the gate.
    int heldDownloads = 0;
    // Its cancelRequested signal serves as the release. One emission frees everything waiting at
    // that moment and is not remembered for later calls.
    CancellationState gate;
    // Paths of the temporary copies handed to the store, kept so that tests can check they were
    // deleted.
    QStringList downloaded;
};

// The arguments are taken by value because the coroutine outlives the call that started it;
// references could dangle once it is suspended.
QCoro::Task<Result<QList<GoogleDriveIndexFile>, QString>> scriptedListing(std::shared_ptr<DriveScript> script, QString folderID)
{
    if (script->holdListings)
        co_await nextSignal(&script->gate, &CancellationState::cancelRequested);
    // Looked up after the gate, so the answer reflects the script at the time of release.
    if (!script->folders.contains(folderID))
        co_return Err{QStringLiteral("Folder Google Drive tidak ditemukan.")};
    co_return script->folders.value(folderID);
}

QCoro::Task<Result<QString, QString>> scriptedDownload(std::shared_ptr<DriveScript> script, GoogleDriveIndexFile file)
{
    // Forces a suspension, so a download never completes inside the call that starts it, as a real
    // one would not either.
    co_await QCoro::sleepFor(1ms);
    if (script->holdDownloads) {
        // Counted before the wait, since nothing after the wait runs until the gate opens.
        ++script->heldDownloads;
        co_await nextSignal(&script->gate, &CancellationState::cancelRequested);
    }
    if (!script->downloads.contains(file.id))
        co_return Err{QStringLiteral("Drive HTTP 404")};
    // A fresh UUID keeps downloads apart. The original's extension is kept because the store's
    // payload step refuses files by extension.
    const QString path = QDir::tempPath() + QStringLiteral("/TrovaraDriveIndex/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                         + QLatin1Char('.') + QFileInfo(file.name).suffix();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The store gets a copy, so deleting it leaves the test's own photo alone.
    QFile::copy(script->downloads.value(file.id), path);
    script->downloaded.append(path);
    co_return path;
}

GoogleDriveIndexFile driveFile(const QString &id, const QString &name)
{
    return GoogleDriveIndexFile{id, name, QStringLiteral("image/jpeg"), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

// Uses the same fixture, but builds the store with the two Drive callbacks added; a store from
// makeStore() would lack them.
class HiResDriveOriginals : public test::HiResStoreTest
{
protected:
    HiResMonitorStore &makeDriveStore()
    {
        HiResMonitorEnvironment env = environment();
        // The lambda holds its own share of the script, so the script lives as long as any store
        // or coroutine that uses it.
        env.listDriveOriginals = [script = script](QString id) { return scriptedListing(script, id); };
        env.downloadDriveOriginal = [script = script](GoogleDriveIndexFile file) { return scriptedDownload(script, file); };
        store = std::make_unique<HiResMonitorStore>(env);
        return *store;
    }

    std::shared_ptr<DriveScript> script = std::make_shared<DriveScript>();
};

// Follows one request the whole way: choose a folder, index it, match by name, download, check the
// EXIF, deliver, and remove the temporary file.
TEST_F(HiResDriveOriginals, AListedFolderIsIndexedByNameAndItsMatchesAreSent)
{
    lumora.hiRes().listingsBeforeProcessed = 0;
    raise(QStringLiteral("ph-1"), QStringLiteral("IMG_0001.jpg"));
    HiResRequest waiting = request(QStringLiteral("ph-1"), Status::retry, QStringLiteral("IMG_0001.jpg"));
    waiting.autoSendWhenMatched = false;
    // These three values equal kCanonExif, which is written into the Drive photo below, so the
    // match holds on camera data as well as on name.
    waiting.remoteCaptureDate = QStringLiteral("2026:01:01 08:30:00");
    waiting.remoteCameraMake = QStringLiteral("Canon");
    waiting.remoteCameraModel = QStringLiteral("Canon EOS R6");
    storeRequests({waiting});
    // f2 and f4 fold to the same key, and f2 wins because it is listed first. Only f2 has a
    // download, so choosing f4 would fail the send.
    script->folders.insert(QStringLiteral("folder-1"), {driveFile(QStringLiteral("f1"), QStringLiteral("b.jpg")),
                                                        driveFile(QStringLiteral("f2"), QStringLiteral("IMG_0001.JPG")),
                                                        driveFile(QStringLiteral("f3"), QStringLiteral("A.jpg")),
                                                        driveFile(QStringLiteral("f4"), QStringLiteral("img_0001.jpg"))});
    script->downloads.insert(QStringLiteral("f2"), test::writePhoto(folderPath(QStringLiteral("drive/IMG_0001.JPG")), 90, 60, test::kCanonExif));
    HiResMonitorStore &hiRes = makeDriveStore();

    // A blank ID changes nothing, not even the status text.
    hiRes.setDriveOriginalFolder(QStringLiteral("  \n"), QStringLiteral("Ignored"));
    EXPECT_TRUE(hiRes.driveOriginalFolderID().isEmpty());
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Menunggu permintaan Hi-Res Lumora"));

    // The ID is stored without its outer spaces, as the script knows the folder only as
    // "folder-1".
    hiRes.setDriveOriginalFolder(QStringLiteral(" folder-1 "), QStringLiteral("Originals"));
    EXPECT_EQ(hiRes.driveOriginalFolderID(), QStringLiteral("folder-1"));
    EXPECT_EQ(UserDefaults::standard().stringValue(HiResMonitorStore::driveOriginalFolderIDKey), QStringLiteral("folder-1"));
    ASSERT_TRUE(test::waitUntil([&] { return !hiRes.isIndexingDriveOriginals(); }));
    EXPECT_EQ(hiRes.driveFileMatch(waiting)->id, QStringLiteral("f2"));
    QStringList names;
    for (const GoogleDriveIndexFile &file : hiRes.driveOriginalFilesForSearch())
        names.append(file.name);
    // The search list is sorted without regard to case, so "A.jpg" precedes "b.jpg"; the two IMG
    // names tie and keep the order of the listing.
    EXPECT_EQ(names, (QStringList{QStringLiteral("A.jpg"), QStringLiteral("b.jpg"), QStringLiteral("IMG_0001.JPG"),
                                  QStringLiteral("img_0001.jpg")}));

    // The one matching request is sent although it waited for the Send button; the download goes with the send.
    ASSERT_TRUE(test::waitUntil([&] { return hiRes.requests().first().status == Status::completed; }));
    ASSERT_EQ(script->downloaded.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(script->downloaded.first()));
    // The photo on Drive is 90 pixels wide while the raised request says 1200, so this proves that
    // the downloaded file was delivered.
    EXPECT_EQ(lumora.hiRes().request(QStringLiteral("ph-1"))->deliveredWidth, 90);
}

// Switches folders while listings are held at the gate. Results for a choice that has since been
// replaced must not reach the index.
TEST_F(HiResDriveOriginals, AListingCountsOnlyForTheFolderStillChosen)
{
    script->folders.insert(QStringLiteral("a"), {driveFile(QStringLiteral("fa"), QStringLiteral("a.jpg"))});
    script->folders.insert(QStringLiteral("b"), {driveFile(QStringLiteral("fb"), QStringLiteral("b.jpg"))});
    script->holdListings = true;
    HiResMonitorStore &hiRes = makeDriveStore();
    hiRes.setDriveOriginalFolder(QStringLiteral("a"), QStringLiteral("A"));
    // Clearing ends the indexing state at once, without waiting for the held listing, and removes
    // the saved folder ID.
    hiRes.clearDriveOriginalFolder();
    EXPECT_FALSE(hiRes.isIndexingDriveOriginals());
    EXPECT_FALSE(UserDefaults::standard().contains(HiResMonitorStore::driveOriginalFolderIDKey));
    hiRes.setDriveOriginalFolder(QStringLiteral("b"), QStringLiteral("B"));
    // Back to "a": comparing folder IDs alone could not tell this choice from the first one.
    hiRes.setDriveOriginalFolder(QStringLiteral("a"), QStringLiteral("A"));
    // Cleared before the release so that the listing of "missing" further down runs straight
    // through.
    script->holdListings = false;
    Q_EMIT script->gate.cancelRequested();
    ASSERT_TRUE(test::waitUntil([&] { return !hiRes.isIndexingDriveOriginals(); }));
    // Gives any late listing time to finish and spoil the index before it is checked.
    test::spin(20);
    EXPECT_EQ(hiRes.driveOriginalFilesForSearch().size(), 1);
    EXPECT_EQ(hiRes.driveOriginalFilesForSearch().first().id, QStringLiteral("fa"));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Google Drive siap: 1 foto terindeks. Original diunduh hanya saat diperlukan."));

    // A folder that cannot be read also drops the files of the previous one, so no match can come
    // from a folder no longer chosen.
    hiRes.setDriveOriginalFolder(QStringLiteral("missing"), QStringLiteral("M"));
    ASSERT_TRUE(test::waitUntil([&] { return !hiRes.isIndexingDriveOriginals(); }));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Gagal membaca folder Google Drive: Folder Google Drive tidak ditemukan."));
    EXPECT_TRUE(hiRes.driveOriginalFilesForSearch().isEmpty());
}

// The folder lists x.jpg, but the script has no download for its ID. The request must return to
// retry with the reason, not stay in preparation.
TEST_F(HiResDriveOriginals, AFailedDownloadPutsTheRequestBackToRetry)
{
    HiResRequest waiting = request(QStringLiteral("ph-1"), Status::waiting, QStringLiteral("x.jpg"));
    storeRequests({waiting});
    script->folders.insert(QStringLiteral("f"), {driveFile(QStringLiteral("gone"), QStringLiteral("x.jpg"))});
    HiResMonitorStore &hiRes = makeDriveStore();
    hiRes.setDriveOriginalFolder(QStringLiteral("f"), QStringLiteral("F"));
    ASSERT_TRUE(test::waitUntil([&] { return hiRes.requests().first().status == Status::retry; }));
    EXPECT_EQ(hiRes.requests().first().message, QStringLiteral("Gagal mengunduh Original Google Drive: Drive HTTP 404"));
}

// The download is allowed to succeed after the store has been stopped, so the store receives a
// file that it may no longer use.
TEST_F(HiResDriveOriginals, ADownloadStoppedMidwayPutsTheRequestBackToRetry)
{
    HiResRequest waiting = request(QStringLiteral("ph-1"), Status::waiting, QStringLiteral("x.jpg"));
    storeRequests({waiting});
    script->folders.insert(QStringLiteral("f"), {driveFile(QStringLiteral("d1"), QStringLiteral("x.jpg"))});
    // A real photo stands ready, so the failure expected below can come only from the stop.
    script->downloads.insert(QStringLiteral("d1"), test::writePhoto(folderPath(QStringLiteral("drive/x.jpg")), 40, 30));
    script->holdDownloads = true;
    HiResMonitorStore &hiRes = makeDriveStore();
    hiRes.setDriveOriginalFolder(QStringLiteral("f"), QStringLiteral("F"));
    // The stop must fall in the middle of the download, so the test waits until it stands at the
    // gate.
    ASSERT_TRUE(test::waitUntil([&] { return script->heldDownloads == 1; }));
    EXPECT_EQ(hiRes.requests().first().message, QStringLiteral("Mengunduh Original yang cocok dari Google Drive…"));
    hiRes.stopForApplicationTermination();
    // Released after the stop: the scripted download ignores the stop and still hands over its
    // file.
    Q_EMIT script->gate.cancelRequested();
    ASSERT_TRUE(test::waitUntil([&] { return hiRes.requests().first().status == Status::retry; }));
    EXPECT_EQ(hiRes.requests().first().message, QStringLiteral("Gagal mengunduh Original Google Drive: Unduhan dibatalkan."));
    // One recorded path shows that the download did finish; the next check shows that the store
    // deleted the unused file.
    ASSERT_EQ(script->downloaded.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(script->downloaded.first()));
}
