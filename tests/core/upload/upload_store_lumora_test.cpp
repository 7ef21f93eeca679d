#include "in_memory_keychain.h"
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "upload_test_support.h"

#include "core/lumora/api_config.h"
#include "core/lumora/lumora_reply_caps.h"
#include "core/session/session_store.h"
#include "core/upload/unsettled_registrations.h"

#include <QBuffer>
#include <QJsonArray>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <atomic>

using namespace trovara;
using namespace trovara::test;

// The queue against the fake marketplace through the real upload client.
class UploadStoreLumora : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        ASSERT_TRUE(lumora.start());
    }

    enum class Then { sameRun, retry, restart };
    void runWithRegistrationFaults(const QHash<QString, FakeReply> &faults, Then then);

    UploadRunOptions lumoraOptions() const
    {
        UploadRunOptions o = options();
        o.accessToken = lumora.accessToken;
        o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
        return o;
    }
    std::unique_ptr<UploadStore> lumoraStore()
    {
        auto store = std::make_unique<UploadStore>();
        store->setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        return store;
    }
    // The program's session, signed in with the marketplace's token: runs renew theirs through it.
    std::unique_ptr<SessionStore> signedInSession()
    {
        auto session = std::make_unique<SessionStore>(
            LumoraAuthService(lumora.api().url()),
            KeychainService(QStringLiteral("upload-test"), std::make_shared<InMemoryKeychain>()));
        run(session->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
        return session;
    }
    // A store with IMG_1.jpg … IMG_<count>.jpg queued and fingerprinted, each photo of its own colour.
    std::unique_ptr<UploadStore> storeWithPhotos(int count, int hueStep)
    {
        auto store = lumoraStore();
        QList<QUrl> urls;
        for (int i = 1; i <= count; ++i)
            urls.append(QUrl::fromLocalFile(
                write(QStringLiteral("IMG_%1.jpg").arg(i), jpeg(QColor::fromHsv(i * hueStep, 200, 160)))));
        addAndSettle(*store, urls);
        return store;
    }
    static qsizetype storedUnsettled()
    {
        UnsettledRegistrations onDisk;
        onDisk.load();
        return onDisk.entries().size();
    }

    FakeLumora lumora;
};

TEST_F(UploadStoreLumora, AFolderBecomesCreationsSkippingDuplicatesAndFailingBadFiles)
{
    UploadStore store;
    store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
    const QList<QUrl> urls{QUrl::fromLocalFile(write(QStringLiteral("IMG_1.jpg"), jpeg(Qt::red))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_2.jpg"), jpeg(Qt::blue))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_3.jpg"), jpeg(Qt::red))),
                           QUrl::fromLocalFile(write(QStringLiteral("IMG_4.jpg"), "not a photo at all"))};
    addAndSettle(store, urls);
    EXPECT_EQ(find(store, QStringLiteral("IMG_3.jpg"))->status, UploadStatus::duplicate);

    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.usePhotoDate = true;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan","latitude":-6.2})");
    store.startUpload(std::nullopt, o);
    ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 30000));

    EXPECT_EQ(lumora.uploads().creations().size(), 2);
    EXPECT_EQ(lumora.uploads().objects().size(), 2);
    const UploadItem first = *find(store, QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(first.status, UploadStatus::completed);
    ASSERT_TRUE(first.remotePhotoID);
    EXPECT_EQ(store.findOriginalFile(*first.remotePhotoID), first.filePath);
    const UploadItem bad = *find(store, QStringLiteral("IMG_4.jpg"));
    EXPECT_EQ(bad.status, UploadStatus::failed);
    EXPECT_FALSE(bad.errorMessage.value_or(QString()).isEmpty());
    EXPECT_EQ(store.statusMessage(), QStringLiteral("Upload selesai: 2 berhasil, 1 duplikat, 1 gagal."));

    // Every call carried the run's token.
    for (const RecordedRequest &request : lumora.api().requests()) {
        if (!request.path.startsWith(QStringLiteral("/storage/"))) {
            EXPECT_EQ(request.header("Authorization"), "Bearer " + lumora.accessToken.toUtf8()) << request.path.toStdString();
        }
    }

    // The next run's store knows the uploaded content.
    store.stopForApplicationTermination();
    UploadStore next;
    addAndSettle(next, {QUrl::fromLocalFile(write(QStringLiteral("copy/IMG_1.jpg"), jpeg(Qt::red)))});
    EXPECT_EQ(next.items().first().status, UploadStatus::duplicate);
}

