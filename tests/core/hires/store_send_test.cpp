/*
 * These tests send original photos through the store to a fake Lumora server and follow each
 * request from matching through link, upload and confirmation to verification. A test queues
 * requests with `knownRequest`, calls `start` to store them and build the store, triggers a send,
 * and then lets `settle` run events and move the fake clock until the expected state is reached.
 * The server's recorded calls, above all the number of links asked for, show how far a send really
 * got. Requests must be queued before `start`, because later additions to `pending` do not reach
 * the store.
 */
#include "hires_fixture.h"

#include "lumora/fake_lumora_upload.h"

#include "core/hires/hi_res_original_matching.h"
#include "core/imaging/lut_manager.h"

using namespace trovara;
using Status = HiResRequest::Status;
using namespace std::chrono_literals;

class HiResSend : public test::HiResStoreTest
{
protected:
    void SetUp() override
    {
        HiResStoreTest::SetUp();
        // With zero, the fake server reports a resent photo as processed from the first listing
        // on, so most tests need no long verification. The test about verification cycles sets its
        // own number.
        lumora.hiRes().listingsBeforeProcessed = 0;
    }

    // A request Lumora lists for `fileName`, known to the store, with its original in the upload
    // records (`exif` is what the original carries).
    QString knownRequest(const QString &contentID, const QString &fileName, const test::TestExif &exif = test::kCanonExif)
    {
        raise(contentID, fileName);
        uploadOriginals.insert(contentID, test::writePhoto(folderPath(QStringLiteral("up/") + fileName), 120, 80, exif));
        HiResRequest r = request(contentID, Status::waiting, fileName);
        // The remote side gets the `kCanonExif` values whatever `exif` was passed. A test
        // therefore makes a mismatch by passing other values for the file alone.
        r.remoteCaptureDate = QString::fromStdString(*test::kCanonExif.dateTimeOriginal);
        r.remoteCameraMake = QString::fromStdString(*test::kCanonExif.make);
        r.remoteCameraModel = QString::fromStdString(*test::kCanonExif.model);
        pending.append(r);
        return r.id;
    }

    HiResMonitorStore &start()
    {
        // Puts the whole of `pending` into storage first, then builds the store that reads it. The
        // IDs survive this, so those returned by `knownRequest` stay usable with `byID`.
        storeRequests(pending);
        return makeStore();
    }

    // The ID must be in the list: `indexOf` gives -1 for an unknown one, which is no valid index
    // for `at`. Look the request up again after a change to the list instead of holding on to the
    // reference.
    const HiResRequest &byID(const QString &id) const { return store->requests().at(indexOf(id)); }
    int indexOf(const QString &id) const
    {
        for (int i = 0; i < store->requests().size(); ++i) {
            if (store->requests()[i].id == id)
                return i;
        }
        return -1;
    }

    // Lets sends and checks run; the verification pauses pass as the clock is moved.
    bool settle(const std::function<bool()> &done)
    {
        // The condition is tried before the clock moves, so on success `clock.now()` has not run
        // on past it and can be compared with `completedAt`. The rounds add up to at most 400 × 5
        // = 2000 s of clock time, ample for the verification pauses.
        for (int round = 0; round < 400; ++round) {
            if (test::waitUntil(done, 10))
                return true;
            clock.advance(5s);
        }
        return done();
    }

    int count(const char *method, const QString &path) { return lumora.api().count(method, path); }
    // Each send that gets past the local checks asks for a link, so this number tells a held send
    // (0) from a real one, and one send from two.
    int links() { return count("POST", QStringLiteral("/gs/v2/creations/resend/link")); }

    QList<HiResRequest> pending;
};

