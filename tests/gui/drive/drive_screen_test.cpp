/*
 * Drives the real Drive page and checks what its widgets show and what reaches the service and the
 * fake Drive. Some tests hand the page a made-up screen state through apply(), which reaches
 * combinations that are hard to produce live. The others click through sign-in, folder picking,
 * sharing, the QR sheet and a full upload, then wait for the service. Service changes arrive at
 * the page a little later, so settle() or waitUntil() stands between an action and a check on what
 * the service reports back.
 */
#include "drive_screen_fixture.h"
#include "../screen_left_under.h"

#include "core/common/endpoints.h"
#include "gui/design/trovara_style.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <set>

namespace trovara::test {
namespace {

using Disabled = std::set<std::string>;

// Signed in, a named destination that is listed, a source folder and one waiting file for it.
GoogleDriveScreenState ready()
{
    // The folder ID is the same in the folder list, the selection and the queued file. Changing
    // one of them alone breaks the match, which is how the rows of the enable table vary a single
    // condition.
    GoogleDriveScreenState s;
    s.isConnected = true;
    s.isOAuthConfigured = true;
    s.accountEmail = QStringLiteral("fotografer@example.com");
    s.sourceFolderPath = QStringLiteral("/home/foto/Lari");
    s.folders = {GoogleDriveFolder{QStringLiteral("f1"), QStringLiteral("Lari Pagi"), QStringList{"root"}}};
    s.selectedFolderID = QStringLiteral("f1");
    s.selectedFolderName = QStringLiteral("Lari Pagi");
    s.queue = {queued(QStringLiteral("a.jpg"), GoogleDriveQueueItem::waiting, QStringLiteral("f1"))};
    s.currentUploadConcurrencyLimit = 3;
    return s;
}

TEST_F(DriveScreenTest, ControlsFollowTheEnableTables)
{
    // One page serves all the rows, so a row also shows that the page recovers from the state of
    // the row before.
    open();
    // Login, the popup's retry, choosing a source folder, the subfolder action and clearing the
    // queue are left out because they still work when signed out. The subfolder action depends on
    // a destination, and the menu button that leads to it is disabled here.
    const Disabled signedOut{"addFiles", "camera",  "destination", "loadFolders", "folderName",
                             "create",   "copyLink", "qr",          "access",      "role",
                             "sharing",  "autoUpload", "start",     "retryFailed"};
    struct Case
    {
        const char *what;
        std::function<void(GoogleDriveScreenState &)> change;
        QString newFolderName = QStringLiteral("Baru");
        QString access = QStringLiteral("restricted");
        Disabled disabled;
    } cases[] = {
        {"ready", [](auto &) {}, "Baru", "restricted", {"retryLogin", "role"}},
        {"link for anyone: the role can be chosen", [](auto &) {}, "Baru", "anyone", {"retryLogin"}},
        {"signed out", [](auto &s) { s.isConnected = false; }, "Baru", "anyone", signedOut},
        {"signing in",
         [](auto &s) {
             // Both flags go up together here. The later row that raises isAuthenticating alone,
             // while connected, leaves the login button working.
             s.isConnected = false;
             s.isBusy = s.isAuthenticating = true;
         },
         "Baru", "restricted",
         [&] {
             // Adds to the signed-out set the controls that would start a second sign-in or change
             // the source while this one runs.
             Disabled d = signedOut;
             d.insert({"login", "retryLogin", "chooseFolder"});
             return d;
         }()},
        {"signed out without OAuth configuration",
         [](auto &s) {
             // The login button stays enabled without a configuration, since clicking it is how
             // the page explains the problem; only the popup's retry is disabled.
             s.isConnected = false;
             s.isOAuthConfigured = false;
         },
         "Baru", "restricted",
         [&] {
             Disabled d = signedOut;
             d.insert("retryLogin");
             return d;
         }()},
        {"authenticating with a destination", [](auto &s) { s.isAuthenticating = true; }, "Baru", "restricted",
         {"retryLogin", "role", "addFiles"}},
        {"no destination",
         [](auto &s) {
             // Clearing the ID and the name leaves copyLink and qr enabled: without a destination
             // their click answers with a message. Start goes off even though the waiting file
             // carries its own destination.
             s.selectedFolderID.clear();
             s.selectedFolderName.clear();
         },
         "Baru", "restricted", {"retryLogin", "role", "addFiles", "camera", "subfolder", "sharing", "autoUpload", "start"}},
        {"no source folder", [](auto &s) { s.sourceFolderPath.clear(); }, "Baru", "restricted",
         {"retryLogin", "role", "autoUpload"}},
        {"reading the source folder", [](auto &s) { s.isReadingSourceFiles = true; }, "Baru", "restricted",
         {"retryLogin", "role", "chooseFolder", "clear"}},
        {"folder list reloading", [](auto &s) { s.isRefreshingFolders = true; }, "Baru", "restricted",
         {"retryLogin", "role", "destination", "loadFolders"}},
        {"no folders loaded", [](auto &s) { s.folders.clear(); }, "Baru", "restricted", {"retryLogin", "role", "destination"}},
        {"a name of spaces", [](auto &) {}, "   ", "restricted", {"retryLogin", "role", "create"}},
        {"reading the sharing state", [](auto &s) { s.isLoadingDestinationSharing = true; }, "Baru", "anyone",
         {"retryLogin", "role", "access", "sharing"}},
        {"applying sharing", [](auto &s) { s.isApplyingDestinationSharing = true; }, "Baru", "anyone",
         {"retryLogin", "role", "access", "sharing"}},
        {"automatic upload on", [](auto &s) { s.isAutoUploadEnabled = true; }, "Baru", "restricted",
         {"retryLogin", "role", "start", "clear"}},
        {"a queue run under way", [](auto &s) { s.isQueueUploadStarted = true; }, "Baru", "restricted",
         {"retryLogin", "role", "start", "clear"}},
        {"a file uploading",
         [](auto &s) { s.queue.append(queued("b.jpg", GoogleDriveQueueItem::uploading, "f1")); }, "Baru",
         "restricted", {"retryLogin", "role", "clear"}},
        {"waiting files without a destination do not start",
         [](auto &s) { s.queue = {queued("a.jpg", GoogleDriveQueueItem::waiting, QString())}; }, "Baru",
         "restricted", {"retryLogin", "role", "start"}},
        {"an empty queue", [](auto &s) { s.queue.clear(); }, "Baru", "restricted", {"retryLogin", "role", "start", "clear"}},
    };
    for (const Case &c : cases) {
        // Each row starts from a fresh ready() state, so a change made by one row cannot leak into
        // the next.
        GoogleDriveScreenState state = ready();
        c.change(state);
        // The typed name and the chosen access belong to the page and are not part of the state.
        // They are set for each row, or the "   " of one row would still disable "create" in the
        // next.
        view->setNewFolderName(c.newFolderName);
        view->setSelectedShareAccess(c.access);
        view->apply(state);
        // Collecting the whole set catches a control that is wrongly enabled as well as one that
        // is wrongly disabled.
        Disabled disabled;
        for (const auto &[name, enabled] : enabledControls()) {
            if (!enabled)
                disabled.insert(name);
        }
        EXPECT_EQ(disabled, c.disabled) << c.what;
    }
}

TEST_F(DriveScreenTest, CardsShowTheirPlaceholdersAndStates)
{
    open();
    // Emptying the texts and the queue of a connected state brings out the fallback wording while
    // the account still counts as signed in.
    GoogleDriveScreenState s = ready();
    s.accountEmail.clear();
    s.sourceFolderPath.clear();
    s.queue.clear();
    s.statusMessage.clear();
    view->apply(s);
    EXPECT_EQ(view->accountEmailLabel()->text(), QStringLiteral("Akun Google aktif"));
    // An empty status message hides its label instead of leaving a blank line in the card.
    EXPECT_TRUE(view->accountStatusLabel()->isHidden());
    EXPECT_EQ(view->sourceFolderNameLabel()->text(), QStringLiteral("Folder belum dipilih"));
    EXPECT_EQ(view->sourceFolderPathLabel()->text(), QStringLiteral("Pilih folder terlebih dahulu"));
    EXPECT_TRUE(view->sourceClearButton()->isHidden());
    EXPECT_EQ(view->sourceCountLabel()->text(), QStringLiteral("0 file foto/video di folder ini"));
    EXPECT_TRUE(view->sourceHintLabel()->isVisible());
    EXPECT_TRUE(view->queueCard()->emptyState()->isVisible());
    EXPECT_TRUE(view->queueCard()->listView()->isHidden());
    // The button appears only with failed files to retry, and the queue is empty here.
    EXPECT_TRUE(view->queueCard()->retryFailedButton()->isHidden());
    EXPECT_EQ(view->queueCard()->summaryLabel()->text(), QStringLiteral("0 berhasil · 0 gagal"));

    // Reading: the spinner replaces the "nothing yet" hint; camera detection on and scanning.
    s.isReadingSourceFiles = true;
    // Device name and scan status are both set because the detail line joins them with a dot, as
    // "EOS R50 · Memindai foto baru…".
    s.isCameraDetectionEnabled = true;
    s.cameraIsOneShotScanning = true;
    s.cameraIsConnected = true;
    s.cameraDeviceName = QStringLiteral("EOS R50");
    s.cameraStatus = QStringLiteral("Memindai foto baru…");
    s.isAutoUploadEnabled = true;
    // Signed out with automatic upload still on is the case where the switch must show on and yet
    // refuse clicks.
    s.isConnected = false;
    s.statusMessage = QStringLiteral("Akun Google telah dilepas dari Trovara.");
    // The failed file is queued before the succeeded one, so queue order and display order differ;
    // the row checks further down rely on that.
    s.queue = {queued("up.jpg", GoogleDriveQueueItem::uploading, "f1"), queued("bad.jpg", GoogleDriveQueueItem::failed, "f1"),
               queued("ok.jpg", GoogleDriveQueueItem::succeeded, "f1")};
    // Half of the bytes are sent: 2,100,000 of 4,200,000, which the card writes as "2.1 MB / 4.2
    // MB".
    s.currentUploadTotalBytes = 4'200'000;
    s.currentUploadBytesSent = 2'100'000;
    s.currentUploadProgress = 0.5;
    s.currentUploadFileName = QStringLiteral("up.jpg");
    view->apply(s);
    EXPECT_TRUE(view->sourceHintLabel()->isHidden());
    EXPECT_EQ(view->cameraTitleLabel()->text(), QStringLiteral("Deteksi kamera aktif"));
    EXPECT_EQ(view->cameraDetailLabel()->text(), QStringLiteral("EOS R50 · Memindai foto baru…"));
    EXPECT_EQ(view->cameraButton()->text(), QStringLiteral("Deteksi Ulang"));
    // The switch shows on while disabled, with the monitoring line.
    EXPECT_TRUE(view->autoUploadSwitch()->isChecked());
    EXPECT_FALSE(view->autoUploadSwitch()->isEnabled());
    EXPECT_EQ(view->monitoringLabel()->text(), QStringLiteral("Pemantauan aktif · pemeriksaan setiap 8 detik"));
    EXPECT_EQ(view->accountStatusLabel()->text(), QStringLiteral("Akun Google telah dilepas dari Trovara."));
    GoogleDriveQueueCard &card = *view->queueCard();
    EXPECT_EQ(card.retryFailedButton()->text(), QStringLiteral("Upload Ulang Gagal (1)"));
    // One of three files has succeeded, 33.3 percent cut to 33. The half-sent file adds nothing,
    // or the figure would be 50.
    EXPECT_EQ(card.percentLabel()->text(), QStringLiteral("33%"));
    EXPECT_EQ(card.activeLabel()->text(), QStringLiteral("1 sedang diunggah"));
    EXPECT_TRUE(card.currentBlock()->isVisible());
    EXPECT_EQ(card.currentBytesLabel()->text(), QStringLiteral("2.1 MB / 4.2 MB"));
    // The state sets no upload rate, so the line says that the session is being prepared or
    // resumed.
    EXPECT_EQ(card.currentRateLabel()->text(), QStringLiteral("Menyiapkan / melanjutkan sesi…"));
    EXPECT_EQ(card.model()->itemAt(0).fileName, QStringLiteral("up.jpg"));
    // The failed file is second in the queue but third in the list, because succeeded files are
    // listed before failed ones.
    EXPECT_EQ(card.model()->itemAt(2).fileName, QStringLiteral("bad.jpg"));
    // The page fits the detail area of the smallest window (900 wide less the sidebar).
    EXPECT_LE(view->scrollArea()->widget()->minimumSizeHint().width(), 640);
    // 655 is the 900 wide window less 245 for the sidebar; the 640 allowed above is that width
    // less another 15.
    view->resize(655, 650);
    saveScreenshot(view.get(), QStringLiteral("drive-minimum-day"));
    view->setPalette(TrovaraStyle::palette(true));
    saveScreenshot(view.get(), QStringLiteral("drive-minimum-night"));
    // The day palette and the larger size come back before the list is measured and clicked, so
    // those checks don't run on the screenshot's layout.
    view->setPalette(TrovaraStyle::palette(false));
    view->resize(1000, 900);
    // Two or three rows still take the whole list height.
    EXPECT_EQ(card.listView()->height(), view->queueListHeight());

    // A failed row's retry, clicked while connected, asks for that item.
    s.isConnected = true;
    // The state is applied again because the page was last given a signed-out one, and the retry
    // is meant for a connected account.
    view->apply(s);
    QSignalSpy retries(&card, &GoogleDriveQueueCard::retryRequested);
    QListView *list = card.listView();
    // The retry button is drawn by the delegate and is no widget of its own. The click therefore
    // goes to the list's viewport, at a point worked out from the row's rectangle by the
    // delegate's own function.
    const QRect row = list->visualRect(card.model()->index(2));
    const QPoint at = GoogleDriveQueueDelegate::retryButtonRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(retries.size(), 1);
    // List row 2 shows queue entry 1, so the signal must carry the item's ID and not its row.
    EXPECT_EQ(retries.at(0).at(0).toUuid(), s.queue[1].id);
    // While the total is not known yet the current-upload block stays hidden.
    s.currentUploadTotalBytes = 0;
    // The other upload fields keep their values, which shows that a total of zero is enough to
    // hide the block.
    view->apply(s);
    EXPECT_TRUE(card.currentBlock()->isHidden());
}

TEST_F(DriveScreenTest, AtTheDefaultWindowSizeTheSharingChoiceAndTheQueueHeaderAreWhole)
{
    open();
    GoogleDriveScreenState s = ready();
    // A failed file makes the retry button appear, so the header is tested at its fullest, with
    // both buttons beside the tally.
    s.queue.append(queued(QStringLiteral("b.jpg"), GoogleDriveQueueItem::succeeded, QStringLiteral("f1")));
    s.queue.append(queued(QStringLiteral("c.jpg"), GoogleDriveQueueItem::failed, QStringLiteral("f1")));
    view->apply(s);
    view->accessPicker()->setCurrentIndex(1);
    // This box is never shown. It holds just the longest choice in the picker's own font, so its
    // size hint is the width that text needs without being cut.
    QComboBox whole;
    whole.setFont(view->accessPicker()->font());
    whole.addItem(QStringLiteral("Siapa saja dengan link"));
    whole.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // In the detail area of the smallest and of the default window, the picker is as wide as its
    // longest choice needs, and the page does not grow wider than the area.
    for (const int width : {900 - 245, 1100 - 245}) {
        // The two widths are 655 and 855, and taking off 15 leaves 640 and 840 for the page's
        // content.
        view->resize(width, 720);
        settle();
        // The width is read only after settle(), because a resize may leave layout work waiting
        // for the event loop.
        EXPECT_GE(view->accessPicker()->width(), whole.sizeHint().width()) << width;
        EXPECT_LE(view->scrollArea()->widget()->minimumSizeHint().width(), width - 15) << width;
    }

    // At the default size the header is one line, and the buttons keep their distance from the tally
    // beside them.
    GoogleDriveQueueCard &card = *view->queueCard();
    ASSERT_TRUE(card.summaryLabel()->isVisible());
    // The header can take a few event passes to settle on one line, and the positions below mean
    // nothing before that.
    ASSERT_TRUE(waitUntil([&] { return card.headerOnOneLine(); }));
    // The rectangles are mapped into the card's coordinates, since positions relative to different
    // parents could not be compared.
    const QRect clear(card.clearButton()->mapTo(&card, QPoint()), card.clearButton()->size());
    const QRect retry(card.retryFailedButton()->mapTo(&card, QPoint()), card.retryFailedButton()->size());
    const QRect tally(card.summaryLabel()->mapTo(&card, QPoint()), card.summaryLabel()->size());
    // QRect::right() is the last pixel inside: a button at 100 that is 50 wide ends at 149. A
    // tally starting at 157 gives the 8 that is asked for. A hidden retry button counts as 0, so
    // its old position has no say.
    const int buttonsEnd = std::max(clear.right(), card.retryFailedButton()->isVisible() ? retry.right() : 0);
    EXPECT_GE(tally.left() - buttonsEnd, 8);
}

TEST_F(DriveScreenTest, ShowingThePageReadsTheDestinationsSharingOnce)
{
    // The permission is put straight on the fake Drive after the set-up's own read, so the page
    // can only learn of it by reading again.
    google.drive().addPermission(folderID, QStringLiteral("anyone"), QStringLiteral("writer"));
    open();
    // The read has already begun when open() returns, before any event loop has run.
    EXPECT_EQ(view->sharingReadsStarted(), 1);
    ASSERT_TRUE(waitUntil([&] { return view->selectedShareAccess() == QLatin1String("anyone"); }));
    EXPECT_EQ(view->selectedShareRole(), QStringLiteral("writer"));
    EXPECT_EQ(view->rolePicker()->currentData().toString(), QStringLiteral("writer"));
    // Copying the answer into the pickers must not look like a new choice and start another read.
    EXPECT_EQ(view->sharingReadsStarted(), 1);

    // Signed out, the page only resumes the saved automation.
    view.reset();
    // The old page is gone before the sign-out, so the count checked below belongs to the new page
    // alone.
    service->disconnect();
    settle();
    open();
    settle();
    EXPECT_EQ(view->sharingReadsStarted(), 0);
}

TEST_F(DriveScreenTest, AnAnswerForAReplacedDestinationIsNotCopied)
{
    // The second folder gets no permission, so its sharing reads as restricted and differs from
    // that of the first in both access and role.
    const QString other = google.drive().addFolder(QStringLiteral("Lari Sore"));
    google.drive().addPermission(folderID, QStringLiteral("anyone"), QStringLiteral("commenter"));
    run(service->refreshFolders());
    // With no destination the page starts no read when it opens, so the two reads counted later
    // come from the two choices below.
    service->chooseDestinationFolder(QString());
    open();
    settle();
    // A is chosen and its read starts; B is chosen before A's answer arrives.
    service->chooseDestinationFolder(folderID);
    // This delivers the posted change, so the page starts reading A, but it does not run the event
    // loop. settle() would, and could let A's answer in before B is chosen.
    QCoreApplication::sendPostedEvents();
    service->chooseDestinationFolder(other);
    // Both reads must have started and the loading must be over; either condition alone could hold
    // while an answer is still on its way.
    ASSERT_TRUE(waitUntil([&] { return view->sharingReadsStarted() == 2 && !service->isLoadingDestinationSharing(); }));
    settle();
    // A's answer would have shown "anyone" and "commenter"; these are the values for B.
    EXPECT_EQ(view->selectedShareAccess(), QStringLiteral("restricted"));
    EXPECT_EQ(view->selectedShareRole(), QStringLiteral("reader"));
}

TEST_F(DriveScreenTest, TheLoginPopupStartsTheSignInAndClosesWhenItSucceeds)
{
    // The sign-in's time-out must not pass while the browser works.
    clock.holdSleeps = true;
    // Signing out first is what gives the login button a sign-in to start, as the fixture begins
    // signed in.
    service->disconnect();
    settle();
    open();
    view->loginButton()->click();
    // The sheet is up as soon as the click returns, while the sign-in itself goes on in the
    // background.
    EXPECT_TRUE(view->loginSheet()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }, 10000)) << service->statusMessage().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !view->loginSheet()->isVisible(); }));
    // The flag behind the popup must fall along with the sheet, or the next state change could
    // open it again.
    EXPECT_FALSE(view->showGoogleLoginPopup());
    EXPECT_EQ(browser.opened.size(), 1);

    // Opening the popup while connected starts no sign-in; "Batal" only closes it.
    view->setShowGoogleLoginPopup(true);
    settle();
    // The count of opened browser pages tells whether a sign-in started; it stays at the one from
    // the first click.
    EXPECT_EQ(browser.opened.size(), 1);
    view->popupCancelButton()->click();
    EXPECT_FALSE(view->loginSheet()->isVisible());
}

