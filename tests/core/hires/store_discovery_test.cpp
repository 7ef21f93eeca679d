/*
 * Tests the discovery round, in which the store asks Lumora for open hi-res requests and merges
 * the answer into its own list. Each test plants settings, saved requests and listed content,
 * builds the store, and then runs a round with check() or lets the polling loop start one. The
 * results are read from the request list, the status text and the number of listings the fake
 * server has received. Anything the store loads at its start must be saved before enabledStore()
 * or makeStore().
 */
#include "hires_fixture.h"

using namespace trovara;
using Status = HiResRequest::Status;
using namespace std::chrono_literals;

// Adds the few steps that nearly every discovery test repeats. check() and contentIDs() use the
// store directly, so one must have been built first.
class HiResDiscoveryCheck : public test::HiResStoreTest
{
protected:
    // The setting is written before the store is built, so the store starts with the monitor
    // already on.
    HiResMonitorStore &enabledStore()
    {
        UserDefaults::standard().set(HiResMonitorStore::enabledKey, true);
        return makeStore();
    }

    // Runs a whole round to its end, so a test can read the results on the next line without
    // waiting.
    void check() { test::run(store->performDiscoveryCheck()); }

    // Keeps the store's order, which the tests compare as well.
    QStringList contentIDs() const
    {
        QStringList out;
        for (const HiResRequest &r : store->requests())
            out.append(r.contentID);
        return out;
    }

    // Counts from the last clearing of the fake's request log, which resetState() does before each
    // test.
    int listings() { return lumora.api().count("GET", QStringLiteral("/gs/v5/creations")); }
};

// The two refusals differ in one detail: a round with the monitor off leaves the time of the last
// check empty, while a signed-out round records it.
TEST_F(HiResDiscoveryCheck, OffOrSignedOutAsksLumoraNothing)
{
    makeStore();
    check();
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Hi-Res Otomatis nonaktif — aktifkan monitor untuk menerima dan mengirim "
                                                     "permintaan Lumora."));
    EXPECT_FALSE(store->lastCheckedAt());

    store->setEnabled(true);
    token.reset();
    check();
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Login Lumora diperlukan untuk menerima permintaan Hi-Res otomatis"));
    EXPECT_EQ(store->lastCheckedAt(), clock.now());
    // Covers both rounds: neither may reach the server.
    EXPECT_EQ(listings(), 0);
}

// A listed request without a row gets one in front of the saved rows, so A, B and C, raised in
// that order, end up as C, B, A. A retry row that Lumora doesn't list is dropped unless it is
// marked for manual sending.
TEST_F(HiResDiscoveryCheck, NewContentEntersAtTheFrontAndStaleRetriesLeave)
{
    HiResRequest staleRetry = request(QStringLiteral("gone"), Status::retry);
    HiResRequest manualRetry = request(QStringLiteral("manual"), Status::retry);
    // The only difference from staleRetry that matters here; it keeps the row through both rounds.
    manualRetry.requiresManualSend = true;
    storeRequests({staleRetry, manualRetry, request(QStringLiteral("waiting")), request(QStringLiteral("failed"), Status::failed)});
    enabledStore();
    for (const char *id : {"A", "B", "C"})
        raise(QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".jpg"));
    check();
    EXPECT_EQ(contentIDs(), (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("manual"),
                                         QStringLiteral("waiting"), QStringLiteral("failed")}));
    // Checks that the listing's fields were copied into the new row. It waits as retry because
    // neither the upload records nor a folder offers an original.
    const HiResRequest &a = *find(QStringLiteral("A"));
    EXPECT_EQ(a.status, Status::retry);
    EXPECT_EQ(a.remotePhotoID, QStringLiteral("A"));
    EXPECT_EQ(a.treeEventName, QStringLiteral("Jakarta Marathon 2026"));
    EXPECT_EQ(a.remoteCameraModel, QStringLiteral("Canon EOS R6"));
    EXPECT_EQ(a.imageWidth, 1200);
    EXPECT_EQ(a.remotePhotoURL, QStringLiteral("https://cdn.lumora.example/originals/A.jpg"));
    EXPECT_EQ(a.message, QStringLiteral("Permintaan masuk — menunggu original cocok…"));
    EXPECT_EQ(store->discoveredCount(), 3);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Permintaan Hi-Res masuk — menunggu file original yang cocok"));

    // Lumora stops listing them: retry requests go, others stay.
    lumora.hiRes().clear();
    // A, B and C are retry rows themselves, so an empty listing removes them just as the first
    // round removed "gone".
    check();
    EXPECT_EQ(contentIDs(), (QStringList{QStringLiteral("manual"), QStringLiteral("waiting"), QStringLiteral("failed")}));
    EXPECT_EQ(store->discoveredCount(), 0);
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Monitor aktif — tidak ada permintaan Hi-Res baru"));
}