TEST_F(HiResSend, AMatchedOriginalGoesThroughEveryStepToVerified)
{
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("IMG_0001.jpg"));
    HiResMonitorStore &hiRes = start();
    QStringList messages;
    // Records the message at every revision, so the list below fixes the order of the steps and
    // also that each step raises the revision once: an extra revision would show up as a repeated
    // message.
    QObject::connect(&hiRes, &HiResMonitorStore::requestsRevisionChanged, [&] { messages.append(byID(id).message); });
    hiRes.retry(id);
    ASSERT_TRUE(settle([&] { return byID(id).status == Status::completed; }));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Menyiapkan retry Hi-Res…"), QStringLiteral("Membaca original: IMG_0001.jpg"),
                                     QStringLiteral("Meminta link Hi-Res Lumora…"), QStringLiteral("Mengirim original 120×80…"),
                                     QStringLiteral("S3 200 OK — mengonfirmasi Hi-Res ke Lumora…"),
                                     QStringLiteral("Konfirmasi resend OK — menunggu Lumora memproses Hi-Res…"),
                                     QStringLiteral("Hi-Res terkonfirmasi oleh Lumora dan siap untuk User.")}));
    const HiResRequest &sent = byID(id);
    EXPECT_EQ(sent.completedAt, clock.now());
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Hi-Res terkonfirmasi oleh Lumora"));
    const auto fake = lumora.hiRes().request(QStringLiteral("ph-1"));
    ASSERT_TRUE(fake && fake->confirmed);
    EXPECT_EQ(sent.bytesUploaded, fake->deliveredSize);
    // The original went byte for byte; the stored link has no signature.
    QFile original(uploadOriginals.value(QStringLiteral("ph-1")));
    original.open(QIODevice::ReadOnly);
    EXPECT_EQ(fake->deliveredSize, original.size());
    EXPECT_EQ(sent.remoteUploadURL, fake->deliveredObject);
    EXPECT_FALSE(sent.remoteUploadURL->contains(QLatin1Char('?')));
    EXPECT_TRUE(hiRes.completedContentLedger().contains(QStringLiteral("ph-1")));
    hiRes.waitForPendingSaves();
    // Saves are written later, so the test waits for them before it reads the stored bytes. The
    // signed part of the upload link must not reach storage.
    EXPECT_FALSE(TrovaraLargeDataStore::data(HiResMonitorStore::requestsKey)->contains("X-Amz-Signature"));
    // The two running flags may clear a little after the status turns completed, so they are
    // waited for and not checked at once.
    EXPECT_TRUE(test::waitUntil([&] { return !hiRes.isVerifying(id) && !hiRes.isSendRunning(id); }));
}

TEST_F(HiResSend, AnOriginalThatDoesNotPlainlyMatchIsHeldBeforeAnythingIsSent)
{
    // The camera fits the request but the capture time does not, so the message must name
    // DateTimeOriginal.
    const QString mismatch = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"), {"2026:01:01 08:30:01", "Canon", "Canon EOS R6", 0});
    const QString nothing = knownRequest(QStringLiteral("ph-2"), QStringLiteral("b.jpg"));
    // Without its upload record this request has no original at all, which leads to a hold with a
    // different reason than the mismatch.
    uploadOriginals.remove(QStringLiteral("ph-2"));
    HiResMonitorStore &hiRes = start();
    hiRes.sendMatchedRequest(mismatch);
    ASSERT_TRUE(settle([&] { return byID(mismatch).status == Status::retry; }));
    EXPECT_EQ(byID(mismatch).message,
              QStringLiteral("EXIF DateTimeOriginal tidak cocok dengan permintaan Lumora. Pengiriman otomatis ditahan."));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Hi-Res ditahan • EXIF tidak cocok atau tidak lengkap"));

    hiRes.retry(nothing);
    ASSERT_TRUE(settle([&] { return byID(nothing).status == Status::retry; }));
    EXPECT_EQ(byID(nothing).message, QStringLiteral("Pengiriman otomatis ditahan — Belum ditemukan file original melalui folder "
                                                    "lokal, Google Drive, atau pemetaan ID Lumora. Pilih original manual atau "
                                                    "periksa folder sumber."));
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Hi-Res otomatis ditahan • b.jpg"));
    EXPECT_TRUE(hiRes.statusReportsHold());
    // Both holds happen before the first call of the resend, so no link has been asked for.
    EXPECT_EQ(links(), 0);

    // Send on the held request is the photographer's word for the file shown: it goes unchecked.
    EXPECT_TRUE(HiResMatchChecks::isHeldByMatchCheck(byID(mismatch)));
    hiRes.sendMatchedRequest(mismatch);
    // The new message is set inside the call itself, before any event has run.
    EXPECT_EQ(byID(mismatch).message, QStringLiteral("Original dikirim sesuai konfirmasi pengguna…"));
    ASSERT_TRUE(settle([&] { return byID(mismatch).status == Status::completed; }));
    EXPECT_EQ(links(), 1);
    EXPECT_EQ(lumora.hiRes().request(QStringLiteral("ph-1"))->deliveredSize,
              QFileInfo(uploadOriginals.value(QStringLiteral("ph-1"))).size());
    EXPECT_FALSE(hiRes.statusReportsHold());
}