// A run of twenty photos where the marketplace makes every creation but the reply of some goes
// wrong (keyed by file name). The creation list, looked at right after each loss, shows those
// creations and they complete in the same run. Where the list cannot be read then, each of those
// fails alone, saying the photo may already be on the Canopy, the others complete, and every photo
// was registered exactly once; the failed ones go again, by the queue's retry or by a fresh start
// of the program over the same folder: their creations are found in the creation list and taken.
// Either way nothing is registered a second time.
void UploadStoreLumora::runWithRegistrationFaults(const QHash<QString, FakeReply> &faults, Then then)
{
    const QString list = QStringLiteral("/gs/v5/creations");
    const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
    if (then != Then::sameRun)
        lumora.api().on("GET", list, FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}));
    auto store = std::make_unique<UploadStore>();
    store->setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
    lumora.uploads().afterRegistration = [faults](const QJsonObject &body, const FakeReply &) -> std::optional<FakeReply> {
        const QString title = body.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString();
        const auto fault = faults.constFind(title);
        return fault == faults.cend() ? std::nullopt : std::optional<FakeReply>(*fault);
    };
    QList<QUrl> urls;
    for (int i = 1; i <= 20; ++i) {
        const QColor colour = QColor::fromHsv((i * 17) % 360, 200, 120 + i * 5);
        urls.append(QUrl::fromLocalFile(write(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), jpeg(colour))));
    }
    addAndSettle(*store, urls);
    ASSERT_EQ(store->pendingCount(), 20);

    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    store->startUpload(std::nullopt, o);
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 120000));

    const int failed = then == Then::sameRun ? 0 : int(faults.size());
    for (const UploadItem &item : store->items()) {
        if (then == Then::sameRun) {
            EXPECT_EQ(item.status, UploadStatus::completed)
                << item.fileName.toStdString() << ": " << item.errorMessage.value_or(QString()).toStdString();
            continue;
        }
        if (faults.contains(item.fileName)) {
            EXPECT_EQ(item.status, UploadStatus::failed) << item.fileName.toStdString();
            EXPECT_TRUE(item.errorMessage.value_or(QString()).contains(QStringLiteral("Foto ini mungkin sudah masuk ke Canopy")))
                << item.errorMessage.value_or(QString()).toStdString();
            EXPECT_FALSE(item.remotePhotoID) << item.fileName.toStdString();
        } else {
            EXPECT_EQ(item.status, UploadStatus::completed)
                << item.fileName.toStdString() << ": " << item.errorMessage.value_or(QString()).toStdString();
        }
    }
    EXPECT_EQ(store->completedCount(), 20 - failed);
    EXPECT_EQ(store->failedCount(), failed);
    EXPECT_EQ(store->statusMessage(),
              failed ? QStringLiteral("Upload selesai: %1 berhasil, 0 duplikat, %2 gagal.").arg(20 - failed).arg(failed)
                     : QStringLiteral("Upload selesai: 20 foto → %1").arg(o.tree.name));
    EXPECT_EQ(store->uploadHistory().first().totalUploaded, 20 - failed);
    EXPECT_EQ(lumora.api().count("POST", QStringLiteral("/gs/v4/creations")), 20);
    // Only what is known to be uploaded counts as uploaded.
    EXPECT_EQ(store->uploadedFingerprintsByAccount().value(QStringLiteral("default")).size(), 20 - failed);

    lumora.api().onHandler("GET", list, listing);
    if (then == Then::retry) {
        retryFailed(*store, o);
        EXPECT_EQ(store->completedCount(), 20);
    } else if (then == Then::restart) {
        store->stopForApplicationTermination();
        store = std::make_unique<UploadStore>();
        store->setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        addAndSettle(*store, urls);
        EXPECT_EQ(store->duplicateCount(), 20 - failed);
        store->startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
        EXPECT_EQ(store->completedCount(), failed);
    }

    // Each photo is on the Canopy once, and the queue knows which creation is whose.
    QHash<QString, int> registrations;
    for (const QJsonObject &creation : lumora.uploads().creations())
        ++registrations[creation.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString()];
    EXPECT_EQ(registrations.size(), 20);
    for (auto it = registrations.cbegin(); it != registrations.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(lumora.api().count("POST", QStringLiteral("/gs/v4/creations")), 20);
    QSet<QString> photoIDs;
    for (const UploadItem &item : store->items()) {
        if (item.status == UploadStatus::completed) {
            ASSERT_TRUE(item.remotePhotoID) << item.fileName.toStdString();
            photoIDs.insert(*item.remotePhotoID);
            EXPECT_EQ(store->findOriginalFile(*item.remotePhotoID), item.filePath);
        }
    }
    EXPECT_EQ(photoIDs.size(), then == Then::restart ? failed : 20);
    EXPECT_EQ(store->uploadedFingerprintsByAccount().value(QStringLiteral("default")).size(), 20);
    // Nothing is left to look for once the completions are on the disk.
    EXPECT_TRUE(waitUntil([] { return !TrovaraLargeDataStore::data(UnsettledRegistrations::storageKey); }));
}

// Dropped, garbled, cut and late cut replies: each photo is looked for as soon as its reply is lost,
// while its creation is near the top of the list, and completes in the same run.
TEST_F(UploadStoreLumora, LostRepliesAreSettledInTheRunThatLostThem)
{
    runWithRegistrationFaults(
        {
            {QStringLiteral("IMG_03.jpg"), FakeReply::drop()},
            {QStringLiteral("IMG_11.jpg"), FakeReply::garbage()},
            {QStringLiteral("IMG_07.jpg"), FakeReply::truncated(R"({"data":{"photo":{"id":"ph-cut"},"creation_id":"cr-cut"}})")},
            {QStringLiteral("IMG_18.jpg"),
             FakeReply::truncated(R"({"data":{"photo":{"id":"ph-late"}}})").withDelay(std::chrono::milliseconds(800))},
        },
        Then::sameRun);
}

TEST_F(UploadStoreLumora, RegistrationsWhoseReplyIsCutAreFoundByTheRetryNotMadeTwice)
{
    runWithRegistrationFaults(
        {
            {QStringLiteral("IMG_07.jpg"), FakeReply::truncated(R"({"data":{"photo":{"id":"ph-cut"},"creation_id":"cr-cut"}})")},
            {QStringLiteral("IMG_18.jpg"),
             FakeReply::truncated(R"({"data":{"photo":{"id":"ph-late"}}})").withDelay(std::chrono::milliseconds(800))},
        },
        Then::retry);
}

// A connection that closes before any reply, or a reply that is not HTTP, after the creation was
// made: the transport must not send the registration again on its own, nor the retry.
TEST_F(UploadStoreLumora, RegistrationsWhoseReplyIsDroppedOrGarbledAreFoundByTheRetryNotMadeTwice)
{
    runWithRegistrationFaults(
        {
            {QStringLiteral("IMG_03.jpg"), FakeReply::drop()},
            {QStringLiteral("IMG_11.jpg"), FakeReply::garbage()},
            {QStringLiteral("IMG_15.jpg"), FakeReply::drop().withDelay(std::chrono::milliseconds(1500))},
            {QStringLiteral("IMG_07.jpg"), FakeReply::truncated(R"({"data":{"photo":{"id":"ph-cut"},"creation_id":"cr-cut"}})")},
        },
        Then::retry);
}