TEST_F(DriveScreenTest, WithoutOAuthConfigurationNoSignInStarts)
{
    // Only the client ID text is replaced by the placeholder, so it alone decides that the
    // configuration counts as missing.
    GoogleDriveConfiguration configuration = google.configuration();
    configuration.oauthClientIDText = QStringLiteral("REPLACE_ME");
    // The configuration goes in before open(), because the page takes its service pointer when it
    // is built.
    make(configuration);
    service->disconnect();
    settle();
    open();
    view->loginButton()->click();
    settle();
    EXPECT_FALSE(view->loginSheet()->isVisible());
    // The button's message appears on the card and the popup never opens. It is worded longer than
    // the service's own message checked below.
    EXPECT_EQ(view->accountStatusLabel()->text(),
              QStringLiteral("Google Drive belum dikonfigurasi oleh admin Trovara. Silakan hubungi admin aplikasi."));
    // Raising the flag directly goes round the login button, to show that the popup starts no
    // sign-in by itself either.
    view->setShowGoogleLoginPopup(true);
    settle();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Google Drive belum dikonfigurasi oleh admin Trovara."));
    EXPECT_FALSE(view->popupRetryButton()->isEnabled());
    // Neither of the two ways has opened a browser page.
    EXPECT_TRUE(browser.opened.isEmpty());
}

