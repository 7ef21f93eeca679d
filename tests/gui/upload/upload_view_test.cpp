/*
 * Drives the upload screen against a fake Lumora server and checks what it shows and what it hands
 * to a recording upload client. A typical test picks a session state, opens the screen, sets
 * Canopy, price and options, queues small generated files, starts a run and then reads the upload
 * store's status or the recorded calls. Screen, queue view and test share the same stores, so what
 * one changes the others see. The session store has to exist before the screen is opened, because
 * the screen receives it as a plain pointer. Uploads, folder scans and parts of the redrawing
 * finish on the event loop, so their results are awaited, not read straight away.
 */
#include "upload_fixture.h"

#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "gui/design/status_dot.h"
#include "gui/design/trovara_button.h"
#include "gui/upload/canopy_picker_view.h"
#include "gui/upload/queue_view.h"
#include "gui/design/elided_label.h"
#include "gui/upload/upload_view.h"
#include "gui/design/toggle_switch.h"

#include <QAbstractButton>
#include <algorithm>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

namespace trovara {
namespace {

// Adds the screen under test and the look and watermark managers it points to. The view is
// declared last of the owned objects, so even plain destruction takes it down before the managers.
class UploadViewTest : public test::UploadScreenTest
{
protected:
    void SetUp() override
    {
        UploadScreenTest::SetUp();
        // Looks and watermarks are stored in the test's own temporary directory, so a look made by
        // one test is not there for the next. The standard defaults are shared, which is why the
        // base SetUp removes its keys one by one.
        defaults = std::make_unique<UserDefaults>(folders.path() + QStringLiteral("/defaults.ini"));
        luts = std::make_unique<LUTManager>(*defaults);
        watermarks = std::make_unique<WatermarkManager>(*defaults);
    }

    void TearDown() override
    {
        // The screen holds plain pointers to the upload store and the folder detector, which the
        // base TearDown destroys, so it has to go first.
        view.reset();
        UploadScreenTest::TearDown();
    }

    // Builds and shows a screen over the current stores. Call signIn() or signedOut() first,
    // otherwise the session pointer is null. To open a second screen in one test, reset the view
    // beforehand: the assignment builds the new screen before it destroys the old one, so both
    // would be alive for a moment.
    UploadView &open()
    {
        view = std::make_unique<UploadView>(uploadStore.get(), sessions.get(), luts.get(), watermarks.get(),
                                            &CameraTetherService::shared(), &CameraTransportManager::shared(),
                                            folderDetector.get());
        // Points the tree and upload services at the fake server before the screen is shown, so
        // nothing it requests after that goes to the default ones.
        view->setServices({LumoraTreeService(lumora.api().url()), LumoraUploadService(lumora.api().url())});
        view->resize(1000, 1400);
        view->show();
        // Returns once the screen has finished appearing, so a test acts on a settled state. The
        // check is an EXPECT because the ASSERT macros only work in functions that return void.
        EXPECT_TRUE(test::waitUntil([&] { return !view->isAppearing(); }, 30000));
        return *view;
    }

    // Counts from the moment countOpenQueue() was called; notices posted earlier are missed.
    int openQueuePosts()
    {
        return m_openQueue;
    }

    void countOpenQueue()
    {
        // The hub is shared and outlives the test, so the view serves as the context object and
        // the connection ends with it. That is why this is called after open(), and why a screen
        // opened later needs a new call. Calling it twice for one screen would count each notice
        // twice.
        QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, view.get(),
                         [this](const QString &name, const QVariant &, const QVariantMap &) {
                             if (name == Notifications::openQueue)
                                 ++m_openQueue;
                         });
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LUTManager> luts;
    std::unique_ptr<WatermarkManager> watermarks;
    std::unique_ptr<UploadView> view;

private:
    int m_openQueue = 0;
};

// The start checks the Canopy first, then the price, then the session. Each step supplies just the
// item refused before, so the next message shows that the previous check passed. A missing Canopy
// or price unfolds the settings where it can be entered; a missing session does not.
TEST_F(UploadViewTest, StartIsRefusedWithoutCanopyPriceOrSession)
{
    signedOut();
    UploadView &screen = open();
    countOpenQueue();
    queue(filesIn(makeFolder(2)));

    screen.startRealUpload(std::nullopt, true);
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Canopy wajib dipilih sebelum upload."));
    EXPECT_TRUE(screen.showSettings());

    // Folds the settings again, so that finding them open afterwards is the work of the next
    // refusal.
    screen.setShowSettings(false);
    screen.canopyState()->setSelectedTree(canopy());
    // Empty text, text without digits and a number too large all count as no price. The last one
    // has 20 digits, while the largest signed 64-bit value, 9223372036854775807, has 19.
    for (const char *price : {"", "abc", "99999999999999999999"}) {
        screen.priceField()->setText(QString::fromLatin1(price));
        screen.startRealUpload(std::nullopt, true);
        EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Harga per foto wajib diisi. Harga 0 diperbolehkan."))
            << price;
        EXPECT_TRUE(screen.showSettings());
    }

    screen.setShowSettings(false);
    // Zero is a real price, so this start gets past the price check and stops at the session.
    screen.priceField()->setText(QStringLiteral("0"));
    screen.startRealUpload(std::nullopt, true);
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Session Lumora tidak tersedia. Login kembali."));
    EXPECT_FALSE(screen.showSettings());
    EXPECT_FALSE(uploadStore->isUploading());
    // A refused start must not send the photographer to the queue screen.
    EXPECT_EQ(openQueuePosts(), 0);
}

// The field filters its text on each change and saves the result in the session store as the last
// price.
TEST_F(UploadViewTest, PriceFieldKeepsNumeralsAndSavesTheChoice)
{
    signIn();
    UploadView &screen = open();
    screen.setShowSettings(true);
    // The keys arrive one at a time: the "a" is dropped when typed and the "3" joins "12", giving
    // 123.
    QTest::keyClicks(screen.priceField(), QStringLiteral("12a3"));
    EXPECT_EQ(screen.priceField()->text(), QStringLiteral("123"));
    EXPECT_EQ(sessions->lastSelectedPrice(), 123);
    // Text set in one go is filtered as well. The dot separates thousands here, so dropping it
    // with the letters and the space gives 25000, not 25.
    screen.priceField()->setText(QStringLiteral("Rp 25.000"));
    EXPECT_EQ(screen.priceField()->text(), QStringLiteral("25000"));
    EXPECT_EQ(screen.parsedPrice(), 25000);
    // Other numerals stay in the field but read as no price.
    screen.priceField()->setText(QStringLiteral("\u0663"));
    EXPECT_EQ(screen.priceField()->text(), QStringLiteral("\u0663"));
    // The saved price is cleared, not left at the earlier 25000, so a price that cannot be read is
    // not offered again later.
    EXPECT_FALSE(sessions->lastSelectedPrice());
    // The sign is dropped like other characters that are not digits, so "-5" reads as 5.
    EXPECT_EQ(UploadView::parsePrice(QStringLiteral("-5")), 5);
}

// Sets each option to a recognisable value, starts one run and compares the arguments of the first
// recorded call and the stored configuration with them.
TEST_F(UploadViewTest, StartHandsEveryOptionToTheStoreAndOpensTheQueue)
{
    signIn();
    UploadView &screen = open();
    countOpenQueue();
    const QList<QUrl> files = filesIn(makeFolder(2));
    queue(files);

    // A look made in the custom editor: its develop settings go with the run, its cube does not.
    TrovaraCustomLUTSettings look;
    look.exposure = 0.4;
    // Creating the look is enough to choose it: no selection follows, only the switch that turns
    // looks on, and the run still carries its exposure of 0.4.
    auto created = luts->createCustomLUT(QStringLiteral("Hangat"), look);
    ASSERT_TRUE(created.ok());
    luts->setEnabled(true);
    TrovaraWatermarkSettings watermark = watermarks->settings();
    // The watermark is off but has a text, so the call can show whether the settings travel even
    // when nothing is to be drawn.
    watermark.enabled = false;
    watermark.text = QStringLiteral("© Ana");
    watermarks->setSettings(watermark);

    screen.setShowSettings(true);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("25000"));
    // The blanks and the line break around the text are there to be trimmed before the description
    // is sent.
    screen.descriptionEditor()->setPlainText(QStringLiteral("  Lari pagi  \n"));
    screen.setSelectedResizeProfile(QJResizeProfile::fast);
    screen.startRealUpload(std::nullopt, true);