// A reply past the reply cap, a success that is not JSON, a gateway time-out and a dropped
// connection: the program is started again over the same folder, and finds those creations.
TEST_F(UploadStoreLumora, UnsettledRegistrationsAreFoundAfterARestartNotMadeTwice)
{
    const QJsonObject oversized{{QStringLiteral("data"), QJsonObject{{QStringLiteral("photo"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ph-big")}}}}},
                                {QStringLiteral("note"), QString(LumoraReplyCaps::reply, QLatin1Char('x'))}};
    runWithRegistrationFaults(
        {
            {QStringLiteral("IMG_02.jpg"), FakeReply::json(201, oversized)},
            {QStringLiteral("IMG_09.jpg"), FakeReply::raw(201, "<html>Created</html>", "text/html")},
            {QStringLiteral("IMG_13.jpg"), FakeReply::raw(504, "<html>504 Gateway Time-out</html>", "text/html")},
            {QStringLiteral("IMG_20.jpg"), FakeReply::drop()},
        },
        Then::restart);
}

// A run was killed with five registrations out; their creations are on the Canopy. The next start
// looks for all five in one walk of the creation list, and the new photos queued with them go up
// meanwhile: none waits behind the look, however long the list takes to answer.
TEST_F(UploadStoreLumora, NewPhotosDoNotWaitBehindTheLookForLostReplies)
{
    const QString list = QStringLiteral("/gs/v5/creations");
    const QDateTime sent = QDateTime::currentDateTimeUtc().addSecs(-60);
    QList<QUrl> urls;
    {
        UnsettledRegistrations stored;
        stored.load();
        for (int i = 1; i <= 5; ++i) {
            const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            const QString path = write(name, jpeg(QColor::fromHsv(i * 40, 200, 150)));
            urls.append(QUrl::fromLocalFile(path));
            const SentRegistration registration{QJMediaKind::photo, name, 5000,
                                                QStringLiteral("creations/acc-1001/9%1.jpg").arg(i), sent, std::nullopt,
                                                sent, 0};
            stored.put({QStringLiteral("default"), QString(), path, registration});
            lumora.uploads().addListedPhoto(QJsonObject{{QStringLiteral("content_id"), QStringLiteral("ph-lost-%1").arg(i)},
                                                        {QStringLiteral("content_type"), QStringLiteral("photo")},
                                                        {QStringLiteral("title"), name},
                                                        {QStringLiteral("size"), 5000},
                                                        {QStringLiteral("created_at"), sent.addSecs(1).toString(Qt::ISODateWithMs)}});
        }
    }
    for (int i = 1; i <= 11; ++i)
        urls.append(QUrl::fromLocalFile(write(QStringLiteral("NEW_%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                                              jpeg(QColor::fromHsv(i * 30, 120, 220)))));
    // The list answers only when the test lets it.
    const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
    lumora.api().onHandler("GET", list, [listing](const RecordedRequest &r) { return FakeReply(listing(r)).heldUntilReleased(); });

    auto store = lumoraStore();
    addAndSettle(*store, urls);
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return store->completedCount() == 11; }, 60000));
    for (const UploadItem &item : store->items())
        EXPECT_EQ(item.status, item.fileName.startsWith(QLatin1String("IMG_")) ? UploadStatus::pending : UploadStatus::completed)
            << item.fileName.toStdString();
    EXPECT_EQ(lumora.api().count("GET", list), 1);

    lumora.api().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
    for (const UploadItem &item : store->items()) {
        EXPECT_EQ(item.status, UploadStatus::completed) << item.fileName.toStdString();
        if (item.fileName.startsWith(QLatin1String("IMG_")))
            EXPECT_EQ(item.remotePhotoID, QStringLiteral("ph-lost-") + item.fileName.mid(5, 1)) << item.fileName.toStdString();
    }
    EXPECT_EQ(lumora.api().count("GET", list), 1) << "one walk for the five";
    EXPECT_EQ(lumora.api().count("POST", QStringLiteral("/gs/v4/creations")), 11);
    EXPECT_TRUE(waitUntil([] { return storedUnsettled() == 0; }));
}

// A registration's reply is lost and it made nothing. The photo fails saying it may be on the
// Canopy while the creation list is looked at; once the list, showing a creation made since, has
// shown none of it through every recheck, the photo says it is not there and how to register it, on the queue and on the
// dashboard, and "Upload Ulang Gagal" registers it once, without another look.
TEST_F(UploadStoreLumora, APhotoTheCreationListShowsWasNeverRegisteredSaysSoAndTheRetryRegistersIt)
{
    // The rechecks' pauses pass at once.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    const QString registrations = QStringLiteral("/gs/v4/creations");
    const QString list = QStringLiteral("/gs/v5/creations");
    const FakePeer::Handler registering = lumora.api().routeHandler("POST", registrations);
    // The gateway gives up before the registration reaches the marketplace.
    lumora.api().onHandler("POST", registrations, [registering](const RecordedRequest &r) {
        const QString title =
            r.json().value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString();
        if (title == QLatin1String("IMG_2.jpg"))
            return FakeReply::raw(504, "<html>504 Gateway Time-out</html>", "text/html");
        return registering(r);
    });
    // Lumora lists a creation it made after the registration left: another home's, a minute later.
    lumora.uploads().addListedPhoto(
        QJsonObject{{QStringLiteral("content_id"), QStringLiteral("ph-later")},
                    {QStringLiteral("title"), QStringLiteral("DSC_9.jpg")},
                    {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs)}});
    auto store = storeWithPhotos(4, 70);
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));

    EXPECT_EQ(store->completedCount(), 3);
    const UploadItem lost = *find(*store, QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(lost.status, UploadStatus::failed);
    const QString told = QStringLiteral(
        "Lumora HTTP 504: POST /gs/v4/creations: Gateway Timeout. Foto ini belum masuk ke Canopy: daftar creation di "
        "Lumora sudah diperiksa dan tidak memuatnya. Tekan \"Upload Ulang Gagal\" untuk mendaftarkannya.");
    EXPECT_EQ(lost.errorMessage, told);
    const auto onDashboard = std::find_if(store->dashboardItems().cbegin(), store->dashboardItems().cend(),
                                          [&lost](const UploadItem &item) { return item.id == lost.id; });
    ASSERT_NE(onDashboard, store->dashboardItems().cend());
    EXPECT_EQ(onDashboard->errorMessage, told);
    EXPECT_TRUE(store->itemsOfUnknownOutcome().isEmpty());
    EXPECT_TRUE(store->recordsQuestion().isEmpty());
    EXPECT_GE(lumora.api().count("GET", list), 1 + int(LostReplySearch::kRechecks.size()));
    EXPECT_TRUE(waitUntil([] { return storedUnsettled() == 0; }));

    lumora.api().onHandler("POST", registrations, registering);
    const int looks = lumora.api().count("GET", list);
    retryFailed(*store, lumoraOptions());
    EXPECT_EQ(find(*store, QStringLiteral("IMG_2.jpg"))->status, UploadStatus::completed);
    EXPECT_EQ(lumora.uploads().creations().size(), 4);
    EXPECT_EQ(lumora.api().count("POST", registrations), 5);
    EXPECT_EQ(lumora.api().count("GET", list), looks);
}

// Replies lost after Lumora made the creations, with this machine's clock minutes or hours off
// Lumora's (a laptop never synced, a clock set to local time with the zone left at UTC): each
// creation is found by Lumora's own time, in the run that lost its reply, and made once.
TEST_F(UploadStoreLumora, LostRepliesAreFoundWhateverThisMachinesClockSays)
{
    struct Case
    {
        const char *what;
        qint64 lumoraOffsetSeconds;
    };
    // In the order Lumora's own clock keeps.
    const Case cases[] = {
        {"this machine 7 hours ahead", -25200},
        {"2 hours ahead", -7200},
        {"3 minutes ahead", -180},
        {"2 hours behind", 7200},
    };
    int hue = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora.uploads().now = [offset = c.lumoraOffsetSeconds] { return QDateTime::currentDateTimeUtc().addSecs(offset); };
        const qsizetype before = lumora.uploads().creations().size();
        auto dropped = std::make_shared<std::atomic<int>>(0);
        lumora.uploads().afterRegistration = [dropped](const QJsonObject &, const FakeReply &) -> std::optional<FakeReply> {
            return ++*dropped % 2 == 0 ? std::optional<FakeReply>(FakeReply::drop()) : std::nullopt;
        };
        UploadStore store;
        store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        QList<QUrl> urls;
        for (int i = 1; i <= 5; ++i, hue += 17)
            urls.append(QUrl::fromLocalFile(write(QStringLiteral("%1/IMG_%2.jpg").arg(c.lumoraOffsetSeconds).arg(i),
                                                  jpeg(QColor::fromHsv(hue % 360, 200, 100 + i * 20)))));
        addAndSettle(store, urls);
        store.startUpload(std::nullopt, lumoraOptions());
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 60000));
        for (const UploadItem &item : store.items())
            EXPECT_EQ(item.status, UploadStatus::completed)
                << item.fileName.toStdString() << ": " << item.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(lumora.uploads().creations().size(), before + 5);
        EXPECT_EQ(*dropped, 5);
    }
}