TEST_F(HiResSend, FailuresOfTheResendCallsFailTheRequestAndNothingIsConfirmed)
{
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    HiResMonitorStore &hiRes = start();
    // Two or more of the cases below never get an answer. A short timeout ends them as `TimedOut`
    // while `settle` still has rounds left.
    hiRes.transport().timeout = 300ms;
    // Each case breaks one call of the sequence: the upload is refused, the upload stalls, the
    // confirmation stalls, or the link reply carries no link. `message` is the text expected on
    // the request and, after a prefix, in the status line.
    const struct
    {
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {[&] { lumora.api().onPrefix("PUT", QStringLiteral("/storage/"), [](const test::RecordedRequest &) {
              return test::FakeReply::raw(403, "<Error>AccessDenied</Error>", "application/xml"); }); },
         QStringLiteral("Link upload Hi-Res sudah kedaluwarsa. Minta resend_link baru lalu ulangi.")},
        {[&] { lumora.api().onPrefix("PUT", QStringLiteral("/storage/"), [](const test::RecordedRequest &) { return test::FakeReply::stall(); }); },
         HttpClient::describe(HttpFailure::TimedOut)},
        {[&] { lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend"), test::FakeReply::stall()); },
         HttpClient::describe(HttpFailure::TimedOut)},
        {[&] { lumora.api().on("POST", QStringLiteral("/gs/v2/creations/resend/link"), test::FakeReply::json(200, QJsonObject())); },
         QStringLiteral("Lumora tidak mengembalikan resend_link yang valid.")},
    };
    for (const auto &c : cases) {
        // Puts the normal routes back before the next case is arranged. Otherwise the upload route
        // broken by the first cases would still fail the later ones, and the confirmation would
        // never be reached.
        lumora.installDefaultRoutes();
        c.arrange();
        // The count runs on over all the cases, so each one is measured by its difference.
        const int linksBefore = links();
        hiRes.retry(id);
        ASSERT_TRUE(settle([&] { return byID(id).status == Status::failed; })) << c.message.toStdString();
        EXPECT_EQ(byID(id).message, c.message);
        EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Hi-Res gagal: ") + c.message);
        // Every attempt asks for a new link.
        EXPECT_EQ(links(), linksBefore + 1);
        EXPECT_FALSE(lumora.hiRes().request(QStringLiteral("ph-1"))->confirmed);
        EXPECT_FALSE(hiRes.isVerifying(id));
        // The same request is retried in the next case, so the old send must have ended before the
        // loop goes on.
        ASSERT_TRUE(test::waitUntil([&] { return !hiRes.isSendRunning(id); }));
    }
}

TEST_F(HiResSend, ManualOriginalsWaitForTheSendButtonAndSkipTheChecks)
{
    // Empty camera data, and no upload record after the `clear` below, leave the picked file as
    // the one original this request can get.
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("IMG_7.jpg"), {});
    uploadOriginals.clear();
    HiResMonitorStore &hiRes = start();
    // The name, the type and the missing camera data all disagree with the request, so nothing but
    // the explicit choice can pair the two.
    const QString picked = test::writePhoto(folderPath(QStringLiteral("picked/other-name.png")), 64, 64);
    EXPECT_EQ(hiRes.assignManualOriginalFiles({QUrl::fromLocalFile(picked)}, {id}), QStringList{id});
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("1 original dipasangkan secara manual dan siap dikirim."));
    EXPECT_TRUE(byID(id).requiresManualSend);

    // A scheduled send is not the user's confirmation. It must stop with a note, leave the request
    // waiting and ask for no link; the count of one at the end covers this run too.
    hiRes.scheduleSend(id);
    ASSERT_TRUE(settle([&] { return byID(id).message.startsWith(QStringLiteral("Original dipilih manual — tekan Kirim")); }));
    EXPECT_EQ(byID(id).status, Status::waiting);
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Menunggu konfirmasi manual • IMG_7.jpg"));
    // The scheduled run must be over first, or the presses below could meet a send that is still
    // running.
    ASSERT_TRUE(test::waitUntil([&] { return !hiRes.isSendRunning(id); }));

    // The photographer presses Send: the file goes although it has no camera metadata at all.
    hiRes.sendMatchedRequest(id);
    // The second press comes while the first send is under way and must not start another; the
    // single link below proves it.
    hiRes.sendMatchedRequest(id);
    EXPECT_EQ(byID(id).message, QStringLiteral("File pilihan manual dikirim sesuai konfirmasi pengguna…"));
    ASSERT_TRUE(settle([&] { return byID(id).status == Status::completed; }));
    EXPECT_EQ(links(), 1);
    // The object's extension comes from the picked PNG and not from the requested name, IMG_7.jpg.
    EXPECT_EQ(lumora.hiRes().request(QStringLiteral("ph-1"))->deliveredObject.section(QLatin1Char('.'), -1), QStringLiteral("png"));
}