    // The notice is posted during the start call itself, so it can be counted without waiting.
    EXPECT_EQ(openQueuePosts(), 1);
    // The start asked for arming, but no watched folder is enabled in this test, so nothing is
    // armed.
    EXPECT_FALSE(uploadStore->isAutoUploadArmed());
    // The client records a call before it answers, so two calls alone do not mean that the run is
    // over. Waiting for its end as well also keeps the reference taken below valid, since no
    // further call is appended to the list.
    ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 2 && !uploadStore->isUploading(); }, 30000));
    const LumoraUploadArguments &sent = uploads->calls.first();
    EXPECT_EQ(sent.tree, canopy());
    EXPECT_EQ(sent.basePrice, 25000);
    EXPECT_EQ(sent.accessToken, lumora.accessToken);
    EXPECT_EQ(sent.description, QStringLiteral("Lari pagi"));
    // No fixed date is sent because the run uses the photo's own date, as usePhotoDate in the
    // stored configuration confirms.
    EXPECT_FALSE(sent.originalDate);
    // The fast profile stands for a longest side of 3000 and a JPEG quality of 80.
    EXPECT_EQ(sent.maxDimension, 3000);
    EXPECT_EQ(sent.jpegQuality, 80);
    ASSERT_TRUE(sent.developSettings);
    EXPECT_DOUBLE_EQ(sent.developSettings->exposure, 0.4);
    EXPECT_FALSE(sent.lutURL);
    EXPECT_FALSE(sent.lutData);
    // The watermark settings are passed on although the watermark is switched off; their presence
    // alone does not mean that one is drawn.
    ASSERT_TRUE(sent.watermark);
    EXPECT_EQ(sent.watermark->text, QStringLiteral("© Ana"));
    EXPECT_EQ(sent.mediaKind, QJMediaKind::photo);
    EXPECT_TRUE(sent.autoRotateVideo);
    const auto &config = uploadStore->lastUploadConfiguration();
    ASSERT_TRUE(config);
    // The configuration also keeps the video choices of a photo run, here the defaults: the 1080
    // profile with a longest side of 1920.
    EXPECT_EQ(config->videoResizeProfile, QJVideoResizeProfile::recommended1080);
    EXPECT_EQ(config->videoMaxDimension, 1920);
    EXPECT_TRUE(config->usePhotoDate);
    EXPECT_EQ(sessions->lastSelectedCanopy(), canopy());
    EXPECT_EQ(sessions->lastSelectedPrice(), 25000);
}

// "Mulai Upload" is grey when pressing it would start nothing, and the screen says what is missing.
TEST(UploadViewStart, StartsOnlyWhatCanRunAndNamesWhatIsMissing)
{
    using Facts = UploadView::StartFacts;
    // The starting point of the table: three files queued, all three waiting, nothing missing.
    // Fields not named here keep their defaults.
    const Facts ready{.queued = 3, .waiting = 3, .hasCanopy = true, .hasPrice = true};
    struct Case
    {
        const char *name;
        Facts facts;
        bool enabled;
        QString missing;
    };
    // Changes a copy of the ready facts, so a case differs from a startable screen only in what it
    // names and cannot affect the next case.
    const auto with = [&](auto change) {
        Facts f = ready;
        change(f);
        return f;
    };
    const QString none = QStringLiteral("Tidak ada file yang menunggu upload.");
    // An empty message beside a disabled button is intended: an empty queue and a running upload
    // leave the button grey without an explanation. The other disabled cases have to name their
    // reason.
    const Case cases[] = {
        {"ready", ready, true, QString()},
        {"empty queue", with([](Facts &f) { f.queued = f.waiting = 0; }), false, QString()},
        {"running", with([](Facts &f) { f.uploading = true; }), false, QString()},
        {"all done", with([](Facts &f) { f.waiting = 0; }), false, none},
        {"only failed left", with([](Facts &f) {
             // Failed files do not count as waiting, so the start stays disabled; the message
             // gains a second sentence that points to the queue, where they can be repeated.
             f.waiting = 0;
             f.failed = 2;
         }),
         false, none + QStringLiteral(" File gagal dapat diulang dari Antrean.")},
        {"all done, arms the automatic upload", with([](Facts &f) {
             // Nothing is waiting, yet pressing the button would arm the automatic upload for
             // files still to come, so it is enabled.
             f.waiting = 0;
             f.armsAutomaticUpload = true;
         }),
         true, QString()},
        {"no Canopy, no price", with([](Facts &f) { f.hasCanopy = f.hasPrice = false; }), false,
         QStringLiteral("Pilih Canopy dan isi harga per foto di Pengaturan Foto untuk mulai upload.")},
        {"no Canopy, videos", with([](Facts &f) {
             // The message names the settings card of the current media kind, Pengaturan Video
             // here and Pengaturan Foto for photos.
             f.hasCanopy = false;
             f.mediaKind = QJMediaKind::video;
         }),
         false, QStringLiteral("Pilih Canopy di Pengaturan Video untuk mulai upload.")},
        {"no price", with([](Facts &f) { f.hasPrice = false; }), false,
         QStringLiteral("Isi harga per foto di Pengaturan Foto untuk mulai upload (0 = gratis).")},
        {"PNG watermark without its file", with([](Facts &f) { f.watermarkLacksPNG = true; }), false,
         TrovaraWatermarkSettings::missingPNGMessage},
    };
    for (const Case &c : cases) {
        const UploadView::StartState state = UploadView::startState(c.facts);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        EXPECT_EQ(state.missing, c.missing) << c.name;
    }
}