// A list that shows new creations late: a photo whose reply was lost, its creation not listed
// yet, is never taken for not made while the list shows nothing made since it left; it waits for
// the photographer, saying why, and is not registered again.
TEST_F(UploadStoreLumora, APhotoALaggingListDoesNotShowYetWaitsAndIsNotRegisteredAgain)
{
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    lumora.uploads().listingLagMs = 3600 * 1000;
    lumora.uploads().afterRegistration = [](const QJsonObject &body, const FakeReply &) -> std::optional<FakeReply> {
        const QString title = body.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString();
        return title == QLatin1String("IMG_2.jpg") ? std::optional<FakeReply>(FakeReply::drop()) : std::nullopt;
    };
    auto store = storeWithPhotos(4, 70);
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));

    EXPECT_EQ(store->completedCount(), 3);
    const UploadItem lost = *find(*store, QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(lost.status, UploadStatus::failed);
    EXPECT_EQ(lost.errorMessage,
              QStringLiteral("Pemeriksaan daftar creation di Lumora gagal (Lumora belum mencantumkan creation apa pun yang "
                             "dibuat setelah foto ini didaftarkan). Foto ini mungkin sudah masuk ke Canopy, jadi belum "
                             "didaftarkan lagi."));
    ASSERT_EQ(store->itemsOfUnknownOutcome().size(), 1);
    EXPECT_EQ(store->itemsOfUnknownOutcome().first().fileName, QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(lumora.uploads().creations().size(), 4);
    EXPECT_TRUE(waitUntil([] { return storedUnsettled() == 1; }));
}

// Two photos of one title in two cases, on a marketplace that lists no sizes: one registered by a
// run that was killed (it made nothing), one whose creation is made now while its reply is out.
// The look for the first, seeing that creation, cannot tell whose it is while the other is open:
// neither photo takes it, and both wait for the photographer, told why.
TEST_F(UploadStoreLumora, APhotoNeverTakesTheCreationOfAnotherOfOursOfItsTitle)
{
    // The rechecks' pauses pass at once.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    lumora.uploads().listsNoSizes = true;
    const QDateTime killed = QDateTime::currentDateTimeUtc().addSecs(-5);
    const QString earlier = write(QStringLiteral("b/img_7.jpg"), jpeg(QColor(200, 40, 40)));
    {
        UnsettledRegistrations stored;
        stored.load();
        stored.put({QStringLiteral("default"), QString(), earlier,
                    SentRegistration{QJMediaKind::photo, QStringLiteral("img_7.jpg"), 5000, QString(), killed,
                                     std::nullopt, killed, 0}});
    }
    // The new photo's creation is made, and its reply is lost once the test lets it go; the first
    // look's list waits likewise.
    lumora.uploads().afterRegistration = [](const QJsonObject &, const FakeReply &) -> std::optional<FakeReply> {
        return FakeReply::drop().heldUntilReleased();
    };
    const QString list = QStringLiteral("/gs/v5/creations");
    const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
    auto asked = std::make_shared<std::atomic<int>>(0);
    lumora.api().onHandler("GET", list, [listing, asked](const RecordedRequest &r) {
        return (*asked)++ == 0 ? FakeReply(listing(r)).heldUntilReleased() : listing(r);
    });
    auto store = lumoraStore();
    addAndSettle(*store, {QUrl::fromLocalFile(earlier),
                          QUrl::fromLocalFile(write(QStringLiteral("a/IMG_7.jpg"), jpeg(QColor(40, 40, 200))))});
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return lumora.api().heldCount() == 2; }, 60000));
    ASSERT_EQ(lumora.api().requests().first().path, list) << "the look went first";
    // The look goes on, and sees the new creation while its registration's reply is out.
    lumora.api().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return find(*store, QStringLiteral("img_7.jpg"))->status == UploadStatus::failed; }, 60000));
    lumora.api().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));

    ASSERT_EQ(lumora.uploads().creations().size(), 1);
    for (const UploadItem &item : store->items()) {
        EXPECT_EQ(item.status, UploadStatus::failed) << item.fileName.toStdString() << " took "
                                                     << item.remotePhotoID.value_or(QString()).toStdString();
        EXPECT_TRUE(item.errorMessage.value_or(QString()).contains(QStringLiteral("juga sedang didaftarkan Trovara")))
            << item.errorMessage.value_or(QString()).toStdString();
    }
    EXPECT_EQ(store->itemsOfUnknownOutcome().size(), 2);
}