QStringList crumbTexts(DestinationFolderPicker &picker)
{
    // Reads the breadcrumb from the top level down, which is the order of the picker's path.
    QStringList out;
    for (TrovaraButton *b : picker.breadcrumbButtons())
        out.append(b->text());
    return out;
}

QStringList listedNames(DestinationFolderPicker &picker)
{
    // Asks the picker for its filtered folders, so an expected list follows both the current level
    // and the search text.
    QStringList out;
    for (const auto &f : picker.filteredDestinationFolders())
        out.append(f.name);
    return out;
}

TEST_F(DriveScreenTest, ThePickerBrowsesSearchesAndChoosesAFolder)
{
    // "Babak" lies one level below "Acara", so it is absent from the top level and can be found
    // there only by searching.
    const QString acara = google.drive().addFolder(QStringLiteral("Acara"));
    const QString babak = google.drive().addFolder(QStringLiteral("Babak"), acara);
    // The folders were added on the fake Drive alone; the service knows them only after this
    // refresh.
    run(service->refreshFolders());
    open();
    settle();
    view->destinationField()->click();
    ASSERT_TRUE(view->pickerSheet()->isVisible());
    DestinationFolderPicker &picker = *view->folderPicker();
    EXPECT_EQ(listedNames(picker), (QStringList{"Acara", "Lari Pagi"}));
    EXPECT_EQ(crumbTexts(picker), QStringList{"Drive Saya"});
    // The crumb of the level already shown is disabled, as a click on it would lead nowhere.
    EXPECT_FALSE(picker.breadcrumbButtons().first()->isEnabled());

    // A search finds B whatever the level; opening it from the results builds the whole path.
    QTest::keyClicks(picker.searchField(), QStringLiteral("BAB"));
    EXPECT_TRUE(picker.searchHint()->isVisible());
    EXPECT_TRUE(picker.breadcrumb()->isHidden());
    // An assertion, because the click that follows needs a first row and must hit "Babak".
    ASSERT_EQ(listedNames(picker), QStringList{"Babak"});
    QListView *list = picker.listView();
    // The point lies 40 to the right and 20 down from the row's corner, inside the row and away
    // from its edge.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(picker.model()->index(0)).topLeft() + QPoint(40, 20));
    EXPECT_EQ(crumbTexts(picker), (QStringList{"Drive Saya", "Acara", "Babak"}));
    // Opening a result ends the search, in the picker's value and in the visible field alike;
    // otherwise the new level would still be filtered by "BAB".
    EXPECT_TRUE(picker.searchText().isEmpty());
    EXPECT_TRUE(picker.searchField()->text().isEmpty());
    // "Babak" has no subfolders, so the list gives way to the message area, worded for an empty
    // level and not for a failed search.
    EXPECT_EQ(picker.currentArea(), picker.noMatchArea());
    EXPECT_EQ(picker.noMatchLabel()->text(), QStringLiteral("Tidak ada subfolder di dalam folder ini."));
    EXPECT_EQ(picker.currentFolderLabel()->text(), QStringLiteral("Folder saat ini: Babak"));
    EXPECT_TRUE(picker.activeFolderRow()->isVisible());

    // The breadcrumb goes back up; a search of spaces lists the level but reads as a search.
    picker.breadcrumbButtons().at(1)->click();
    EXPECT_EQ(crumbTexts(picker), (QStringList{"Drive Saya", "Acara"}));
    EXPECT_EQ(listedNames(picker), QStringList{"Babak"});
    // Clicking the crumb of the current level changes nothing: the first folder listed is still
    // "Babak", which the next line opens.
    picker.breadcrumbButtons().at(1)->click();
    picker.openFolder(picker.filteredDestinationFolders().first());
    // Two spaces trim to nothing, so no search is active and the hint stays hidden. The field is
    // not empty, though, and that selects the wording for a search without a match.
    QTest::keyClicks(picker.searchField(), QStringLiteral("  "));
    EXPECT_TRUE(picker.searchHint()->isHidden());
    EXPECT_EQ(picker.noMatchLabel()->text(), QStringLiteral("Folder dengan nama tersebut tidak ditemukan."));

    // Choosing closes the sheet and makes the folder the destination; the next opening starts at the top.
    picker.useCurrentFolderButton()->click();
    EXPECT_FALSE(view->pickerSheet()->isVisible());
    // The destination is the folder the picker stands in, not a row selected in its list.
    EXPECT_EQ(service->selectedFolderID(), babak);
    settle();
    view->destinationField()->click();
    EXPECT_TRUE(picker.navigationPath().isEmpty());
    EXPECT_TRUE(picker.searchText().isEmpty());
    // The first folder at the top is "Acara", and inside it row 0 is "Babak", the destination
    // chosen above, so that row must carry the mark.
    picker.openFolder(picker.filteredDestinationFolders().first());
    EXPECT_TRUE(picker.model()->index(0).data(DestinationFolderListModel::IsDestinationRole).toBool());
    picker.breadcrumbButtons().first()->click();
    EXPECT_TRUE(picker.navigationPath().isEmpty());
}