TEST_F(HiResSend, NoSessionOrAMissingLookFailsBeforeLumoraIsAsked)
{
    const QString signedOut = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    HiResRequest graded = request(QStringLiteral("ph-2"), Status::waiting, QStringLiteral("b.jpg"));
    // A fresh random ID that belongs to no look in the library, so the look cannot be applied.
    graded.hiResLUTID = QUuid::createUuid();
    // The capture data are copied from the first request so that this one passes the EXIF check
    // and fails at the look, not earlier.
    graded.remoteCaptureDate = pending.first().remoteCaptureDate;
    graded.remoteCameraMake = pending.first().remoteCameraMake;
    graded.remoteCameraModel = pending.first().remoteCameraModel;
    uploadOriginals.insert(QStringLiteral("ph-2"), test::writePhoto(folderPath(QStringLiteral("up/b.jpg")), 60, 40, test::kCanonExif));
    pending.append(graded);
    HiResMonitorStore &hiRes = start();
    // The token is taken away after the store was built, so the send has to notice the missing
    // session when it runs. It is set again below so that the second request gets as far as its
    // look.
    token.reset();
    hiRes.retry(signedOut);
    ASSERT_TRUE(settle([&] { return byID(signedOut).status == Status::failed; }));
    EXPECT_EQ(byID(signedOut).message, QStringLiteral("Login Lumora diperlukan sebelum mengirim Hi-Res."));

    token = lumora.accessToken;
    hiRes.retry(graded.id);
    ASSERT_TRUE(settle([&] { return byID(graded.id).status == Status::failed; }));
    EXPECT_EQ(byID(graded.id).message, QStringLiteral("LUT Hi-Res tidak dapat diterapkan ke foto original."));
    EXPECT_EQ(links(), 0);
}

TEST_F(HiResSend, VerificationWaitsTenChecksACycleAndKeepsTheRequestVerifying)
{
    // Fifteen listings still show the photo unprocessed, so the sixteenth is the first good one:
    // ten checks in the first cycle and six in the second.
    lumora.hiRes().listingsBeforeProcessed = 15;
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    HiResMonitorStore &hiRes = start();
    // The interval is shorter than the least pause between cycles, so the 30 s sleep below shows
    // that the minimum wins over the 10 s set here.
    hiRes.setPollingIntervalSeconds(10);
    hiRes.retry(id);
    ASSERT_TRUE(settle([&] { return byID(id).message == QStringLiteral("Menunggu Lumora memproses Hi-Res… (cek 10/10)"); }));
    EXPECT_EQ(byID(id).status, Status::verifying);
    // The next cycle starts after the pause of at least 30 s and completes on its sixth check.
    ASSERT_TRUE(settle([&] { return byID(id).status == Status::completed; }));
    EXPECT_TRUE(clock.sleeps.contains(30s));
    // The 3 s pauses lie between checks, with none after the last of a cycle: ten checks make 9
    // pauses and six make 5, 14 in all.
    EXPECT_EQ(std::count(clock.sleeps.cbegin(), clock.sleeps.cend(), 3s), 9 + 5);
}

