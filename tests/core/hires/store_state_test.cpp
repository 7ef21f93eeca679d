/*
 * These tests check how the store's settings, request list and ledger survive a restart, and how
 * bad or outdated data are repaired on loading. The pattern is to write raw values into the
 * defaults or the large data store, build a store with `makeStore`, and compare both its state and
 * what it writes back. Saves are put off and joined together, so a test calls
 * `waitForPendingSaves` or `flushPendingSaves`, or polls, before it reads storage. The revision
 * number tells a real change of the list from a mere load.
 */
#include "hires_fixture.h"

#include "core/hires/hi_res_persistence.h"

using namespace trovara;
using Status = HiResRequest::Status;

using HiResStoreState = test::HiResStoreTest;

TEST_F(HiResStoreState, FirstStartHasTheDefaultsAndWritesNothing)
{
    HiResMonitorStore &hiRes = makeStore();
    EXPECT_FALSE(hiRes.isEnabled());
    EXPECT_EQ(hiRes.pollingIntervalSeconds(), 60);
    EXPECT_FALSE(hiRes.applyLUTToHiRes());
    EXPECT_FALSE(hiRes.applyWatermarkToHiRes());
    EXPECT_FALSE(hiRes.originalFolderURL());
    EXPECT_TRUE(hiRes.driveOriginalFolderID().isEmpty());
    EXPECT_TRUE(hiRes.requests().isEmpty());
    // Loading an empty list is not a change, so the revision stays at zero and, as checked below,
    // no save is scheduled.
    EXPECT_EQ(hiRes.requestsRevision(), 0);
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Menunggu permintaan Hi-Res Lumora"));
    hiRes.waitForPendingSaves();
    EXPECT_FALSE(TrovaraLargeDataStore::data(HiResMonitorStore::requestsKey));
    EXPECT_FALSE(TrovaraLargeDataStore::data(HiResMonitorStore::completedLedgerKey));
}

TEST_F(HiResStoreState, SettingsAreReadAsStoredAndWrittenOnEveryChange)
{
    // Stored intervals of 10, 30 and 900 are accepted, also as a numeric string. A number that is
    // not offered, text or a missing value gives 60: 45 becomes 60, not the nearer 30.
    const struct
    {
        QVariant stored;
        qint64 interval;
    } cases[] = {{45, 60}, {QStringLiteral("abc"), 60}, {30, 30}, {QStringLiteral("900"), 900}, {10, 10}, {QVariant(), 60}};
    for (const auto &c : cases) {
        resetState();
        UserDefaults::standard().set(HiResMonitorStore::intervalKey, c.stored);
        EXPECT_EQ(makeStore().pollingIntervalSeconds(), c.interval) << c.stored.toString().toStdString();
    }
    HiResMonitorStore &hiRes = *store;
    // The setter takes 45 as it is and saves it; the check against accepted values happens on
    // loading. That is why the store built at the end of this test reports 60.
    hiRes.setPollingIntervalSeconds(45);
    hiRes.setEnabled(true);
    hiRes.setApplyWatermarkToHiRes(true);
    // Grading stays off while the LUT library has no selected look.
    hiRes.setApplyLUTToHiRes(true);
    EXPECT_EQ(hiRes.pollingIntervalSeconds(), 45);
    EXPECT_FALSE(hiRes.applyLUTToHiRes());
    UserDefaults &defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.integerValue(HiResMonitorStore::intervalKey), 45);
    EXPECT_TRUE(defaults.boolValue(HiResMonitorStore::enabledKey));
    EXPECT_TRUE(defaults.boolValue(HiResMonitorStore::watermarkEnabledKey));
    // The refused setting is still written as an explicit false, so the key must exist as well as
    // read false.
    EXPECT_TRUE(defaults.contains(HiResMonitorStore::lutEnabledKey));
    EXPECT_FALSE(defaults.boolValue(HiResMonitorStore::lutEnabledKey));
    defaults.sync();
    // `hiRes` names the earlier store, so from here on the new one is read through `store`.
    EXPECT_EQ(makeStore().pollingIntervalSeconds(), 60);
    EXPECT_TRUE(store->isEnabled());
    EXPECT_TRUE(store->applyWatermarkToHiRes());
}