TEST_F(DriveScreenTest, TheQRSheetEncodesTheFolderLinkAndSavesIt)
{
    open();
    settle();
    view->generateQRButton()->click();
    ASSERT_TRUE(view->qrSheet()->isVisible());
    // The expected link is built from the configured web address with its path removed, so the
    // test follows the endpoint instead of repeating it.
    const QString link = Endpoints::googleDriveWebUrl().toString(QUrl::RemovePath | QUrl::StripTrailingSlash)
                         + QStringLiteral("/drive/folders/") + folderID + QStringLiteral("?usp=sharing");
    EXPECT_EQ(view->destinationQRCodeLink(), link);
    EXPECT_EQ(view->qrSheetContent()->folderNameLabel()->text(), QStringLiteral("Lari Pagi"));
    EXPECT_TRUE(view->qrSheetContent()->saveButton()->isEnabled());

    QTemporaryDir out;
    savePath = out.filePath(QStringLiteral("barcode.png"));
    view->qrSheetContent()->saveButton()->click();
    // The message gives the file name alone, not the whole path.
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Barcode berhasil disimpan: barcode.png"));
    QProcess zbar;
    // An independent reader decodes the saved picture, so zbarimg has to be installed. With --raw
    // it prints just the content, and -q keeps its statistics out.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), savePath});
    // This also fails if the program could not be started, so a missing zbarimg stops the test
    // here.
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link);

    // An empty path is what a cancelled chooser returns, and it must be reported as cancelled and
    // not as a failed save.
    savePath.clear();
    view->qrSheetContent()->saveButton()->click();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Penyimpanan barcode dibatalkan."));
    // The folder "missing" is never created, so writing fails; the save must report it and not
    // create the folder itself.
    savePath = out.filePath(QStringLiteral("missing/barcode.png"));
    view->qrSheetContent()->saveButton()->click();
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Gagal menyimpan barcode: "))) << service->statusMessage().toStdString();
    EXPECT_FALSE(QFile::exists(savePath));

    // Known old text goes on the clipboard first, so the check can't pass on a link left there
    // earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("lama"));
    view->qrSheetContent()->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Link folder tujuan disalin ke clipboard."));
    view->qrSheetContent()->closeButton()->click();
    EXPECT_FALSE(view->qrSheet()->isVisible());
    // Closing the sheet hides it but keeps the link it was made for.
    EXPECT_EQ(view->destinationQRCodeLink(), link);

    // Without a destination no sheet opens.
    view->destinationClearButton()->click();
    settle();
    // The function is called directly, and the missing destination has to be caught inside it,
    // before a sheet is shown.
    view->generateDestinationQRCode();
    EXPECT_FALSE(view->qrSheet()->isVisible());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."));
}