// The program stops while a photo's registration is on its way. The stop waits for the reply and
// records the photo as uploaded; when no reply comes before the wait ends, the registration is
// kept as unsettled and the next start finds its creation. Either way the next start registers
// nothing again.
TEST_F(UploadStoreLumora, AStopWaitsForTheRegistrationInFlightAndTheNextStartKnowsIt)
{
    struct Case
    {
        const char *what;
        bool answered;
        QColor colour;
    };
    const Case cases[] = {
        {"answered while the stop waits", true, Qt::darkGreen},
        {"no answer before the wait ends", false, Qt::darkMagenta},
    };
    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    const auto factory = [url = lumora.api().url()] { return makeLumoraUploadClient(url); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int creationsBefore = int(lumora.uploads().creations().size());
        lumora.uploads().afterRegistration = [answered = c.answered](const QJsonObject &, const FakeReply &normal) {
            return std::optional<FakeReply>(answered ? FakeReply(normal).heldUntilReleased() : FakeReply::stall());
        };
        const QList<QUrl> urls{QUrl::fromLocalFile(write(QStringLiteral("%1/DSC_0001.jpg").arg(c.answered), jpeg(c.colour)))};
        auto store = std::make_unique<UploadStore>();
        store->setUploadClientFactory(factory);
        addAndSettle(*store, urls);
        store->startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return store->hasRegistrationsInFlight(); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return int(lumora.uploads().creations().size()) == creationsBefore + 1; }));

        store->stopForApplicationTermination();
        if (c.answered)
            QTimer::singleShot(100, &lumora.api(), [&] { lumora.api().releaseHeld(); });
        run(store->settleRegistrationsInFlight(c.answered ? std::chrono::milliseconds(30000) : std::chrono::milliseconds(300)));
        EXPECT_FALSE(store->hasRegistrationsInFlight());
        if (c.answered)
            EXPECT_EQ(store->items().first().status, UploadStatus::completed);

        lumora.uploads().afterRegistration = {};
        store = std::make_unique<UploadStore>();
        store->setUploadClientFactory(factory);
        addAndSettle(*store, urls);
        if (!c.answered) {
            store->startUpload(std::nullopt, o);
            ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 30000));
        }
        EXPECT_EQ(store->items().first().status, c.answered ? UploadStatus::duplicate : UploadStatus::completed);
        EXPECT_EQ(int(lumora.uploads().creations().size()), creationsBefore + 1);
    }
}

// A kill leaves no time to wait for the reply: the registration is on the disk before it leaves,
// so the next start looks for its creation, and it goes once the photo's completion is written.
// A refused one goes at once, as it made nothing.
TEST_F(UploadStoreLumora, ARegistrationIsStoredBeforeItLeavesUntilItsOutcomeIsOnTheDisk)
{
    const auto stored = [] {
        UnsettledRegistrations onDisk;
        onDisk.load();
        return onDisk.entries().size();
    };
    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    UploadStore store;
    store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "created");
        lumora.uploads().afterRegistration = [refused](const QJsonObject &, const FakeReply &normal) {
            return std::optional<FakeReply>(
                (refused ? FakeReply::json(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("Judul ditolak")}})
                         : FakeReply(normal))
                    .heldUntilReleased());
        };
        const int sent = lumora.api().count("POST", QStringLiteral("/gs/v4/creations"));
        addAndSettle(store, {QUrl::fromLocalFile(write(QStringLiteral("%1/DSC_0001.jpg").arg(refused), jpeg(refused ? Qt::darkRed : Qt::darkBlue)))});
        store.startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return lumora.api().count("POST", QStringLiteral("/gs/v4/creations")) == sent + 1; }, 30000));
        EXPECT_EQ(stored(), 1);

        lumora.api().releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 30000));
        EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
    }
}