TEST_F(HiResStoreState, RequestsLeftInFlightComeBackFailedAndTheRepairIsSavedOnce)
{
    HiResRequest uploading = request(QStringLiteral("up"), Status::uploading);
    // Interrupted before anything was uploaded, this request may simply be retried. The one caught
    // uploading may have reached Lumora, so its message warns of a duplicate.
    HiResRequest linking = request(QStringLiteral("link"), Status::requestingLink);
    HiResRequest missing = request(QStringLiteral("missing"), Status::failed);
    // This text marks the failure as a missing original, which turns into a retry on loading.
    // `otherFailure` has the same status but another message and must come back unchanged.
    missing.message = QStringLiteral("File original untuk permintaan Hi-Res belum ditemukan.");
    missing.autoSendWhenMatched = false;
    HiResRequest manual = missing;
    // The copy needs its own ID, or two requests in the list would share one.
    manual.id = HiResRequest::newID();
    manual.contentID = QStringLiteral("manual");
    manual.requiresManualSend = true;
    HiResRequest otherFailure = request(QStringLiteral("other"), Status::failed);
    otherFailure.message = QStringLiteral("Lumora HTTP 500: x");
    storeRequests({uploading, linking, missing, manual, otherFailure});

    HiResMonitorStore &hiRes = makeStore();
    EXPECT_EQ(find(QStringLiteral("up"))->status, Status::failed);
    EXPECT_EQ(find(QStringLiteral("up"))->message, QStringLiteral("Proses Hi-Res terputus saat aplikasi sebelumnya ditutup. "
                                                                  "Periksa Lumora sebelum Retry untuk menghindari duplikat."));
    EXPECT_EQ(find(QStringLiteral("link"))->message,
              QStringLiteral("Proses Hi-Res terputus saat aplikasi sebelumnya ditutup. Pilih Retry untuk melanjutkan."));
    EXPECT_EQ(find(QStringLiteral("missing"))->status, Status::retry);
    EXPECT_EQ(find(QStringLiteral("missing"))->message,
              QStringLiteral("File original belum ditemukan — siap di-retry saat file tersedia."));
    EXPECT_TRUE(find(QStringLiteral("missing"))->autoSendWhenMatched);
    // The repair switches automatic sending back on for a missing original, but not where the user
    // must press Send.
    EXPECT_FALSE(find(QStringLiteral("manual"))->autoSendWhenMatched);
    EXPECT_EQ(*find(QStringLiteral("other")), otherFailure);
    // Several requests were repaired, yet the list counts as changed once.
    EXPECT_EQ(hiRes.requestsRevision(), 1);
    hiRes.waitForPendingSaves();
    EXPECT_EQ(storedRequests().at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
}

TEST_F(HiResStoreState, AnUnreadableListIsKeptAsideAndBadElementsAreSkipped)
{
    // The text breaks off inside a string, so it cannot be parsed at all and even the complete
    // first element is not loaded. The raw bytes are kept in a separate file.
    TrovaraLargeDataStore::set("[{\"contentID\":\"a\"},{\"contentID\":\"b\",\"status\":\"", HiResMonitorStore::requestsKey);
    makeStore();
    EXPECT_TRUE(store->requests().isEmpty());
    const QStringList kept = QDir(TrovaraLargeDataStore::directory()).entryList({QStringLiteral("*.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile copy(QDir(TrovaraLargeDataStore::directory()).filePath(kept.first()));
    copy.open(QIODevice::ReadOnly);
    EXPECT_TRUE(copy.readAll().startsWith("[{\"contentID\":\"a\"}"));

    resetState();
    // This list parses as a whole, but "Lost" is no known status. Just that element is dropped,
    // and "c" moves up to index 1.
    TrovaraLargeDataStore::set(R"([{"contentID":"a"},{"contentID":"b","status":"Lost"},{"contentID":"c"}])", HiResMonitorStore::requestsKey);
    makeStore();
    ASSERT_EQ(store->requests().size(), 2);
    EXPECT_EQ(store->requests().at(1).contentID, QStringLiteral("c"));
    EXPECT_EQ(QDir(TrovaraLargeDataStore::directory()).entryList({QStringLiteral("*.unreadable-*")}).size(), 1);
    store->waitForPendingSaves();
    // Three elements were stored and two are there now, so the shortened list was written back.
    EXPECT_EQ(storedRequests().size(), 2);
}

TEST_F(HiResStoreState, SavesAreCoalescedAndAFlushWritesAtOnce)
{
    storeRequests({request(QStringLiteral("a")), request(QStringLiteral("b")), request(QStringLiteral("c"))});
    HiResMonitorStore &hiRes = makeStore();
    for (int i = 0; i < 10; ++i)
        hiRes.saveRequests();
    // Each call raises the revision at once, although the writing itself is put off and joined.
    EXPECT_EQ(hiRes.requestsRevision(), 10);
    hiRes.flushPendingSaves();
    EXPECT_EQ(storedRequests().size(), 3);
    // A flushed save leaves nothing for the scheduled job to write.
    TrovaraLargeDataStore::set("[]", HiResMonitorStore::requestsKey);
    hiRes.waitForPendingSaves();
    EXPECT_EQ(storedRequests().size(), 0);
}

TEST_F(HiResStoreState, TheLedgerKeepsTheLastDayOnly)
{
    const QDateTime now = clock.now();
    // Exactly 86'400 s is still kept and 86'401 s is not; an entry whose time is no number is
    // dropped. The history prune differs at this limit: it removes a request at exactly 24 hours.
    const QJsonObject ledger{{QStringLiteral("day-old"), json::toReferenceSeconds(now.addSecs(-86'400))},
                             {QStringLiteral("older"), json::toReferenceSeconds(now.addSecs(-86'401))},
                             {QStringLiteral("bad"), QStringLiteral("yesterday")}};
    TrovaraLargeDataStore::set(QJsonDocument(ledger).toJson(), HiResMonitorStore::completedLedgerKey);
    HiResMonitorStore &hiRes = makeStore();
    EXPECT_EQ(QSet<QString>(hiRes.completedContentLedger().keyBegin(), hiRes.completedContentLedger().keyEnd()),
              QSet<QString>{QStringLiteral("day-old")});
    // The cleaned ledger is written back some time after loading, so storage is polled until just
    // the kept key remains.
    EXPECT_TRUE(test::waitUntil([] {
        const auto bytes = TrovaraLargeDataStore::data(HiResMonitorStore::completedLedgerKey);
        return bytes && QJsonDocument::fromJson(*bytes).object().keys() == QStringList{QStringLiteral("day-old")};
    }));
}

TEST_F(HiResStoreState, StatusUpdatesKeepCompletionTimeLedgerAndSendingFlag)
{
    storeRequests({request(QStringLiteral("a"))});
    HiResMonitorStore &hiRes = makeStore();
    const QString id = hiRes.requests().first().id;
    // An unknown ID must change nothing, not even the revision.
    hiRes.update(QStringLiteral("no-such-id"), Status::failed, QStringLiteral("x"));
    EXPECT_EQ(hiRes.requestsRevision(), 0);

    hiRes.update(id, Status::uploading, QStringLiteral("Mengirim"), QStringLiteral("https://s.example/o.jpg"), 0);
    EXPECT_TRUE(hiRes.isSending());
    // Passing no link keeps the one stored by the previous update, while the byte count replaces
    // the earlier 0.
    hiRes.update(id, Status::verifying, QStringLiteral("Verifikasi"), std::nullopt, 4096);
    EXPECT_EQ(hiRes.requests().first().remoteUploadURL, QStringLiteral("https://s.example/o.jpg"));
    EXPECT_EQ(hiRes.requests().first().bytesUploaded, 4096);
    clock.advance(std::chrono::minutes(5));
    hiRes.update(id, Status::completed, QStringLiteral("Selesai"));
    EXPECT_FALSE(hiRes.isSending());
    EXPECT_EQ(hiRes.requests().first().completedAt, clock.now());
    EXPECT_EQ(hiRes.completedContentLedger().value(QStringLiteral("a")), clock.now());
    const QDateTime completedAt = clock.now();
    clock.advance(std::chrono::minutes(5));
    // Completing a request again five minutes later must not move its completion time, since the
    // 24-hour limit of the history is counted from it.
    hiRes.update(id, Status::completed, QStringLiteral("Lagi"));
    EXPECT_EQ(hiRes.requests().first().completedAt, completedAt);
}