// A run that ends shows the queue, and the dashboard deletes this page, also while its save chooser
// is open: nothing is then done on the page's behalf, and the chooser goes with the page.
TEST_F(DriveScreenTest, AScreenChangeWhileTheSaveChooserIsOpenTakesTheChooserAlong)
{
    auto page = std::make_unique<GoogleDriveView>(service.get(), nullptr); // the system's own choosers
    page->resize(1000, 900);
    page->show();
    settle();
    page->generateDestinationQRCode();
    ASSERT_TRUE(page->qrSheet()->isVisible());
    // The marker text shows whether the page still reacts: a chooser handled as cancelled would
    // replace it with the message about a cancelled save.
    service->setStatusMessage(QStringLiteral("sebelum"));
    // This pointer does not own the page and turns null once the page is destroyed, which the wait
    // below uses.
    QPointer<GoogleDriveView> alive(page.get());
    // Starting at -1 keeps "the screen change never ran" apart from "it ran with no chooser open",
    // which would be 0.
    int openWhenLeft = -1;
    leaveScreenSoon<QFileDialog>(page, openWhenLeft);
    // The screen change is arranged before this call, so that it can strike while the chooser
    // opened here is still up.
    alive->saveDestinationQRCode();
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    // A few more event passes give a late answer from the chooser the chance to show itself before
    // the checks.
    spin(5);
    EXPECT_EQ(openWhenLeft, 1);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("sebelum"));
    EXPECT_EQ(openWindowsOf<QFileDialog>(), 0);
}