// Checks the same rules as the table above on a live screen, first after a finished run and then
// with new files but no Canopy.
TEST_F(UploadViewTest, StartIsGreyWithNothingWaitingAndSaysWhatIsMissing)
{
    signIn();
    UploadView &screen = open();
    countOpenQueue();
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("5000"));
    queue(filesIn(makeFolder(3)));
    screen.startRealUpload(std::nullopt, true);
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->completedCount() == 3 && !uploadStore->isUploading(); }, 30000));
    const QString nothingWaiting = QStringLiteral("Tidak ada file yang menunggu upload.");
    // The store finishes before the screen has redrawn, so button and label are awaited together.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !screen.startButton()->isEnabled() && screen.startMissingLabel()->text() == nothingWaiting; }, 30000))
        << "every file is done";
    EXPECT_EQ(screen.startMissingLabel()->text(), nothingWaiting);

    // Camera photos wait while the Canopy is gone and the settings are folded: the summary says why.
    screen.setUploadMethod(QJUploadMethod::tetherUSB);
    // Folded settings hide the Canopy picker, so the summary line is then the place that tells
    // what is missing.
    screen.setShowSettings(false);
    screen.canopyState()->setSelectedTree(std::nullopt);
    queue(filesIn(makeFolder(2)));
    // Only the two new files count as pending; the three uploaded ones are still in the queue but
    // done.
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->pendingCount() == 2; }));
    const QString chooseCanopy = QStringLiteral("Pilih Canopy di Pengaturan Foto untuk mulai upload.");
    EXPECT_TRUE(test::waitUntil([&] { return screen.startMissingLabel()->text() == chooseCanopy; }, 30000));
    EXPECT_FALSE(screen.startButton()->isEnabled());
    EXPECT_TRUE(screen.startMissingLabel()->isVisible());
    EXPECT_EQ(screen.startMissingLabel()->text(), chooseCanopy);
    screen.canopyState()->setSelectedTree(canopy());
    // A choice made on the screen updates the button at once, so no wait is needed here, unlike
    // after a change in the store.
    EXPECT_TRUE(screen.startButton()->isEnabled());
    EXPECT_FALSE(screen.startMissingLabel()->isVisible());
    test::saveScreenshot(&screen, QStringLiteral("upload-start-ready"));
}

// A PNG watermark without its file would fail every photo: no run starts, and the line says why.
TEST_F(UploadViewTest, APNGWatermarkWithoutItsFileStartsNoRun)
{
    signIn();
    TrovaraWatermarkSettings watermark = watermarks->settings();
    watermark.enabled = true;
    watermark.kind = TrovaraWatermarkKind::png;
    // The path lies in the temporary directory but no such file is ever created; an enabled
    // watermark of the PNG kind with such a path is what blocks the run.
    watermark.pngPath = folders.path() + QStringLiteral("/gone.png");
    watermarks->setSettings(watermark);
    UploadView &screen = open();
    countOpenQueue();
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("5000"));
    queue(filesIn(makeFolder(2)));
    // Gives the screen time to take in the queued files. Without it the button could be grey
    // merely because the screen still shows an empty queue.
    test::spin(20);
    EXPECT_FALSE(screen.startButton()->isEnabled());
    // Calling the start directly bypasses the grey button, so the start itself has to refuse too.
    screen.startRealUpload(std::nullopt, true);
    EXPECT_EQ(uploadStore->statusMessage(), TrovaraWatermarkSettings::missingPNGMessage);
    EXPECT_FALSE(uploadStore->isUploading());
    EXPECT_EQ(openQueuePosts(), 0);
    EXPECT_TRUE(uploads->calls.isEmpty());

    // The queue screen's own start refuses the same way.
    QueueView queueScreen(uploadStore.get(), sessions.get(), luts.get(), watermarks.get());
    // A run without the watermark uploads both files first. The count of two calls is then the
    // baseline against which the queue screen's refusal is checked.
    watermark.enabled = false;
    watermarks->setSettings(watermark);
    screen.startRealUpload(std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 2 && !uploadStore->isUploading(); }, 30000));
    queue(filesIn(makeFolder(1, QStringLiteral("LATER_%1.jpg"))));
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->pendingCount() == 1; }));
    watermark.enabled = true;
    watermarks->setSettings(watermark);
    // One file is pending and the session is valid, so the missing PNG is what stops this start.
    // The number of calls has to stay at two.
    queueScreen.startQueuedUpload();
    EXPECT_EQ(uploadStore->statusMessage(), TrovaraWatermarkSettings::missingPNGMessage);
    EXPECT_FALSE(uploadStore->isUploading());
    EXPECT_EQ(uploads->calls.size(), 2);
}

// Checks that a video run sends the chosen date, the rotation switch, the video size and the
// account's currency.
TEST_F(UploadViewTest, AVideoRunCarriesItsDateRotationAndSize)
{
    signIn();
    UploadView &screen = open();
    // The kind is chosen before the files are queued, because switching to video leaves the queue
    // empty.
    screen.setMediaKind(QJMediaKind::video);
    queue(filesIn(makeFolder(1, QStringLiteral("CLIP_%1.mp4"))));
    screen.setShowSettings(true);
    // With the media's own date switched off, the date in the editor applies to the run.
    screen.settingsParts().useMediaDate->setChecked(false);
    const QDateTime chosen(QDate(2025, 3, 9), QTime(7, 45));
    screen.findChild<QDateTimeEdit *>()->setDateTime(chosen);
    // The switch is found by its caption. If the caption changes, the loop clicks nothing,
    // rotation keeps its default of true and the check on autoRotateVideo below fails.
    for (ToggleSwitch *toggle : screen.findChildren<ToggleSwitch *>()) {
        if (toggle->text() == QStringLiteral("Gunakan orientasi metadata"))
            toggle->click();
    }
    screen.setSelectedVideoResizeProfile(QJVideoResizeProfile::hd720);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("15000"));
    // The currency arrives with the profile refresh that follows the restore.
    ASSERT_TRUE(test::waitUntil([&] { return sessions->currentSession()->account.currencyID.has_value(); }));
    screen.startRealUpload(std::nullopt, true);

    ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 1 && !uploadStore->isUploading(); }, 30000));
    const LumoraUploadArguments &sent = uploads->calls.first();
    EXPECT_EQ(sent.mediaKind, QJMediaKind::video);
    EXPECT_FALSE(sent.autoRotateVideo);
    // The hd720 profile limits the longest side to 1280.
    EXPECT_EQ(sent.videoMaxDimension, 1280);
    ASSERT_TRUE(sent.originalDate);
    // Seconds since the epoch are compared, so two values that name the same moment in different
    // time zones are still equal.
    EXPECT_EQ(sent.originalDate->toSecsSinceEpoch(), chosen.toSecsSinceEpoch());
    // Two missing currencies would compare as equal, so the account is first required to have one.
    ASSERT_TRUE(sessions->currentSession()->account.currencyID);
    EXPECT_EQ(sent.currencyID, sessions->currentSession()->account.currencyID);
    EXPECT_EQ(uploadStore->lastUploadConfiguration()->videoResizeProfile, QJVideoResizeProfile::hd720);
}