// Two records stop a listed photo from coming back: the ledger of deliveries, which lapses with
// time, and the list of dismissed IDs.
TEST_F(HiResDiscoveryCheck, DeliveredAndDismissedContentIsNotCreatedAgain)
{
    // The entries lie 23 and 25 hours back, on either side of the point where a delivery stops
    // blocking. Only "old" may be created again.
    const QJsonObject ledger{{QStringLiteral("recent"), json::toReferenceSeconds(clock.now().addSecs(-23 * 3600))},
                             {QStringLiteral("old"), json::toReferenceSeconds(clock.now().addSecs(-25 * 3600))}};
    TrovaraLargeDataStore::set(QJsonDocument(ledger).toJson(), HiResMonitorStore::completedLedgerKey);
    UserDefaults::standard().set(HiResMonitorStore::dismissedContentIDsKey, QStringList{QStringLiteral("dismissed")});
    enabledStore();
    for (const char *id : {"recent", "old", "dismissed"})
        raise(QString::fromLatin1(id), QStringLiteral("x.jpg"));
    check();
    EXPECT_EQ(contentIDs(), QStringList{QStringLiteral("old")});
    // The count is of what Lumora listed, including the two that were held back.
    EXPECT_EQ(store->discoveredCount(), 3);
}

// A known row takes over the values a listing carries and keeps its own where the listing is
// silent. Its status is not touched.
TEST_F(HiResDiscoveryCheck, KnownRequestsAreRefreshedFieldByField)
{
    HiResRequest known = request(QStringLiteral("k"), Status::waiting, QStringLiteral("old.jpg"));
    known.treeEventName = QStringLiteral("Keep Me");
    known.remoteCameraMake = QStringLiteral("Old Make");
    storeRequests({known});
    enabledStore();
    // Replaces the fake's listing with one that holds only the ID and an address, so every other
    // field is absent.
    lumora.api().on("GET", QStringLiteral("/gs/v5/creations"),
                    test::FakeReply::json(200, QJsonArray{QJsonObject{{QStringLiteral("content_id"), QStringLiteral("k")},
                                                                     {QStringLiteral("url"), QStringLiteral("https://cdn/k.jpg")}}}));
    // Taken after the store has loaded, so that only the effect of the rounds is measured.
    const qint64 revision = store->requestsRevision();
    check();
    // Only an address changed: nothing is saved, the views still see it.
    EXPECT_EQ(store->requestsRevision(), revision);
    // The address is checked in the history list, the one the views read, while the kept name and
    // event are checked in the request list.
    EXPECT_EQ(store->historyRequests().first().remotePhotoURL, QStringLiteral("https://cdn/k.jpg"));
    EXPECT_EQ(store->requests().first().fileName, QStringLiteral("old.jpg"));
    EXPECT_EQ(store->requests().first().treeEventName, QStringLiteral("Keep Me"));

    // Now the listing is full: the name, make and event differ from the saved row and must replace
    // it.
    raise(QStringLiteral("k"), QStringLiteral("new.jpg"), {"2026:01:01 08:30:00", "Canon", "R6", 0});
    // Removes the scripted reply from the path; without this the second round would get the short
    // listing again.
    lumora.installDefaultRoutes();
    check();
    EXPECT_EQ(store->requests().first().fileName, QStringLiteral("new.jpg"));
    EXPECT_EQ(store->requests().first().remoteCameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(store->requests().first().treeEventName, QStringLiteral("Jakarta Marathon 2026"));
    EXPECT_EQ(store->requests().first().status, Status::waiting);
    // These changes do count as a new state to save, unlike the address alone.
    EXPECT_GT(store->requestsRevision(), revision);
}

// A server error must not be taken for an empty listing, which would remove every unlisted retry
// row.
TEST_F(HiResDiscoveryCheck, AFailedListingChangesNothingButTheStatus)
{
    // Retry is the status that would be dropped, so the row's survival proves the point.
    storeRequests({request(QStringLiteral("r"), Status::retry)});
    enabledStore();
    lumora.api().on("GET", QStringLiteral("/gs/v5/creations"), test::FakeReply::raw(500, "maintenance", "text/plain"));
    check();
    EXPECT_EQ(store->statusMessage(), QStringLiteral("Discovery Hi-Res gagal: Lumora HTTP 500: maintenance"));
    EXPECT_EQ(contentIDs(), QStringList{QStringLiteral("r")});
}

// The upload records fill in the event when the listing gives no usable one. Here the listing does
// send an event name, but "IMG_1.JPG" looks like a file name and is passed over in favour of "Bali
// Run".
TEST_F(HiResDiscoveryCheck, EventsComeFromTheUploadRecordsWhenLumoraNamesNone)
{
    // Keyed by the remote photo ID. The spaces around " tree-9 " must be gone in the request.
    uploadedCanopies.insert(QStringLiteral("ph-1"), UploadedCanopyMetadata{QStringLiteral(" tree-9 "), QStringLiteral("Bali Run"),
                                                                           QStringLiteral("https://cdn/cover.jpg"), std::nullopt,
                                                                           std::nullopt, std::nullopt});
    enabledStore();
    lumora.api().on("GET", QStringLiteral("/gs/v5/creations"),
                    test::FakeReply::json(200, QJsonArray{QJsonObject{{QStringLiteral("content_id"), QStringLiteral("ph-1")},
                                                                     {QStringLiteral("file_name"), QStringLiteral("a.jpg")},
                                                                     {QStringLiteral("event_name"), QStringLiteral("IMG_1.JPG")}}}));
    check();
    const HiResRequest &r = store->requests().first();
    EXPECT_EQ(r.treeEventName, QStringLiteral("Bali Run"));
    EXPECT_EQ(r.treeEventID, QStringLiteral("tree-9"));
    EXPECT_EQ(r.treeEventCoverURL, QStringLiteral("https://cdn/cover.jpg"));
}

// The upload records supply the original, and its camera data equals what raise() lists by
// default, so the send starts without a click.
TEST_F(HiResDiscoveryCheck, MatchedContentIsSentAutomatically)
{
    uploadOriginals.insert(QStringLiteral("ph-1"), test::writePhoto(folderPath(QStringLiteral("up/IMG_1.jpg")), 60, 40, test::kCanonExif));
    enabledStore();
    raise(QStringLiteral("ph-1"), QStringLiteral("IMG_1.jpg"));
    check();
    EXPECT_EQ(store->statusMessage(), QStringLiteral("1 permintaan Hi-Res cocok — pengiriman otomatis dimulai"));
    EXPECT_EQ(store->requests().first().status, Status::preparing);
    EXPECT_EQ(store->requests().first().message, QStringLiteral("Original cocok di indeks Lumora — pengiriman otomatis dimulai."));
    // The send has only begun when the round ends: the row is still preparing and the store
    // reports it as running.
    EXPECT_TRUE(store->isSendRunning(store->requests().first().id));
    EXPECT_EQ(store->matchedOriginalPaths().value(QStringLiteral("ph-1")), uploadOriginals.value(QStringLiteral("ph-1")));
}

// The upload records are empty here, so a match can come only from the folder. A requested name
// that the index lacks makes the round scan again before it gives up.
TEST_F(HiResDiscoveryCheck, ANewNameNotInTheFolderIndexRescansTheFolder)
{
    HiResMonitorStore &hiRes = enabledStore();
    hiRes.setOriginalFolder(QUrl::fromLocalFile(folderPath(QStringLiteral("originals"))));
    // The first scan has to be over before the photo is written; otherwise it might pick the photo
    // up and no second scan would be needed.
    ASSERT_TRUE(test::waitUntil([&] { return hiRes.lastOriginalFolderIndexScan().has_value(); }));
    // The photo arrives in the folder after the folder was indexed.
    test::writePhoto(folderPath(QStringLiteral("originals/day2/IMG_9.JPG")), 60, 40, test::kCanonExif);
    // The listing says ".jpg" and the disk ".JPG"; both fold to the key "img_9.jpg".
    raise(QStringLiteral("ph-9"), QStringLiteral("IMG_9.jpg"));
    check();
    EXPECT_TRUE(hiRes.originalFolderFileIndex().contains(QStringLiteral("img_9.jpg")));
    EXPECT_EQ(hiRes.requests().first().status, Status::preparing);
    EXPECT_EQ(hiRes.requests().first().message, QStringLiteral("Original cocok di folder terpilih — pengiriman otomatis dimulai."));
}

// Runs the real polling loop on the manual clock. Each step first waits until the loop has begun
// its pause, because advancing the clock earlier would not end a pause that does not exist yet.
TEST_F(HiResDiscoveryCheck, PollingChecksAtOnceThenEveryInterval)
{
    HiResMonitorStore &hiRes = enabledStore();
    hiRes.setPollingIntervalSeconds(30);
    hiRes.start();
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Monitor Hi-Res aktif — memeriksa permintaan Lumora"));
    EXPECT_TRUE(hiRes.endpointConfigured());
    // The first listing arrives with the clock unmoved, so polling begins with a check and not
    // with a pause.
    ASSERT_TRUE(test::waitUntil([&] { return listings() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeps.contains(30s); }));
    // A changed interval counts from the next pause on.
    hiRes.setPollingIntervalSeconds(300);
    clock.advance(30s);
    // The pause already under way still ends after 30 s; the one after it lasts the new 300 s.
    ASSERT_TRUE(test::waitUntil([&] { return listings() == 2 && clock.sleeps.contains(300s); }));
    // Polling already runs, so this must not cause an extra check.
    hiRes.ensureStarted();
    EXPECT_EQ(listings(), 2);

    hiRes.setEnabled(false);
    // Restarting with the monitor off ends the loop instead of beginning a new one.
    hiRes.restart();
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Monitor Hi-Res dimatikan"));
    EXPECT_FALSE(hiRes.isPolling());
    clock.advance(300s);
    // The condition is never true, so this uses up its whole time limit and gives a stray poll the
    // chance to show itself.
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(listings(), 2);
}