TEST_F(DriveScreenTest, TheDestinationCardCreatesFoldersAndAppliesSharing)
{
    open();
    settle();
    // The limit is 100 characters, so 101 is the shortest name that must be refused.
    QTest::keyClicks(view->newFolderNameField(), QString(101, QLatin1Char('x')));
    view->createTopLevelAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !view->isCreatingFolder(); }));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Gagal membuat folder/subfolder: Nama folder maksimal 100 karakter."));
    // After a failure the typed name stays, so it can be shortened instead of typed again.
    EXPECT_EQ(view->newFolderName().size(), 101);

    view->newFolderNameField()->clear();
    // The spaces around the name are removed on the way: the folder created below is called
    // "Final".
    QTest::keyClicks(view->newFolderNameField(), QStringLiteral(" Final "));
    EXPECT_TRUE(view->createMenuButton()->isEnabled());
    view->createSubfolderAction()->trigger();
    // The flag is up as soon as the action returns, which blocks a second creation from a quick
    // second click.
    EXPECT_TRUE(view->isCreatingFolder());
    EXPECT_FALSE(view->createMenuButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view->isCreatingFolder(); }));
    // Success empties the field, unlike the refused name above.
    EXPECT_TRUE(view->newFolderNameField()->text().isEmpty());
    EXPECT_EQ(service->selectedFolderName(), QStringLiteral("Final"));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Daftar folder Google Drive siap."));
    const QString created = service->selectedFolderID();
    // The destination at the moment of the click becomes the parent, and the new folder then takes
    // its place as the destination.
    EXPECT_EQ(google.drive().file(created)->parents, QStringList{folderID});

    // Anyone with the link as editor, sent only when applied; the pickers wait for the new
    // folder's sharing to load.
    ASSERT_TRUE(waitUntil([&] { return !service->isLoadingDestinationSharing(); }));
    // The loaded sharing is copied to the pickers through a delayed change. Choosing before it
    // arrives would let it overwrite the choice.
    settle();
    view->setSelectedShareAccess(QStringLiteral("anyone"));
    EXPECT_TRUE(view->rolePicker()->isEnabled());
    view->setSelectedShareRole(QStringLiteral("writer"));
    // Nothing has been sent yet: moving the pickers changes the page only.
    EXPECT_TRUE(google.drive().file(created)->permissions.isEmpty());
    view->applySharingButton()->click();
    // The lowered flag alone does not prove that anything was applied, so the wait also looks for
    // the permission on the fake Drive.
    ASSERT_TRUE(waitUntil([&] { return !service->isApplyingDestinationSharing() && !google.drive().file(created)->permissions.isEmpty(); }));
    settle();
    const QJsonObject permission = google.drive().file(created)->permissions.first();
    EXPECT_EQ(permission.value("type").toString(), QStringLiteral("anyone"));
    EXPECT_EQ(permission.value("role").toString(), QStringLiteral("writer"));
    // The choice must survive the state update that follows applying, and not fall back to
    // "reader".
    EXPECT_EQ(view->selectedShareRole(), QStringLiteral("writer"));
}