// The counterpart of the custom look: an imported cube is sent as cube data and without develop
// settings.
TEST_F(UploadViewTest, ACubeLookStillPassesItsCube)
{
    signIn();
    UploadView &screen = open();
    queue(filesIn(makeFolder(1)));
    const QString cubePath = folders.path() + QStringLiteral("/warm.cube");
    QFile cube(cubePath);
    ASSERT_TRUE(cube.open(QIODevice::WriteOnly));
    // A cube of size 2 needs 2 x 2 x 2 = 8 rows, with red changing fastest. Each row repeats its
    // own grid point, so the look leaves colours as they are; only its presence matters here.
    cube.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Closing writes the buffered rows to disk before the import reads the file by its path.
    cube.close();
    ASSERT_TRUE(luts->importCube(QUrl::fromLocalFile(cubePath)).ok());
    luts->setEnabled(true);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("0"));
    screen.startRealUpload(std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 1; }, 30000));
    EXPECT_TRUE(uploads->calls.first().lutData);
    EXPECT_FALSE(uploads->calls.first().developSettings);
    // A price of zero reaches the client as 0 and is not treated as missing.
    EXPECT_EQ(uploads->calls.first().basePrice, 0);
}

TEST_F(UploadViewTest, WatchedFolderArmsTheAutomaticUploadForPhotosOnly)
{
    signIn();
    // Arming depends on the watched folder being enabled; without this line the first start below
    // would arm nothing.
    folderDetector->setEnabled(true);
    UploadView &screen = open();
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("1000"));
    // The queue is empty, but the start still succeeds in arming, ready for files that the folder
    // brings later.
    screen.startRealUpload(std::nullopt, true);
    EXPECT_TRUE(uploadStore->isAutoUploadArmed());
    // Clears the armed state, so the next check shows that the following start did not set it
    // again.
    uploadStore->disarmAutoUpload();
    // A retry never arms.
    screen.startRealUpload(std::nullopt, false);
    EXPECT_FALSE(uploadStore->isAutoUploadArmed());
    screen.setMediaKind(QJMediaKind::video);
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Mode Video dipilih"));
    // This asks for arming in the same way as the first start; only the media kind differs, and
    // videos are not armed.
    screen.startRealUpload(std::nullopt, true);
    EXPECT_FALSE(uploadStore->isAutoUploadArmed());
}

// Reads a folder of mixed content, checks which files are taken and in which order, then clears it
// and reads an empty one.
TEST_F(UploadViewTest, FolderScanQueuesInBatchesInNaturalOrder)
{
    signIn();
    UploadView &screen = open();
    const QString folder = makeFolder(65);
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // hidden file, the text file and the one in the subfolder all have to be left out.
    QFile(folder + QStringLiteral("/.hidden.jpg")).open(QIODevice::WriteOnly);
    QFile(folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    // An upper-case extension counts as a photo, so the expected total is 65 + 1 = 66.
    QFile upper(folder + QStringLiteral("/BIG.JPG"));
    upper.open(QIODevice::WriteOnly);
    upper.write("x");
    upper.close();
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile(folder + QStringLiteral("/sub/inner.jpg")).open(QIODevice::WriteOnly);

    screen.takeChosenFolder(QUrl::fromLocalFile(folder));
    // The scan starts from the folder watcher's change, a turn later: wait for its last word.
    const QString scanned = QStringLiteral("66 file siap • pemindaian selesai");
    // The status is part of the condition because both flags are also false before the scan has
    // begun; waiting for them alone could end too early.
    ASSERT_TRUE(test::waitUntil([&] {
        return !screen.isScanningFolder() && !uploadStore->isDiscoveringFiles() && uploadStore->statusMessage() == scanned;
    }, 30000));
    EXPECT_EQ(uploadStore->items().size(), 66);
    QStringList names;
    for (const UploadItem &item : uploadStore->items())
        names.append(item.fileName);
    EXPECT_EQ(names.first(), QStringLiteral("BIG.JPG"));
    // Natural order compares the numbers, so 2 comes before 10. Plain text order would put IMG_10
    // first, because "1" sorts before "2".
    EXPECT_LT(names.indexOf(QStringLiteral("IMG_2.jpg")), names.indexOf(QStringLiteral("IMG_10.jpg")));

    // Clearing is refused while files are still being read, then empties queue and folder.
    screen.scanFolder(QUrl::fromLocalFile(folder));
    // The scan counts as running as soon as scanFolder() returns, so this clear meets it and is
    // refused, leaving the 66 files in place.
    screen.clearFolderAndQueue();
    EXPECT_EQ(uploadStore->items().size(), 66);
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->isDiscoveringFiles(); }, 30000));
    screen.clearFolderAndQueue();
    EXPECT_TRUE(uploadStore->items().isEmpty());
    EXPECT_FALSE(screen.selectedFolderURL());
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Folder dan antrean dibersihkan"));

    const QString empty = makeFolder(0);
    screen.takeChosenFolder(QUrl::fromLocalFile(empty));
    const QString none = QStringLiteral("Tidak ada foto ditemukan");
    ASSERT_TRUE(test::waitUntil([&] { return !screen.isScanningFolder() && uploadStore->statusMessage() == none; }, 30000));
    // A folder without photos must also end the discovery, otherwise a later run would wait for
    // files that do not come.
    EXPECT_FALSE(uploadStore->isDiscoveringFiles());
}