// A photo's registration goes wrong while a copy of it waits in the queue. A lost reply leaves the
// photo perhaps on the Canopy: the copy stays its duplicate, and the retry of the photo finds its
// creation; nothing is listed twice. A refusal made nothing: the copy is tried, and fails, on its own.
TEST_F(UploadStoreLumora, CopiesOfAPhotoWaitWhileItMayBeOnTheCanopyAndAreTriedOnceItWasRefused)
{
    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    const QString registrations = QStringLiteral("/gs/v4/creations");
    const QString list = QStringLiteral("/gs/v5/creations");
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "reply lost");
        UploadStore store;
        store.setUploadClientFactory([url = lumora.api().url()] { return makeLumoraUploadClient(url); });
        lumora.uploads().afterRegistration = [refused](const QJsonObject &, const FakeReply &) {
            return std::optional(
                refused ? FakeReply::json(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("Judul ditolak")}})
                        : FakeReply::drop());
        };
        const QByteArray photo = jpeg(refused ? Qt::darkYellow : Qt::darkCyan);
        const QString folder = refused ? QStringLiteral("refused/") : QStringLiteral("lost/");
        addAndSettle(store,
                     {QUrl::fromLocalFile(write(folder + QStringLiteral("IMG_1.jpg"), photo)),
                      QUrl::fromLocalFile(write(folder + QStringLiteral("kartu2/IMG_9.jpg"), photo))});
        const int sentBefore = lumora.api().count("POST", registrations);
        // The creation list cannot be read during the run: the lost one stays unknown.
        const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
        lumora.api().on("GET", list, FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}));
        store.startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 30000));
        lumora.api().onHandler("GET", list, listing);
        EXPECT_EQ(find(store, QStringLiteral("IMG_1.jpg"))->status, UploadStatus::failed);
        if (refused) {
            const UploadItem *copy = find(store, QStringLiteral("IMG_9.jpg"));
            EXPECT_EQ(copy->status, UploadStatus::failed);
            EXPECT_EQ(copy->errorMessage, QStringLiteral("Lumora HTTP 422: POST /gs/v4/creations: Judul ditolak"));
            EXPECT_EQ(lumora.api().count("POST", registrations), sentBefore + 2);
            continue;
        }
        EXPECT_EQ(find(store, QStringLiteral("IMG_9.jpg"))->status, UploadStatus::duplicate);

        lumora.uploads().afterRegistration = {};
        store.requestRetryFailed();
        store.consumeRetryRequest();
        store.startUpload(store.consumeRetryItemIDs(), o);
        ASSERT_TRUE(waitUntil([&] { return !store.isUploading(); }, 30000));
        EXPECT_EQ(find(store, QStringLiteral("IMG_1.jpg"))->status, UploadStatus::completed);
        EXPECT_EQ(find(store, QStringLiteral("IMG_9.jpg"))->status, UploadStatus::duplicate);
        EXPECT_EQ(find(store, QStringLiteral("IMG_9.jpg"))->errorMessage,
                  QStringLiteral("Duplikat: IMG_1.jpg sudah pernah di-upload ke Lumora. File tidak di-upload ulang."));
        EXPECT_EQ(lumora.api().count("POST", registrations), sentBefore + 1);
    }
}