TEST_F(DriveScreenTest, AChosenFolderIsQueuedAndUploadedFromThePage)
{
    // One of the three files lies in a subfolder, so a queue of three shows that the source folder
    // is read with its subfolders.
    makeFile(QStringLiteral("Lari/IMG_0001.jpg"), 40'000);
    makeFile(QStringLiteral("Lari/IMG_0002.jpg"), 50'000);
    makeFile(QStringLiteral("Lari/sub/IMG_0003.mp4"), 60'000);
    chosenFolder = files->filePath(QStringLiteral("Lari"));
    open();
    settle();
    view->chooseFolderButton()->click();
    // The queue's size and the end of the reading are both awaited, because the queue cannot be
    // cleared while the folder is still being read.
    ASSERT_TRUE(waitUntil([&] { return service->queue().size() == 3 && !service->isReadingSourceFiles(); }, 10000));
    settle();
    EXPECT_EQ(view->sourceFolderNameLabel()->text(), QStringLiteral("Lari"));
    GoogleDriveQueueCard &card = *view->queueCard();
    ASSERT_TRUE(card.startButton()->isEnabled());
    card.startButton()->click();
    // Waits for the run to end and for the fixture to be idle, as both must hold before the final
    // figures are read.
    ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }, 20000));
    settle();
    EXPECT_EQ(card.percentLabel()->text(), QStringLiteral("100%"));
    EXPECT_EQ(card.summaryLabel()->text(), QStringLiteral("3 berhasil · 0 gagal"));
    EXPECT_EQ(card.model()->rowCount(), 3);
    // Nothing is waiting any more, so there is nothing left to start.
    EXPECT_FALSE(card.startButton()->isEnabled());
    saveScreenshot(view.get(), QStringLiteral("drive-uploaded"));

    // The switches go through the service and show what it then holds.
    view->autoUploadSwitch()->click();
    settle();
    // The service is asked first and the switch's own line after it, which shows that the click
    // took the way through the service.
    EXPECT_TRUE(service->isAutoUploadEnabled());
    EXPECT_EQ(view->monitoringLabel()->text(), QStringLiteral("Pemantauan aktif · pemeriksaan setiap 8 detik"));
    view->autoUploadSwitch()->click();
    settle();
    EXPECT_FALSE(view->autoUploadSwitch()->isChecked());
    // With the source folder gone the service refuses automatic upload. The click turns the
    // switch, and the page must set it back to what the service holds.
    QDir(chosenFolder).removeRecursively();
    view->autoUploadSwitch()->click();
    settle();
    EXPECT_FALSE(view->autoUploadSwitch()->isChecked());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Akses folder sumber tidak tersedia. Pilih ulang folder sumber."));

    // The second choice turns compression on, and the explanation below it changes to the text on
    // photo sizes.
    view->compressionPicker()->choose(1);
    settle();
    EXPECT_TRUE(service->googleDriveCompressionEnabled());
    EXPECT_TRUE(view->compressionExplanation()->text().startsWith(QStringLiteral("Foto berukuran ≤ 3 MB")));

    // The finished files leave the list, and the card returns to its empty state.
    view->queueCard()->clearButton()->click();
    settle();
    EXPECT_TRUE(card.emptyState()->isVisible());
}

} // namespace
} // namespace trovara::test