// With 600 files the folder is still being read when the first ones arrive. The scan has to
// outlive the screen that began it, and the run must not report its end while files are still
// being added.
TEST_F(UploadViewTest, AFolderScanGoesOnWhenTheScreenIsLeftAndTheRunEndsOnlyAfterIt)
{
    signIn();
    const QString folder = makeFolder(600);
    UploadView &screen = open();
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("1000"));
    QStringList doneWhileAdding;
    // The store is the context object here and below, because the screen is destroyed halfway and
    // its connections would go with it.
    QObject::connect(uploadStore.get(), &UploadStore::statusMessageChanged, uploadStore.get(), [&] {
        if (uploadStore->isDiscoveringFiles() && uploadStore->statusMessage().startsWith(QStringLiteral("Upload selesai")))
            doneWhileAdding.append(uploadStore->statusMessage());
    });
    // As the first files arrive the photographer starts the upload and goes to another screen:
    // this one is destroyed while the folder is still being read.
    bool left = false;
    QObject::connect(uploadStore.get(), &UploadStore::itemsChanged, uploadStore.get(), [&] {
        // Starting the run can change the items and bring this handler back in. The flag is set
        // before the start, so a nested or later call returns at once and does not touch the view
        // after it has been reset.
        if (left || uploadStore->items().isEmpty())
            return;
        left = true;
        view->startRealUpload(std::nullopt, true);
        EXPECT_TRUE(uploadStore->isUploading());
        // Fewer than 600 items proves that the screen is left in the middle of the scan, which is
        // the case under test.
        EXPECT_LT(uploadStore->items().size(), 600);
        view.reset();
    });
    // Once the handler has run, the reference to the screen is dangling, so the rest of the test
    // reads only the store and the recorded calls.
    screen.takeChosenFolder(QUrl::fromLocalFile(folder));

    ASSERT_TRUE(test::waitUntil([&] { return left && !uploadStore->isDiscoveringFiles() && !uploadStore->isUploading(); }, 120000));
    // Items, completed files and calls all have to be 600: a smaller number means that files were
    // lost with the screen, and more calls would mean that some were sent twice.
    EXPECT_EQ(uploadStore->items().size(), 600);
    EXPECT_EQ(uploadStore->completedCount(), 600);
    EXPECT_EQ(uploads->calls.size(), 600);
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Upload selesai: 600 foto → Jakarta Marathon 2025"));
    EXPECT_EQ(doneWhileAdding, QStringList());
}

TEST_F(UploadViewTest, SwitchingToVideoStopsAPhotoScan)
{
    signIn();
    UploadView &screen = open();
    const QString folder = makeFolder(400);
    screen.takeChosenFolder(QUrl::fromLocalFile(folder));
    // Waits until part of the folder is in the queue, so the switch has both queued photos to
    // remove and a scan to stop.
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->items().isEmpty(); }, 30000));
    screen.setMediaKind(QJMediaKind::video);
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->isDiscoveringFiles(); }, 30000));
    // Leaves time for a late batch of the stopped scan, which would put photos into the video
    // queue if it were still delivered.
    test::spin(50);
    EXPECT_TRUE(uploadStore->items().isEmpty());
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Mode Video dipilih"));
    EXPECT_EQ(screen.folderPath(), QStringLiteral("Belum ada folder dipilih"));
}

// Takes one screen through a hit, a miss, an outdated answer and a rejected token, in that order.
// The later steps check that nothing of the earlier ones remains on show.
TEST_F(UploadViewTest, SearchShowsResultsAndMessages)
{
    signIn();
    UploadView &screen = open();
    screen.setShowSettings(true);
    CanopySearchState &state = *screen.canopyState();

    state.setSearchText(QStringLiteral("bali"));
    screen.searchCanopy();
    ASSERT_TRUE(test::waitUntil([&] { return !state.isSearching(); }, 30000));
    ASSERT_EQ(state.results().size(), 1);
    EXPECT_EQ(state.results().first().name, QStringLiteral("Bali Run 2025"));
    EXPECT_FALSE(state.errorMessage());

    state.setSearchText(QStringLiteral("xyz"));
    screen.searchCanopy();
    ASSERT_TRUE(test::waitUntil([&] { return !state.isSearching(); }, 30000));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Canopy \"xyz\" tidak ditemukan di Lumora."));

    // An answer for a text that has since changed is dropped.
    const int answersBefore = screen.canopySearchAnswers();
    // The text changes again right after the request leaves, so the answer for "jakarta" arrives
    // while the field already says "jakartaa".
    state.setSearchText(QStringLiteral("jakarta"));
    screen.searchCanopy();
    state.setSearchText(QStringLiteral("jakartaa"));
    // Waits for the number of answers to grow, since an answer that is dropped leaves no other
    // trace to wait for.
    ASSERT_TRUE(test::waitUntil([&] { return screen.canopySearchAnswers() > answersBefore; }, 30000));
    EXPECT_TRUE(state.results().isEmpty());
    EXPECT_FALSE(state.errorMessage());

    // A rejected token: one forced refresh, one more request, its results shown. Typed as a
    // photographer types: the picker searches once the typing rests, and only that search counts
    // (the earlier text's debounced search may still be on its way to the peer).
    lumora.endTokenEarly(QStringLiteral("renewed-token"));
    // Signing in may already have refreshed the token, so only the difference from this count
    // belongs to the search.
    const int refreshesBefore = lumora.api().count("POST", QStringLiteral("/gs/v2/auth/refresh"));
    const auto searchesFor = [&](const QString &q) {
        const auto sent = lumora.api().requests("GET", QStringLiteral("/tree/v1/trees/search"));
        // Matching the searched name exactly keeps requests for earlier texts out of the count.
        return std::count_if(sent.begin(), sent.end(), [&](const test::RecordedRequest &r) {
            return r.query.queryItemValue(QStringLiteral("name")) == q;
        });
    };
    state.setSearchText(QStringLiteral("bandung"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !screen.canopyPicker()->hasPendingSearch() && !state.isSearching(); }, 30000));
    EXPECT_EQ(lumora.api().count("POST", QStringLiteral("/gs/v2/auth/refresh")) - refreshesBefore, 1);
    // Two requests carry the same text: the one with the rejected token and its repetition with
    // the renewed one.
    EXPECT_EQ(searchesFor(QStringLiteral("bandung")), 2);
    ASSERT_EQ(state.results().size(), 1);
    EXPECT_FALSE(state.errorMessage());
}

// Without a session the search has to end by itself with a message that sends the user to log in,
// and not stay in the searching state.
TEST_F(UploadViewTest, SearchWithoutSessionSaysSo)
{
    signedOut();
    UploadView &screen = open();
    screen.canopyState()->setSearchText(QStringLiteral("bali"));
    screen.searchCanopy();
    ASSERT_TRUE(test::waitUntil([&] { return !screen.canopyState()->isSearching(); }, 30000));
    EXPECT_EQ(screen.canopyState()->errorMessage(),
              QStringLiteral("Sesi Lumora tidak tersedia atau sudah kedaluwarsa. Login kembali di Settings."));
}