// The registrations' record cannot be stored. No registration leaves meanwhile: the photos in
// flight wait with their bytes in storage, the run holds as it does for the upload records, and
// resumes once the record is stored (a reply lost then is kept for the next start). A stop or a
// kill at any moment of the hold leaves no registration a restart would not know of, so every
// photo ends on the Canopy once.
TEST_F(UploadStoreLumora, NoRegistrationLeavesWhileItsRecordCannotBeStored)
{
    enum class Then { roomReturns, terminated, killed };
    struct Case
    {
        const char *what;
        Then then;
        int hue;
    };
    const Case cases[] = {
        {"room returns", Then::roomReturns, 0},
        {"stopped during the hold", Then::terminated, 100},
        {"killed during the hold", Then::killed, 200},
    };
    // Only this record is refused: a folder stands where its file goes.
    const QString blocked = TrovaraLargeDataStore::filePath(UnsettledRegistrations::storageKey);
    const auto factory = [url = lumora.api().url()] { return makeLumoraUploadClient(url); };
    UploadRunOptions o = options();
    o.accessToken = lumora.accessToken;
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK Senayan"})");
    const QString registrations = QStringLiteral("/gs/v4/creations");
    const QString list = QStringLiteral("/gs/v5/creations");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QString::number(int(c.then));
        lumora.uploads().afterRegistration = [folder](const QJsonObject &body,
                                                      const FakeReply &) -> std::optional<FakeReply> {
            const QString title =
                body.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString();
            if (title != QLatin1String("IMG_01.jpg"))
                return std::nullopt;
            return FakeReply::truncated(R"({"data":{"photo":{"id":"ph-cut"}}})");
        };
        QList<QUrl> urls;
        for (int i = 1; i <= 12; ++i)
            urls.append(QUrl::fromLocalFile(write(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                                                  jpeg(QColor::fromHsv((c.hue + i * 7) % 360, 180, 150)))));
        const int sentBefore = lumora.api().count("POST", registrations);
        const int storedBefore = int(lumora.uploads().objects().size());
        ASSERT_TRUE(QDir().mkpath(blocked));
        // Nor can the creation list be read: a reply lost in this run is left to the next start.
        const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
        lumora.api().on("GET", list, FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}));
        auto store = std::make_unique<UploadStore>();
        store->setUploadClientFactory(factory);
        addAndSettle(*store, urls);
        store->startUpload(std::nullopt, o);

        ASSERT_TRUE(waitUntil([&] { return store->recordWriteFailure().has_value(); }, 60000));
        EXPECT_TRUE(store->statusMessage().contains(TrovaraLargeDataStore::directory()))
            << store->statusMessage().toStdString();
        EXPECT_TRUE(store->statusMessage().endsWith(QStringLiteral("Upload ditahan sampai catatan upload tersimpan.")));
        // The first four reach their registration and wait there.
        ASSERT_TRUE(waitUntil([&] { return int(lumora.uploads().objects().size()) == storedBefore + 4; }, 60000));
        EXPECT_TRUE(store->isUploading());
        EXPECT_EQ(lumora.api().count("POST", registrations), sentBefore);

        if (c.then == Then::roomReturns) {
            ASSERT_TRUE(QDir(blocked).removeRecursively());
            ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
            EXPECT_FALSE(store->recordWriteFailure());
            EXPECT_EQ(store->completedCount(), 11);
            const auto stored = TrovaraLargeDataStore::data(UnsettledRegistrations::storageKey);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->contains("IMG_01.jpg"));
            store->stopForApplicationTermination();
        } else if (c.then == Then::terminated) {
            store->stopForApplicationTermination();
            run(store->settleRegistrationsInFlight(std::chrono::seconds(30)));
        }
        // A kill: the store goes without a word (its records writer only finishes what it was given).
        store.reset();
        QDir(blocked).removeRecursively();
        lumora.api().onHandler("GET", list, listing);

        lumora.uploads().afterRegistration = {};
        store = std::make_unique<UploadStore>();
        store->setUploadClientFactory(factory);
        addAndSettle(*store, urls);
        store->startUpload(std::nullopt, o);
        ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
        EXPECT_EQ(store->completedCount(), c.then == Then::roomReturns ? 1 : 12);
        EXPECT_EQ(lumora.api().count("POST", registrations), sentBefore + 12);
        store.reset();
    }
}

// The marketplace's TLS handshake is cut as a photo's registration connects, so the registration
// never left: the photo is not "perhaps on the Canopy", nothing is kept to look for and the
// creation list is never read. It goes again at once and the photo ends done with one creation;
// cut on every try, the photo fails with the plain connection text and its retry registers it,
// again without a look at the list. A connection that drops once the registration went stays
// unsettled, as it should.
TEST_F(UploadStoreLumora, ARegistrationWhoseConnectionWasNeverMadeIsNotUnsettled)
{
    enum class Fault { handshakeCutOnce, handshakeCutEveryTry, droppedAfterItWent };
    struct Case
    {
        const char *what;
        Fault fault;
        QColor colour;
    };
    const Case cases[] = {
        {"handshake cut once", Fault::handshakeCutOnce, Qt::darkGreen},
        {"handshake cut on every try", Fault::handshakeCutEveryTry, Qt::darkBlue},
        {"dropped after it went", Fault::droppedAfterItWent, Qt::darkRed},
    };
    const QString registrations = QStringLiteral("/gs/v4/creations");
    const QString list = QStringLiteral("/gs/v5/creations");
    const QString mayBeThere = QStringLiteral("mungkin sudah masuk");
    int cut = 0;
    // Once the photo's bytes are stored, the next connection is its registration's.
    QObject::connect(&lumora.api(), &FakePeer::requestReceived, &lumora.api(), [&](const QString &method, const QString &path) {
        if (method == QLatin1String("PUT") && path.startsWith(QStringLiteral("/storage/")))
            lumora.api().cutHandshakes(cut);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cut = c.fault == Fault::handshakeCutOnce ? 1 : c.fault == Fault::handshakeCutEveryTry ? 3 : 0;
        lumora.uploads().afterRegistration = [c](const QJsonObject &, const FakeReply &) {
            return c.fault == Fault::droppedAfterItWent ? std::optional(FakeReply::drop()) : std::nullopt;
        };
        lumora.api().clearRequests();
        const int creationsBefore = int(lumora.uploads().creations().size());
        auto store = lumoraStore();
        addAndSettle(*store, {QUrl::fromLocalFile(write(QStringLiteral("%1/IMG_1.jpg").arg(int(c.fault)), jpeg(c.colour)))});
        // A creation list that cannot be read keeps an unsettled registration unsettled.
        const FakePeer::Handler listing = lumora.api().routeHandler("GET", list);
        lumora.api().on("GET", list, FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}));
        store->startUpload(std::nullopt, lumoraOptions());
        ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 120000));
        lumora.api().onHandler("GET", list, listing);
        const UploadItem item = store->items().first();
        const QString message = item.errorMessage.value_or(QString());

        if (c.fault == Fault::droppedAfterItWent) {
            EXPECT_EQ(item.status, UploadStatus::failed);
            EXPECT_TRUE(message.contains(mayBeThere)) << message.toStdString();
            EXPECT_EQ(storedUnsettled(), 1);
            continue;
        }
        if (c.fault == Fault::handshakeCutEveryTry) {
            EXPECT_EQ(item.status, UploadStatus::failed);
            EXPECT_EQ(message, QStringLiteral("Koneksi Lumora gagal: Koneksi aman ke server tidak dapat dibuat."));
            EXPECT_EQ(lumora.api().count("POST", registrations), 0);
            EXPECT_EQ(storedUnsettled(), 0);
            cut = 0;
            retryFailed(*store, lumoraOptions());
        }
        const UploadItem done = store->items().first();
        EXPECT_EQ(displayName(done.status), QStringLiteral("Selesai"));
        EXPECT_FALSE(done.errorMessage) << done.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(int(lumora.uploads().creations().size()), creationsBefore + 1);
        EXPECT_EQ(lumora.api().count("POST", registrations), 1);
        EXPECT_EQ(lumora.api().count("GET", list), 0) << "no look at the creation list";
        EXPECT_TRUE(waitUntil([] { return storedUnsettled() == 0; }));
    }
}