TEST_F(HiResSend, AListingFailureDelaysVerificationAndARestartTakesItUpAgain)
{
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    HiResMonitorStore &hiRes = start();
    hiRes.setEnabled(true);
    // Listings fail while the upload and confirmation routes still work, so the file is delivered
    // and just the check for it is put off.
    lumora.api().onHandler("GET", QStringLiteral("/gs/v5/creations"), [](const test::RecordedRequest &) {
        return test::FakeReply::raw(503, QByteArray(), "text/plain");
    });
    hiRes.retry(id);
    ASSERT_TRUE(settle([&] { return byID(id).message.startsWith(QStringLiteral("Hi-Res sudah dikirim; verifikasi")); }));
    EXPECT_EQ(byID(id).message,
              QStringLiteral("Hi-Res sudah dikirim; verifikasi Lumora tertunda: Lumora HTTP 503: Tidak ada detail dari server."));
    hiRes.stop();
    EXPECT_FALSE(hiRes.isVerifying(id));
    lumora.installDefaultRoutes();
    // `start` must take up verification within the call, from the request's own state, with no new
    // retry by the user.
    hiRes.start();
    EXPECT_TRUE(hiRes.isVerifying(id));
    ASSERT_TRUE(settle([&] { return byID(id).status == Status::completed; }));
}

TEST_F(HiResSend, QuittingFailsWhatIsInFlightAndWritesAtOnce)
{
    const QString id = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    // A second request that is not being sent shows that quitting fails what is in flight and
    // leaves waiting requests as they are.
    pending.append(request(QStringLiteral("waiting")));
    HiResMonitorStore &hiRes = start();
    // The upload never gets an answer, which keeps the request in `uploading` until the store is
    // stopped.
    lumora.api().onPrefix("PUT", QStringLiteral("/storage/"), [](const test::RecordedRequest &) { return test::FakeReply::stall(); });
    hiRes.retry(id);
    ASSERT_TRUE(settle([&] { return byID(id).status == Status::uploading; }));
    hiRes.stopForApplicationTermination();
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Monitor Hi-Res dihentikan karena Trovara ditutup."));
    EXPECT_FALSE(hiRes.isSending());
    // Storage is read without waiting for pending saves, because the stop must have written
    // everything before it returned.
    const QJsonArray stored = storedRequests();
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("Aplikasi ditutup saat Hi-Res berlangsung. Periksa status di Lumora sebelum mengirim ulang untuk "
                             "menghindari duplikat."));
    EXPECT_EQ(stored.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("waiting"));
    // The cancelled upload changes nothing afterwards.
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(byID(id).status, Status::failed);
}

TEST_F(HiResSend, BulkRetriesSendOnlyWhatHasAnOriginal)
{
    const QString ready = knownRequest(QStringLiteral("ph-1"), QStringLiteral("a.jpg"));
    knownRequest(QStringLiteral("ph-2"), QStringLiteral("b.jpg"));
    knownRequest(QStringLiteral("ph-3"), QStringLiteral("c.jpg"));
    // Two of the three requests lose their original, which gives the "1 file; 2" in the status
    // message below.
    uploadOriginals.remove(QStringLiteral("ph-2"));
    uploadOriginals.remove(QStringLiteral("ph-3"));
    for (HiResRequest &r : pending)
        r.status = Status::failed;
    pending[0].message = QStringLiteral("Lumora HTTP 500: x");
    HiResMonitorStore &hiRes = start();
    test::run(hiRes.retryAllUnsentMatched());
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Retry All: mengirim 1 file; 2 belum punya original yang cocok."));
    EXPECT_EQ(byID(ready).status, Status::preparing);
    EXPECT_EQ(byID(pending[1].id).message, QStringLiteral("Belum terkirim — original belum ditemukan. Pilih folder original yang "
                                                          "sesuai atau pilih original secara manual."));
    ASSERT_TRUE(settle([&] { return byID(ready).status == Status::completed; }));

    // "a.jpg" is completed by now, and the two failures that remain have no original, so there is
    // nothing to send.
    test::run(hiRes.retryAllFailedMatched());
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Retry All siap, tetapi belum ada original yang cocok. Pilih folder yang berisi "
                                                    "file original sesuai nama permintaan."));
    // "b.jpg" and "c.jpg" are still unsent, but neither counts as pending or retry, so this call
    // finds nothing.
    hiRes.retryAllPending();
    EXPECT_EQ(hiRes.statusMessage(), QStringLiteral("Tidak ada pengiriman Hi-Res yang pending/retry"));
}