// Checks how the settings card folds, which values the custom profiles start from and the limits
// put on typed numbers.
TEST_F(UploadViewTest, SettingsCardProfilesAndClamps)
{
    signIn();
    UploadView &screen = open();
    EXPECT_EQ(screen.settingsToggle()->text(), QStringLiteral("Tampilkan"));
    EXPECT_FALSE(screen.settingsPanel()->isVisible());
    screen.settingsToggle()->click();
    EXPECT_EQ(screen.settingsToggle()->text(), QStringLiteral("Sembunyikan"));
    EXPECT_TRUE(screen.settingsPanel()->isVisible());

    screen.setSelectedResizeProfile(QJResizeProfile::fast);
    // Custom takes over the values of the profile chosen before it, so the photographer adjusts
    // from 3000 and 80 and does not start from nothing.
    screen.setSelectedResizeProfile(QJResizeProfile::custom);
    EXPECT_EQ(screen.selectedMaxDimension(), 3000);
    EXPECT_EQ(screen.selectedJPEGQuality(), 80);
    // One input is tried on both settings. Quality is kept within 1 to 100 and the side within 1
    // to 20000, so 150 becomes a quality of 100 but stays a valid side, and 25000 is cut to 100
    // and 20000.
    const struct
    {
        int in;
        int quality;
        int side;
    } clamps[] = {{0, 1, 1}, {150, 100, 150}, {25000, 100, 20000}};
    for (const auto &c : clamps) {
        screen.setSelectedJPEGQuality(c.in);
        screen.setSelectedMaxDimension(c.in);
        EXPECT_EQ(screen.selectedJPEGQuality(), c.quality) << c.in;
        EXPECT_EQ(screen.selectedMaxDimension(), c.side) << c.in;
    }
    screen.setMediaKind(QJMediaKind::video);
    screen.setSelectedVideoResizeProfile(QJVideoResizeProfile::hd720);
    screen.setSelectedVideoResizeProfile(QJVideoResizeProfile::custom);
    // Custom video starts from the previous profile too, here the 1280 of hd720.
    EXPECT_EQ(screen.selectedVideoMaxDimension(), 1280);
    // The video side has its own range of 480 to 3840: 100 is raised to 480 and 5000 is lowered to
    // 3840.
    screen.setSelectedVideoMaxDimension(100);
    EXPECT_EQ(screen.selectedVideoMaxDimension(), 480);
    screen.setSelectedVideoMaxDimension(5000);
    EXPECT_EQ(screen.selectedVideoMaxDimension(), 3840);
}

// A retry asked for while one screen is open is carried out by the next one that opens. That
// screen takes Canopy, price and profile from the last run, so the repeated file is sent as it was
// the first time.
TEST_F(UploadViewTest, RetryRequestRestoresTheLastRunAndStartsOnlyThoseItems)
{
    signIn();
    queue(filesIn(makeFolder(3)));
    // The client looks up failures by file name, so IMG_2 fails while the other two go through.
    uploads->failing = {QStringLiteral("IMG_2.jpg")};
    {
        UploadView &first = open();
        first.canopyState()->setSelectedTree(canopy());
        first.priceField()->setText(QStringLiteral("5000"));
        first.setShowSettings(true);
        first.setSelectedResizeProfile(QJResizeProfile::quality);
        first.startRealUpload(std::nullopt, true);
        ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 3 && !uploadStore->isUploading(); }, 30000));
    }
    // The files were queued in name order, so index 1 is IMG_2. The item is copied because its
    // state in the store changes when it is retried.
    const UploadItem failed = uploadStore->items().at(1);
    ASSERT_EQ(failed.status, UploadStatus::failed);
    uploads->failing.clear();
    // This only leaves a request in the store; nothing is uploaded until a screen takes it up, as
    // the flag checked next shows.
    uploadStore->requestRetry(failed.id);
    ASSERT_TRUE(uploadStore->retryRequested());
    // Empties the record, so that a single call afterwards is the retry alone and not one of the
    // first three.
    uploads->calls.clear();

    test::ManualClock clock;
    // Destroys the first screen before the new one is built, so that two screens do not compete
    // for the request.
    view.reset();
    UploadView &screen = open();
    ASSERT_TRUE(test::waitUntil([&] { return uploads->calls.size() == 1; }, 30000));
    // The request has been used up, so opening the screen once more would not repeat the upload.
    EXPECT_FALSE(uploadStore->retryRequested());
    EXPECT_EQ(screen.selectedTree(), canopy());
    EXPECT_EQ(screen.priceText(), QStringLiteral("5000"));
    EXPECT_EQ(screen.selectedResizeProfile(), QJResizeProfile::quality);
    EXPECT_EQ(uploads->calls.first().fileURL.fileName(), failed.fileName);
    // The quality profile stands for a longest side of 5000.
    EXPECT_EQ(uploads->calls.first().maxDimension, 5000);
    EXPECT_FALSE(uploadStore->isAutoUploadArmed());
}

// Camera notices count only while the tethered method is chosen, and the choice is remembered
// between screens.
TEST_F(UploadViewTest, CameraMethodAndNotices)
{
    signIn();
    UploadView &screen = open();
    // The folder method is active here, so the notice has to be ignored. The file does not exist,
    // and the message needs no more than its name.
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(QStringLiteral("/x/DSC_1.JPG")));
    EXPECT_NE(uploadStore->statusMessage(), QStringLiteral("Foto tether diterima: DSC_1.JPG"));

    screen.setUploadMethod(QJUploadMethod::tetherUSB);
    // The method is stored under this key in the standard defaults, which the fixture clears
    // before each test so that the choice does not leak into the next one.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("Trovara.uploadMethod.v1")), QStringLiteral("tetherUSB"));
    EXPECT_EQ(CameraTransportManager::shared().deviceName(), QStringLiteral("Kamera siap memotret"));
    EXPECT_TRUE(uploadStore->statusMessage().startsWith(QStringLiteral("Mode kamera USB standby.")));
    // The same notice with a plain string in place of a URL is ignored and leaves the standby
    // message in place.
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QStringLiteral("/x/DSC_2.JPG"));
    EXPECT_TRUE(uploadStore->statusMessage().startsWith(QStringLiteral("Mode kamera USB standby.")));
    NotificationHub::shared().post(Notifications::tetherPhotoImported, QUrl::fromLocalFile(QStringLiteral("/x/DSC_1.JPG")));
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Foto tether diterima: DSC_1.JPG"));
    EXPECT_EQ(screen.cameraCardParts().transportBadge->text(), QStringLiteral("AUTO"));
    // In standby a scan for new photos can be requested, but the shutter cannot be released from
    // the screen.
    EXPECT_FALSE(screen.cameraCardParts().releaseButton->isEnabled());
    EXPECT_TRUE(screen.cameraCardParts().scanButton->isEnabled());

    // Shown again with the saved tethered method, the screen keeps the camera in standby.
    view.reset();
    UploadView &again = open();
    EXPECT_EQ(again.uploadMethod(), QJUploadMethod::tetherUSB);
    again.setUploadMethod(QJUploadMethod::folderPhotos);
    EXPECT_EQ(uploadStore->statusMessage(), QStringLiteral("Mode Folder / Foto aktif."));
    // Leaving the tethered method lets go of the USB connection. The transport manager is shared,
    // so what it holds would otherwise last beyond this screen.
    EXPECT_EQ(CameraTransportManager::shared().status(), QStringLiteral("Koneksi USB Trovara dilepas."));
}