// The marketplace ends the session's token before the lifetime its sign-in stated, in the middle
// of a run: the calls it refuses did nothing and go again once the session is renewed (one
// refresh for the whole run), a registration among them, and every photo ends on the Canopy once.
// When the session cannot be renewed, the photos fail with the words to sign in again and nothing
// is left unsettled.
TEST_F(UploadStoreLumora, ATokenEndedEarlyIsRenewedOnceAndTheRefusedCallsGoAgain)
{
    const auto session = signedInSession();
    ASSERT_TRUE(session->isLoggedIn());
    const QString registrations = QStringLiteral("/gs/v4/creations");
    const QString refresh = QStringLiteral("/gs/v2/auth/refresh");

    // The token ends as the third photo's bytes arrive: that photo's next call is its registration.
    int stored = 0;
    QObject::connect(&lumora.api(), &FakePeer::requestReceived, &lumora.api(), [&](const QString &method, const QString &path) {
        if (method == QLatin1String("PUT") && path.startsWith(QStringLiteral("/storage/")) && ++stored == 3)
            lumora.endTokenEarly(QStringLiteral("token-kedua"));
    });
    auto store = storeWithPhotos(8, 40);
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 120000));

    EXPECT_EQ(store->completedCount(), 8) << store->statusMessage().toStdString();
    EXPECT_EQ(session->userAccessToken(), QStringLiteral("token-kedua"));
    EXPECT_EQ(lumora.api().count("POST", refresh), 1);
    QHash<QString, int> made;
    for (const QJsonObject &creation : lumora.uploads().creations())
        ++made[creation.value(QStringLiteral("contents")).toArray().at(0).toObject().value(QStringLiteral("title")).toString()];
    EXPECT_EQ(made.size(), 8);
    for (auto it = made.cbegin(); it != made.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_GT(lumora.api().count("POST", registrations), 8) << "a registration refused for its token went again";
    EXPECT_TRUE(waitUntil([] { return storedUnsettled() == 0; }));

    // Ended again, and the session cannot be renewed now.
    lumora.endTokenEarly(QStringLiteral("token-ketiga"));
    lumora.api().on("POST", refresh, FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid refresh")}}));
    const int creationsBefore = int(lumora.uploads().creations().size());
    addAndSettle(*store, {QUrl::fromLocalFile(write(QStringLiteral("IMG_9.jpg"), jpeg(Qt::darkYellow))),
                          QUrl::fromLocalFile(write(QStringLiteral("IMG_10.jpg"), jpeg(Qt::darkCyan)))});
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 120000));
    for (const QString &name : {QStringLiteral("IMG_9.jpg"), QStringLiteral("IMG_10.jpg")}) {
        const UploadItem *item = find(*store, name);
        EXPECT_EQ(item->status, UploadStatus::failed) << name.toStdString();
        EXPECT_EQ(item->errorMessage, QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali."));
    }
    EXPECT_EQ(int(lumora.uploads().creations().size()), creationsBefore);
    EXPECT_EQ(storedUnsettled(), 0);
}

// Lumora refuses the session's token and then, at once, the token its renewal brought. The photo
// fails with the words to sign in again, and the session store learns that its session is refused:
// the window shows it, not that Lumora is ready. Signing in again clears it, and the retry goes up.
TEST_F(UploadStoreLumora, ATokenRefusedRightAfterItsRenewalLeavesTheSessionRefusedUntilASignIn)
{
    const auto session = signedInSession();
    ASSERT_TRUE(session->isLoggedIn());
    const QString refresh = QStringLiteral("/gs/v2/auth/refresh");
    const FakePeer::Handler renewing = lumora.api().routeHandler("POST", refresh);
    lumora.endTokenEarly(QStringLiteral("token-kedua"));
    // The renewal comes through with a token Lumora does not take either.
    lumora.api().on("POST", refresh,
                    FakeReply::json(200,
                                    QJsonObject{{QStringLiteral("access_token"), QStringLiteral("token-ditolak")},
                                                {QStringLiteral("refresh_token"), lumora.refreshToken},
                                                {QStringLiteral("expires_in"), 3600}}));
    auto store = storeWithPhotos(1, 120);
    store->startUpload(std::nullopt, lumoraOptions());
    ASSERT_TRUE(waitUntil([&] { return !store->isUploading(); }, 60000));
    const UploadItem *photo = find(*store, QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(photo->status, UploadStatus::failed);
    EXPECT_EQ(photo->errorMessage, QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali."));
    EXPECT_EQ(lumora.api().count("POST", refresh), 1);
    EXPECT_EQ(session->userAccessToken(), QStringLiteral("token-ditolak"));
    EXPECT_TRUE(session->isSessionRefused());
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali."));
    EXPECT_TRUE(lumora.uploads().creations().isEmpty());

    lumora.api().onHandler("POST", refresh, renewing);
    run(session->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    EXPECT_FALSE(session->isSessionRefused());
    retryFailed(*store, lumoraOptions());
    EXPECT_EQ(find(*store, QStringLiteral("IMG_1.jpg"))->status, UploadStatus::completed);
    EXPECT_EQ(lumora.uploads().creations().size(), 1);
}