TEST_F(UploadViewTest, SummaryAndEventCardFollowTheState)
{
    // Event times are shown in local time, so the zone is fixed to make the expected text the same
    // on each machine.
    qputenv("TZ", "UTC");
    signIn();
    UploadView &screen = open();
    EXPECT_FALSE(screen.startButton()->isEnabled());
    EXPECT_FALSE(screen.clearButton()->isEnabled());
    EXPECT_TRUE(screen.openQueueButton()->isEnabled());
    EXPECT_EQ(screen.infoCardParts().canopy->text(), QStringLiteral("Belum dipilih"));
    EXPECT_EQ(screen.infoCardParts().eventDateAgain->text(), QStringLiteral("Tidak tersedia"));
    // With no price entered the number is simply absent, which leaves the text starting with a
    // blank.
    EXPECT_EQ(screen.infoCardParts().price->text(), QStringLiteral(" / foto • mata uang akun Lumora"));

    queue(filesIn(makeFolder(4)));
    EXPECT_TRUE(test::waitUntil([&] { return screen.queueCountLabel()->text() == QStringLiteral("4 file dalam antrean"); }, 30000))
        << screen.queueCountLabel()->text().toStdString();
    EXPECT_EQ(screen.queueList()->parentWidget()->height(), 232);
    // Files alone are not enough: the button stays grey until Canopy and price are both set.
    EXPECT_FALSE(screen.startButton()->isEnabled());
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("7500"));
    EXPECT_TRUE(screen.startButton()->isEnabled());
    // The event starts on 12 October at 05:00 in the zone +07:00. In UTC that is seven hours
    // earlier, 22:00 on the day before.
    EXPECT_EQ(screen.infoCardParts().eventDate->text(), QStringLiteral("11 Okt 2025 22:00"));
    EXPECT_EQ(screen.infoCardParts().location->text(), QStringLiteral("Gelora Bung Karno"));
    EXPECT_EQ(screen.infoCardParts().price->text(), QStringLiteral("7500 / foto • mata uang akun Lumora"));
    EXPECT_EQ(screen.infoCardParts().description->text(), QStringLiteral("Belum ada deskripsi."));

    // Extensions are compared without regard to case. Types outside the photo list, such as webp
    // and mov, get the plain document icon.
    EXPECT_EQ(UploadView::iconForFileName(QStringLiteral("A.TIFF")), QStringLiteral("photo"));
    EXPECT_EQ(UploadView::iconForFileName(QStringLiteral("a.webp")), QStringLiteral("doc"));
    EXPECT_EQ(UploadView::iconForFileName(QStringLiteral("clip.mov")), QStringLiteral("doc"));
}

} // namespace
} // namespace trovara

namespace trovara {
namespace {

TEST_F(UploadViewTest, DuringARunTheBarAndTheQueueScreenFollowIt)
{
    signIn();
    // The client now records each call and then waits, so the run stays in progress for as long as
    // the test needs to look at it.
    uploads->hold = true;
    UploadView &screen = open();
    screen.setShowSettings(true);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("25000"));
    queue(filesIn(makeFolder(12)));
    screen.startRealUpload(std::nullopt, true);
    ASSERT_TRUE(test::waitUntil([&] { return !uploads->calls.isEmpty(); }, 30000));
    // The run begins before the button is redrawn, so its text is awaited even though a call has
    // already arrived.
    EXPECT_TRUE(test::waitUntil([&] { return screen.startButton()->text() == QStringLiteral("Uploading…"); }, 30000));
    EXPECT_TRUE(uploadStore->isUploading());
    EXPECT_TRUE(screen.actionBar()->isVisible());
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Uploading…"));
    EXPECT_FALSE(screen.startButton()->isEnabled());
    test::saveScreenshot(&screen, QStringLiteral("upload-during-run"));

    // A local object, so it is gone before TearDown destroys the stores it points to.
    QueueView queueScreen(uploadStore.get(), sessions.get(), luts.get(), watermarks.get());
    queueScreen.resize(1100, 900);
    queueScreen.show();
    EXPECT_TRUE(test::waitUntil([&] { return queueScreen.startButton()->text() == QStringLiteral("Upload berjalan…"); }, 30000));
    // The queue cannot be cleared while its files are being uploaded.
    EXPECT_FALSE(queueScreen.clearButton()->isEnabled());
    EXPECT_EQ(queueScreen.activityCaption()->text(), QStringLiteral("UPLOAD AKTIF"));
    test::saveScreenshot(&queueScreen, QStringLiteral("queue-during-run"));

    // Ends the wait of the calls being held. The hold flag stays set, but files that start later
    // find the token already cancelled and do not wait either.
    uploads->release.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->isUploading(); }, 30000));
    EXPECT_TRUE(test::waitUntil([&] { return screen.startButton()->text() == QStringLiteral("Mulai Upload"); }, 30000));
    EXPECT_FALSE(screen.actionBar()->isVisible());
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Mulai Upload"));
    // The queue screen redraws its figures at most ten times a second.
    EXPECT_TRUE(test::waitUntil([&] { return queueScreen.remainingText()->text() == QStringLiteral("Selesai"); }));
}

// A run held by records that cannot be read starts nothing: the start button does not spin
// "Uploading…" while nothing moves, and the status capsule's light is not the green of all well.
// The photographer's "Lanjutkan" lets the run go on, and both return to what a run shows.
TEST_F(UploadViewTest, ARunHeldByItsRecordsNeitherSpinsNorShowsGreen)
{
    signIn();
    // This replaces the upload store and the recording client, so it comes before the screen is
    // opened, which would otherwise point to the destroyed store, and before hold is set, which
    // would be lost with the old state.
    restartWithUnreadableJournal();
    uploads->hold = true;
    UploadView &screen = open();
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->isHeldByUnreadableRecords(); }));
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("25000"));
    queue(filesIn(makeFolder(2)));
    screen.startRealUpload(std::nullopt, false);
    // A held run still counts as uploading in the store, so the screen cannot rely on that state
    // alone to decide what to show.
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->isUploading(); }, 30000));
    test::spin();

    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Upload ditahan"));
    EXPECT_FALSE(screen.startButton()->spinsSymbol());
    EXPECT_FALSE(screen.startButton()->isEnabled());
    EXPECT_TRUE(screen.statusCapsuleLabel()->text().startsWith(QStringLiteral("Upload ditahan")));
    EXPECT_EQ(screen.statusCapsuleDot()->color(), TrovaraColors::systemOrange(&screen));
    // Nothing may reach the client while the records are unreadable, since files uploaded before
    // could not be told from new ones.
    EXPECT_TRUE(uploads->calls.isEmpty());
    test::saveScreenshot(&screen, QStringLiteral("upload-held-by-records"));

    // Lets the held run continue. The client is still holding its calls, so the run stays visible
    // long enough for the button and the light to be checked.
    uploadStore->uploadUnrecognisedAgain();
    ASSERT_TRUE(test::waitUntil([&] { return !uploads->calls.isEmpty(); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return screen.startButton()->text() == QStringLiteral("Uploading…"); }, 30000));
    EXPECT_TRUE(screen.startButton()->spinsSymbol());
    EXPECT_EQ(screen.statusCapsuleDot()->color(), TrovaraColors::systemGreen(&screen));
    uploads->release.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->isUploading(); }, 30000));
    // The copies lie in the shared data folder, not in the test's temporary one, and would stay
    // behind after the test.
    removeUnreadableCopies();
}

TEST_F(UploadViewTest, ALongStatusIsShortenedAfterAWholeWord)
{
    signIn();
    UploadView &screen = open();
    // The screen's width in a window of 1100 by 720.
    screen.resize(855, 720);
    const QString status = QStringLiteral(
        "Mode kamera USB standby. Ambil foto dengan shutter fisik, lalu pilih Deteksi Foto "
        "Baru untuk mengimpor.");
    uploadStore->setStatusMessage(status);
    // The accessor returns a more general type, while shownText() belongs to ElidedLabel; the cast
    // relies on the capsule's label being one.
    auto *pill = static_cast<ElidedLabel *>(screen.statusCapsuleLabel());
    // The tooltip carries the full message, so it tells when the label has taken over the new
    // status.
    EXPECT_TRUE(test::waitUntil([&] { return pill->toolTip() == status; }, 30000));
    const QString shown = pill->shownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    const QString kept = shown.chopped(1);
    // The ellipsis is a single character, so removing one leaves the part kept from the message. A
    // cut after "standby" passes, since the next character is a full stop and the last one a
    // letter; a cut after "stand" fails, because "b" follows.
    EXPECT_TRUE(status.startsWith(kept));
    // The cut follows a whole word and leaves out the punctuation after it.
    EXPECT_TRUE(QStringLiteral(" ,.;:").contains(status.at(kept.size()))) << shown.toStdString();
    EXPECT_FALSE(QStringLiteral(" ,.;:").contains(kept.back())) << shown.toStdString();
    EXPECT_EQ(pill->toolTip(), status);
}

// The upload screen reads its folder again each time it is shown: files uploaded before are not
// announced as ready again.
TEST_F(UploadViewTest, ReadingTheFolderAgainCountsOnlyTheFilesStillWaiting)
{
    signIn();
    UploadView &screen = open();
    screen.setShowSettings(true);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("25000"));
    const QString folder = makeFolder(5);
    // Both flags and the exact message have to match at once, because the message of the previous
    // scan can still be showing when the next one begins. The caller decides whether a timeout
    // ends the test.
    const auto scanned = [&](const QString &status) {
        return test::waitUntil(
            [&] {
                return !screen.isScanningFolder() && !uploadStore->isDiscoveringFiles() &&
                    uploadStore->statusMessage() == status;
            },
            30000);
    };
    screen.takeChosenFolder(QUrl::fromLocalFile(folder));
    ASSERT_TRUE(scanned(QStringLiteral("5 file siap • pemindaian selesai")));
    screen.startRealUpload(std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->completedCount() == 5 && !uploadStore->isUploading(); }, 30000));
    // The new file gets content of its own; with bytes already uploaded it would be a duplicate
    // and not a waiting file.
    QFile added(folder + QStringLiteral("/IMG_6.jpg"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write(QUuid::createUuid().toByteArray());
    added.close();
    // The folder now holds six files, five of them done, so only one is announced as ready.
    screen.scanFolder(QUrl::fromLocalFile(folder));
    EXPECT_TRUE(scanned(QStringLiteral("1 file siap • pemindaian selesai")))
        << uploadStore->statusMessage().toStdString();
}

// A camera photo that turns out to be one already uploaded leaves nothing to start; the duplicate
// stays in the progress's total until the queue is cleared.
TEST_F(UploadViewTest, ACameraPhotoThatIsADuplicateLeavesNothingToStart)
{
    signIn();
    UploadView &screen = open();
    screen.setUploadMethod(QJUploadMethod::tetherUSB);
    screen.setShowSettings(true);
    screen.canopyState()->setSelectedTree(canopy());
    screen.priceField()->setText(QStringLiteral("25000"));
    const QString folder = makeFolder(8);
    queue(filesIn(folder));
    screen.startRealUpload(std::nullopt, true);
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->completedCount() == 8 && !uploadStore->isUploading(); }, 30000));
    QueueView queueScreen(uploadStore.get(), sessions.get(), luts.get(), watermarks.get());
    queueScreen.resize(1100, 900);
    queueScreen.show();
    // As the tether bridge hands over a camera photo.
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/IMG_3.jpg"), folder + QStringLiteral("/IMG_9.jpg")));
    // The file has a new name but the same bytes as IMG_3, so it can be recognised as a duplicate
    // only by its content. The call does not wait for that, so the outcome is awaited below.
    uploadStore->addFiles({QUrl::fromLocalFile(folder + QStringLiteral("/IMG_9.jpg"))});
    ASSERT_TRUE(test::waitUntil([&] {
        return uploadStore->duplicateCount() == 1 && !uploadStore->isUploading() && !uploadStore->isDiscoveringFiles();
    }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return queueScreen.uploadedCountText()->text() == QStringLiteral("8 dari 9 file terupload"); }));
    // Eight of nine files are uploaded: 8 / 9 = 0.889, shown as 89%.
    EXPECT_EQ(queueScreen.percentText()->text(), QStringLiteral("89%"));
    // The screen's refresh is paced: it may still show the photo as waiting, with the button enabled, and
    // the refresh after the duplicate is found comes a little later.
    const auto *start = queueScreen.startButton();
    EXPECT_TRUE(test::waitUntil([&] { return start->text() == QStringLiteral("Mulai Upload") && !start->isEnabled(); }))
        << start->text().toStdString() << (start->isEnabled() ? " (enabled)" : "");
    // The duplicate is counted in the total but not as pending, which is why the start stays
    // disabled.
    EXPECT_EQ(uploadStore->pendingCount(), 0);
}

} // namespace
} // namespace trovara
