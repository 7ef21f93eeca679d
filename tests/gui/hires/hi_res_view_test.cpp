/*
 * Drives the hi-res request screen and its list widgets as live Qt widgets, then checks what they
 * display and what they leave in the stores. The fixture seeds requests as JSON, builds a monitor
 * store that loads them, and hands the view raw pointers to that store and, where a test has made
 * them, to a session and an upload store. Saved settings, session and upload store therefore have
 * to be in place before makeView. Tests click buttons or change the store, turn the event loop
 * with spin or waitUntil, and read back labels, request states and stored bytes. The tests without
 * the fixture exercise the system file picker, the two list widgets and the comparison preview by
 * themselves.
 */
#include "../shell/screenshot.h"
#include "../shell/shell_fixture.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_event_recap_ledger_store.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/upload_store.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_button.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/hires/hi_res_bounded_list.h"
#include "gui/hires/hi_res_cards.h"
#include "gui/hires/hi_res_comparison_preview_view.h"
#include "gui/hires/hi_res_lazy_list.h"
#include "gui/hires/hi_res_recap_card.h"
#include "gui/hires/hi_res_request_cards.h"
#include "gui/hires/hi_res_view.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QScrollBar>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace trovara::test {
namespace {

using Status = HiResRequest::Status;

// The hi-res screen over a store of its own (no marketplace: nothing is signed in to it), with a
// picker the test answers.
class HiResViewTest : public ShellTest
{
protected:
    // Settings and large data outlive a fixture object, so both are wiped here. Without this, a
    // monitor enabled, a folder chosen or a recap row hidden by one test would change the starting
    // state of the next.
    void SetUp() override
    {
        ShellTest::SetUp();
        UserDefaults &defaults = UserDefaults::standard();
        for (const QString &key : {HiResMonitorStore::enabledKey, HiResMonitorStore::intervalKey,
                                   HiResMonitorStore::originalFolderBookmarkKey, HiResMonitorStore::driveOriginalFolderIDKey,
                                   HiResMonitorStore::driveOriginalFolderNameKey, HiResMonitorStore::dismissedContentIDsKey})
            defaults.remove(key);
        QDir(TrovaraLargeDataStore::directory()).removeRecursively();
    }

    // The view holds raw pointers to the other three objects, so it goes first. Resetting here
    // also destroys them before the base fixture's own members go.
    void TearDown() override
    {
        view.reset();
        store.reset();
        uploads.reset();
        session.reset();
    }

    // An empty message leaves whatever HiResRequest::make put in the field; it does not blank it.
    // The file name is derived from the content ID, so tests for nameless requests have to reset
    // it.
    static HiResRequest request(const QString &contentID, Status status, const QString &message = QString())
    {
        HiResRequest r = HiResRequest::make(contentID, status);
        r.fileName = contentID + QStringLiteral(".jpg");
        if (!message.isEmpty())
            r.message = message;
        return r;
    }

    // Replaces the whole stored list, so an empty argument stores an empty array. It has to run
    // before the monitor store is constructed, since that is how the requests reach it.
    static void storeRequests(const QList<HiResRequest> &requests)
    {
        QJsonArray array;
        for (const HiResRequest &r : requests)
            array.append(r.toJson());
        TrovaraLargeDataStore::set(json::compact(array), HiResMonitorStore::requestsKey);
    }

    // Call it once per test. A second call would replace the store while the earlier view still
    // points at the old one. With signedIn false an existing session is left as it is, so a test
    // can put a signed-out session in place first and the view will receive it.
    HiResView &makeView(const QList<HiResRequest> &requests = {}, bool signedIn = false)
    {
        storeRequests(requests);
        HiResMonitorEnvironment env;
        // Reads the fixture's token on every call, so a test can sign the monitor in or out by
        // assigning the member after the view exists.
        env.accessToken = [this] { return token; };
        env.remoteAccountID = [] { return std::optional<QString>(); };
        // Both Drive calls end at once with an error, so no test depends on the network. The
        // coroutines take their argument by value and capture nothing, so they stay valid if the
        // lambda object goes away while they are suspended.
        env.listDriveOriginals = [](QString) -> QCoro::Task<Result<QList<GoogleDriveIndexFile>, QString>> {
            co_return Err{QStringLiteral("tidak ada")};
        };
        env.downloadDriveOriginal = [](GoogleDriveIndexFile) -> QCoro::Task<Result<QString, QString>> {
            co_return Err{QStringLiteral("tidak ada")};
        };
        store = std::make_unique<HiResMonitorStore>(env);
        if (signedIn) {
            storeSession(QStringLiteral("Rina"));
            session = makeStore();
        }
        // The session and upload store pointers are null unless signedIn or the test itself filled
        // those members beforehand. The view gets them here, at construction, so filling the
        // members later does not reach it.
        view = std::make_unique<HiResView>(HiResViewServices{store.get(), nullptr, session.get(), uploads.get()});
        // Keeps the callback instead of answering, so a test can look at the view while the picker
        // counts as open. The test then calls pickerAnswer with URLs, or with nullopt for no
        // choice.
        view->setFilePicker([this](HiResFileImportPurpose purpose, QWidget *, std::function<void(std::optional<QList<QUrl>>)> done) {
            pickerPurposes.append(purpose);
            pickerAnswer = std::move(done);
        });
        view->resize(1000, 900);
        return *view;
    }

    // The pointer refers to an element of the store's list, so look the request up again after a
    // change instead of keeping it. Callers dereference without a check, which means the content
    // ID must be one that is still in the store.
    const HiResRequest *find(const QString &contentID) const
    {
        for (const HiResRequest &r : store->requests()) {
            if (r.contentID == contentID)
                return &r;
        }
        return nullptr;
    }

    // Empty means the monitor has no access token. This is separate from the session member:
    // signing in to the session does not fill it.
    std::optional<QString> token;
    std::unique_ptr<UploadStore> uploads;
    std::unique_ptr<HiResMonitorStore> store;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<HiResView> view;
    QList<HiResFileImportPurpose> pickerPurposes;
    // Holds the latest callback only; a second pick replaces it. pickerPurposes keeps the order of
    // all the picks.
    std::function<void(std::optional<QList<QUrl>>)> pickerAnswer;
};

TEST_F(HiResViewTest, MonitorCardFollowsTheSwitchAndRestartsOncePerChange)
{
    HiResView &screen = makeView();
    HiResMonitorCard *card = screen.monitorCard();
    EXPECT_EQ(card->subtitle()->text(), QStringLiteral("Monitor sedang nonaktif"));
    EXPECT_EQ(card->statusMark()->accessibleName(), QStringLiteral("Hi-Res nonaktif"));
    EXPECT_EQ(card->endpointMark()->name(), QStringLiteral("clock"));
    EXPECT_EQ(card->intervalPicker()->currentText(), QStringLiteral("1 menit"));
    EXPECT_EQ(card->intervalPicker()->accessibleName(), QStringLiteral("Interval"));

    screen.show();
    spin(10);
    EXPECT_FALSE(store->isPolling()) << "showing the screen only asks a switched-off monitor to stay off";
    card->enabledSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return store->isPolling(); }));
    spin(10);
    EXPECT_TRUE(UserDefaults::standard().boolValue(HiResMonitorStore::enabledKey));
    EXPECT_EQ(card->subtitle()->text(), QStringLiteral("Monitor otomatis aktif"));
    EXPECT_EQ(card->statusMark()->accessibleName(), QStringLiteral("Hi-Res aktif"));
    EXPECT_EQ(card->endpointMark()->name(), QStringLiteral("checkmark.circle.fill"));

    // Emits the signal of a user's choice directly. That runs the card's handler with index 4, the
    // 900-second entry, but does not move the box's own current index, so the checks read the
    // store and the saved setting instead of the box.
    card->intervalPicker()->activated(4);
    spin(10);
    EXPECT_EQ(store->pollingIntervalSeconds(), 900);
    EXPECT_EQ(UserDefaults::standard().integerValue(HiResMonitorStore::intervalKey), 900);

    card->enabledSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return !store->isPolling(); }));
    spin(10);
    // Once the monitor has run, the status line keeps its check mark.
    EXPECT_EQ(card->endpointMark()->name(), QStringLiteral("checkmark.circle.fill"));
    saveScreenshot(&screen, QStringLiteral("hires-monitor"));
}

// A check without a session asks for a sign-in. Signing in again checks at once, so the notice
// does not stand beside a signed-in sidebar until the loop's next check.
TEST_F(HiResViewTest, TheSignInNoticeFollowsTheSessionAtOnce)
{
    const QString signInNotice = QStringLiteral("Login Lumora diperlukan untuk menerima permintaan Hi-Res otomatis");
    // The monitor must be enabled before the view is shown, because showing it is what starts the
    // first check in this test.
    UserDefaults::standard().set(HiResMonitorStore::enabledKey, true);
    session = makeStore(); // signed out
    HiResView &screen = makeView();
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return store->statusMessage() == signInNotice; }));
    // Kept so that a later check can be told from this one. The comparison below is between an
    // optional and a date, where an empty optional counts as smaller, so it cannot pass by
    // accident.
    const QDateTime firstCheck = *store->lastCheckedAt();

    // The token has to be in place before the login. The login sets off a check, and that check
    // asks the environment for a token, not the session; with none it would bring the notice
    // straight back.
    token = lumora.accessToken;
    run(session->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    ASSERT_TRUE(session->isLoggedIn());
    // Checked with no further wait, so the notice must already be gone when the login returns. The
    // same check after the new run shows that the run did not put it back.
    EXPECT_NE(store->statusMessage(), signInNotice);
    EXPECT_TRUE(waitUntil([&] { return store->lastCheckedAt() > firstCheck; })) << "a check ran with the new session";
    EXPECT_NE(store->statusMessage(), signInNotice);
}

// Follows the counts through eleven requests: two waiting, one uploading, three failed and five
// completed. The first tile's 6 is everything not completed (2 + 1 + 3) and the last tile's 5 is
// the completed ones.
TEST_F(HiResViewTest, QueueCardCountsTheRequestList)
{
    QList<HiResRequest> requests = {request(QStringLiteral("w1"), Status::waiting), request(QStringLiteral("w2"), Status::waiting),
                                    request(QStringLiteral("u1"), Status::waiting)};
    for (int i = 0; i < 3; ++i)
        requests << request(QStringLiteral("f%1").arg(i), Status::failed, QStringLiteral("Gagal kirim"));
    for (int i = 0; i < 5; ++i)
        requests << request(QStringLiteral("c%1").arg(i), Status::completed);
    HiResView &screen = makeView(requests);
    // Moves u1 to uploading on the live store, after the card was built, so the card has to follow
    // a change and not only its first fill.
    store->update(find(QStringLiteral("u1"))->id, Status::uploading, QStringLiteral("Mengirim…"));
    spin(10);
    EXPECT_EQ(screen.queueCard()->tileValues(), (QStringList{QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_TRUE(screen.queueCard()->lastCheckLine()->isHidden()) << "no check has run yet";

    // At the screen's narrowest the four tiles take two rows instead of pushing the page sideways.
    screen.resize(650, 620);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return !screen.queueCard()->tilesInOneRow(); }));
    // The page keeps a margin of 28 on both sides, which leaves 650 - 56 = 594 for the card. A
    // wider card would mean that the tiles had pushed the page sideways.
    EXPECT_LE(screen.queueCard()->width(), 650 - 2 * 28);
    screen.resize(1100, 720);
    EXPECT_TRUE(waitUntil([&] { return screen.queueCard()->tilesInOneRow(); }));
}

// Puts one request of each kind in the list and compares the texts and buttons of their rows, then
// follows one row through a resize, an upload and two picks.
TEST_F(HiResViewTest, MatchingRowsOfferWhatFitsEachState)
{
    QTemporaryDir originals;
    const QString original = originals.filePath(QStringLiteral("IMG_2.jpg"));
    // A real file has to exist at this path: the rows that point to it offer a send button, while
    // the row whose file is missing is treated as having no original at all.
    QImage(40, 30, QImage::Format_RGB32).save(original);

    HiResRequest none = request(QStringLiteral("none"), Status::waiting);
    none.localFilePath = originals.filePath(QStringLiteral("gone.jpg"));
    HiResRequest failed = request(QStringLiteral("failed"), Status::failed, QStringLiteral("Upload Hi-Res HTTP 500: x"));
    failed.localFilePath = original;
    failed.treeEventName = QStringLiteral("Jakarta Run");
    HiResRequest manual = request(QStringLiteral("manual"), Status::retry);
    manual.localFilePath = original;
    manual.requiresManualSend = true;
    HiResRequest nameless = request(QStringLiteral("nameless"), Status::waiting);
    nameless.fileName.reset();
    nameless.treeEventName = QStringLiteral(" ");
    HiResRequest delivered = request(QStringLiteral("done"), Status::completed);
    // Delivered 23 hours ago, this request is still listed; the next one, delivered 25 hours ago,
    // is not. That is why six requests give a count of 5, and it places the cut-off between those
    // two ages.
    delivered.completedAt = QDateTime::currentDateTimeUtc().addSecs(-23 * 3600);
    HiResRequest old = request(QStringLiteral("old"), Status::completed);
    // Moved back as well, so that the request does not appear to be delivered before it was asked
    // for.
    old.requestedAt = QDateTime::currentDateTimeUtc().addSecs(-30 * 3600);
    old.completedAt = QDateTime::currentDateTimeUtc().addSecs(-25 * 3600);
    HiResView &screen = makeView({none, failed, manual, nameless, delivered, old});
    screen.show();
    spin(10);
    HiResMatchingCard *card = screen.matchingCard();
    EXPECT_EQ(card->countLabel()->text(), QStringLiteral("5 file"));
    // One request counts, although both the failed one and the manual one are in a failed or retry
    // state and have a file on disk.
    EXPECT_EQ(card->retryAllButton()->text(), QStringLiteral("Retry All (1)"));
    EXPECT_TRUE(card->retryAllButton()->isEnabled());

    // Goes from content ID to request ID to row, and does so afresh on each use. The card can
    // return null for a request that has no row built, so this suits rows that are in view.
    const auto row = [&](const QString &contentID) { return card->row(find(contentID)->id); };
    EXPECT_EQ(row(QStringLiteral("none"))->messageLabel()->text(), QStringLiteral("Original belum cocok — pemindaian folder tetap berjalan."));
    EXPECT_FALSE(row(QStringLiteral("none"))->replaceButton()->isEnabled());
    EXPECT_EQ(row(QStringLiteral("none"))->replaceButton()->toolTip(), QStringLiteral("Pilih Original terlebih dahulu agar dapat menggantinya."));
    EXPECT_TRUE(row(QStringLiteral("none"))->sendButton()->isHidden());
    EXPECT_EQ(row(QStringLiteral("none"))->originalName()->text(), QStringLiteral("Original belum cocok"));

    EXPECT_EQ(row(QStringLiteral("failed"))->sendButton()->text(), QStringLiteral("Kirim Ulang"));
    EXPECT_FALSE(row(QStringLiteral("failed"))->sendButton()->isHidden());
    EXPECT_EQ(row(QStringLiteral("failed"))->messageLabel()->text(), QStringLiteral("Upload Hi-Res HTTP 500: x"));
    EXPECT_EQ(row(QStringLiteral("failed"))->originalName()->text(), QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(row(QStringLiteral("failed"))->eventName()->text(), QStringLiteral("Jakarta Run"));

    EXPECT_EQ(row(QStringLiteral("manual"))->sendButton()->text(), QStringLiteral("Kirim"));
    EXPECT_EQ(row(QStringLiteral("manual"))->messageLabel()->text(), QStringLiteral("Original dipilih manual — tekan Kirim untuk memulai."));
    EXPECT_TRUE(row(QStringLiteral("nameless"))->eventName()->isHidden());

    EXPECT_FALSE(row(QStringLiteral("done"))->deliveredBadge()->isHidden());
    // isVisibleTo also takes hidden parents up to the card into account. isHidden reads the
    // button's own flag and would miss a button whose container was hidden.
    EXPECT_TRUE(row(QStringLiteral("done"))->pickButton()->isVisibleTo(card) == false);

    // Beside the texts where there is room; under them in a narrow window, so the message keeps its width.
    HiResMatchingRow *failedRow = row(QStringLiteral("failed"));
    // Both positions are mapped into the row, since y() is relative to a widget's own parent and
    // the two may not share one. The buttons count as below when their top is at or past the
    // message's bottom edge: for a message at y 30 with a height of 20, that is y 50 or more.
    const auto buttonsBelowMessage = [failedRow] {
        return failedRow->sendButton()->mapTo(failedRow, QPoint()).y()
               >= failedRow->messageLabel()->mapTo(failedRow, QPoint()).y() + failedRow->messageLabel()->height();
    };
    EXPECT_FALSE(buttonsBelowMessage());
    screen.resize(650, 620);
    ASSERT_TRUE(waitUntil(buttonsBelowMessage));
    EXPECT_GE(failedRow->messageLabel()->width(), 280);
    screen.resize(1000, 900);
    ASSERT_TRUE(waitUntil([&] { return !buttonsBelowMessage(); }));

    // In flight: the buttons give way to the progress word.
    store->update(find(QStringLiteral("failed"))->id, Status::uploading, QStringLiteral("Mengirim…"));
    spin(10);
    EXPECT_FALSE(row(QStringLiteral("failed"))->progress()->isHidden());
    EXPECT_EQ(row(QStringLiteral("failed"))->progressWord()->text(), QStringLiteral("Mengirim"));
    saveScreenshot(&screen, QStringLiteral("hires-matching"));

    // A pick for a row that fails leaves no target behind; a folder pick then sets the folder.
    row(QStringLiteral("none"))->pickButton()->click();
    // The view notes the target request and the purpose before the picker answers, because the
    // answer carries nothing but URLs. Both must be cleared when the answer is nullopt, or the
    // next pick could be applied to this row.
    EXPECT_EQ(screen.manualPickerTargetRequestID, find(QStringLiteral("none"))->id);
    EXPECT_EQ(screen.fileImportPurpose, HiResFileImportPurpose::manualOriginal);
    pickerAnswer(std::nullopt);
    EXPECT_FALSE(screen.manualPickerTargetRequestID.has_value());
    EXPECT_FALSE(screen.fileImportPurpose.has_value());
    screen.originalFolderCard()->chooseFolderButton()->click();
    pickerAnswer(QList<QUrl>{QUrl::fromLocalFile(originals.path())});
    // The expected path goes through QDir::absolutePath so that a difference in spelling, such as
    // a trailing slash, does not fail the comparison.
    EXPECT_EQ(store->originalFolderURL()->toLocalFile(), QDir(originals.path()).absolutePath());
    EXPECT_EQ(pickerPurposes, (QList<HiResFileImportPurpose>{HiResFileImportPurpose::manualOriginal, HiResFileImportPurpose::folder}));
}

// A check that holds an automatic original says so in the warning colour, on the row and in the
// monitor's line, and the row's button then sends that file on the photographer's word.
TEST_F(HiResViewTest, AHeldOriginalSaysSoAndItsButtonSendsItAnyway)
{
    QTemporaryDir originals;
    const QString original = originals.filePath(QStringLiteral("held.jpg"));
    // An image saved this way carries no EXIF, while the request below names a capture date and a
    // camera. The automatic check therefore has something to compare with but nothing to read from
    // the file, and it holds the send.
    QImage(40, 30, QImage::Format_RGB32).save(original);
    HiResRequest held = request(QStringLiteral("held"), Status::waiting);
    held.localFilePath = original;
    held.remoteCaptureDate = QStringLiteral("2026:01:01 08:30:00");
    held.remoteCameraMake = QStringLiteral("Canon");
    held.remoteCameraModel = QStringLiteral("Canon EOS R6");
    // Set before the view is built, so the monitor has an access token from its first use.
    token = QStringLiteral("token-1");
    HiResView &screen = makeView({held});
    screen.show();
    spin(10);
    HiResMatchingCard *card = screen.matchingCard();
    ASSERT_EQ(card->row(held.id)->sendButton()->text(), QStringLiteral("Kirim"));
    // The first click goes through the EXIF check and ends in retry instead of a delivery. The
    // second click, further down, sends the same file and passes over that check.
    card->row(held.id)->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("held"))->status == Status::retry; }));
    spin(10);

    // Fetched again after the status change, because the list may have given the request a
    // different row widget in the meantime.
    HiResMatchingRow *row = card->row(held.id);
    EXPECT_EQ(row->messageLabel()->text(), QStringLiteral("EXIF Original tidak dapat dibaca. Pengiriman otomatis ditahan."));
    EXPECT_EQ(row->messageLabel()->palette().color(QPalette::WindowText), TrovaraColors::systemOrange(row));
    EXPECT_EQ(row->sendButton()->text(), QStringLiteral("Tetap Kirim"));
    HiResMonitorCard *monitor = screen.monitorCard();
    EXPECT_EQ(monitor->statusLine()->text(), QStringLiteral("Hi-Res ditahan • EXIF tidak cocok atau tidak lengkap"));
    EXPECT_EQ(monitor->endpointMark()->name(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(monitor->endpointMark()->color(), TrovaraColors::systemOrange(monitor));
    saveScreenshot(&screen, QStringLiteral("hires-held"));

    row->sendButton()->click();
    // Read directly after the click with no event loop turn, so the button has to move the request
    // to preparing at once, before any upload work runs.
    EXPECT_EQ(find(QStringLiteral("held"))->status, Status::preparing);
    EXPECT_EQ(find(QStringLiteral("held"))->message, QStringLiteral("Original dikirim sesuai konfirmasi pengguna…"));
    token.reset();
}

// Hundreds of requests cost a screenful of rows: rows are built for what is in view and handed on
// as the list scrolls, and Tab walks from the card's button into the rows in list order.
TEST_F(HiResViewTest, LongListsBuildOnlyTheRowsInView)
{
    QList<HiResRequest> requests;
    for (int i = 0; i < 300; ++i) {
        HiResRequest r = request(QStringLiteral("r%1").arg(i), Status::waiting);
        // Made in one loop, the requests would carry almost the same time. Ageing each by one more
        // second fixes the order, newest first: r0 is at the top and r299 at the bottom, five
        // minutes older.
        r.requestedAt = r.requestedAt.addSecs(-i);
        requests << r;
    }
    HiResView &screen = makeView(requests);
    screen.resize(1100, 720);
    screen.show();
    spin(10);
    HiResMatchingCard *matching = screen.matchingCard();
    EXPECT_EQ(matching->countLabel()->text(), QStringLiteral("300 file"));
    const QList<HiResMatchingRow *> first = matching->rows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 20);
    EXPECT_EQ(first.first()->requestID(), find(QStringLiteral("r0"))->id);

    // A disabled widget cannot take the keyboard focus, so the button is forced on whatever state
    // the card gave it. Its action is not used here.
    matching->retryAllButton()->setEnabled(true);
    matching->retryAllButton()->setFocus();
    EXPECT_TRUE(QApplication::focusWidget() == matching->retryAllButton());
    QWidget *next = matching->retryAllButton()->nextInFocusChain();
    // The focus chain holds every widget of the window, including labels and containers that Tab
    // skips. The loop passes over those, so the result is the widget that Tab would reach next.
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, first.first()->pickButton());

    QScrollBar *bar = matching->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    spin(10);
    // Rows built after the first jump can change the list's total height and so move the maximum.
    // A second jump makes sure that the view stands at the real end.
    bar->setValue(bar->maximum());
    spin(10);
    const QList<HiResMatchingRow *> last = matching->rows();
    EXPECT_LT(last.size(), 20);
    EXPECT_EQ(last.last()->requestID(), find(QStringLiteral("r299"))->id);
    // A null row shows that the top of the list was let go, not merely scrolled out of sight.
    EXPECT_EQ(matching->row(find(QStringLiteral("r0"))->id), nullptr);
    // The text must belong to r299, so a row taken over from another request has been filled
    // again.
    EXPECT_EQ(last.last()->messageLabel()->text(), QStringLiteral("Original belum cocok — pemindaian folder tetap berjalan."));

    HiResHistoryCard *history = screen.historyCard();
    EXPECT_LT(history->rows().size(), 30);
    QScrollBar *historyBar = history->list()->verticalScrollBar();
    historyBar->setValue(historyBar->maximum());
    spin(10);
    historyBar->setValue(historyBar->maximum());
    spin(10);
    EXPECT_TRUE(history->rows().last()->divider()->isHidden()) << "the last request, with no line under it";
    EXPECT_EQ(history->rows().last()->requestID(), find(QStringLiteral("r299"))->id);
}

TEST_F(HiResViewTest, AnEmptyScreenDisablesItsBulkActions)
{
    HiResView &screen = makeView();
    EXPECT_EQ(screen.matchingCard()->countLabel()->text(), QStringLiteral("0 file"));
    EXPECT_EQ(screen.matchingCard()->retryAllButton()->text(), QStringLiteral("Retry All (0)"));
    EXPECT_FALSE(screen.matchingCard()->retryAllButton()->isEnabled());
    // The screen is not shown in this test, so isVisible would be false for every widget. isHidden
    // reads the widget's own flag, which the card sets, and works without a window on screen.
    EXPECT_FALSE(screen.matchingCard()->emptyState()->isHidden());
    EXPECT_EQ(screen.historyCard()->countBadge()->text(), QStringLiteral("0"));
    EXPECT_FALSE(screen.historyCard()->retryAllButton()->isEnabled());
    EXPECT_FALSE(screen.historyCard()->clearAllButton()->isEnabled());
    EXPECT_FALSE(screen.historyCard()->emptyState()->isHidden());
    // With no session the folder card offers the login hint in place of the Drive section, so
    // exactly one of the two is hidden.
    EXPECT_FALSE(screen.originalFolderCard()->driveLoginHint()->isHidden());
    EXPECT_TRUE(screen.originalFolderCard()->driveSection()->isHidden());
    EXPECT_EQ(screen.originalFolderCard()->folderPath()->text(), QStringLiteral("Belum dipilih"));
    EXPECT_TRUE(screen.hiResDrivePhotosFiltered().isEmpty());
}

// The three request times are set one minute apart, which fixes the order as retry, done, older,
// with the newest first.
TEST_F(HiResViewTest, HistoryListsEveryRequestWithItsStatusLine)
{
    HiResRequest older = request(QStringLiteral("older"), Status::failed, QStringLiteral("Foto original tidak dapat dibaca."));
    older.requestedAt = older.requestedAt.addSecs(-60);
    HiResRequest done = request(QStringLiteral("done"), Status::completed);
    HiResRequest waiting = request(QStringLiteral("retry"), Status::retry, QStringLiteral("Menunggu"));
    waiting.requestedAt = waiting.requestedAt.addSecs(60);
    // Without a file name the row falls back to the content ID. The name "retry" expected below is
    // therefore that ID and not the status word.
    waiting.fileName.reset();
    HiResView &screen = makeView({older, done, waiting});
    HiResHistoryCard *card = screen.historyCard();
    EXPECT_EQ(card->countBadge()->text(), QStringLiteral("3"));
    // The failed request and the one in retry are counted; the completed one is not.
    EXPECT_EQ(card->retryAllButton()->text(), QStringLiteral("Retry All (2)"));
    EXPECT_TRUE(card->clearAllButton()->isEnabled());
    const QList<HiResHistoryRow *> rows = card->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("retry"));
    // The line joins a word for the status and the request's message with a middle dot. Here
    // "Menunggu original" stands for the retry status and the second "Menunggu" is the message
    // given above.
    EXPECT_EQ(rows[0]->statusLine()->text(), QStringLiteral("Menunggu original · Menunggu"));
    EXPECT_EQ(rows[1]->statusLine()->text(), QStringLiteral("Terkirim · Terkirim melalui Trovara dan dikonfirmasi Lumora"));
    EXPECT_EQ(rows[2]->statusLine()->text(), QStringLiteral("Gagal · Foto original tidak dapat dibaca."));
    EXPECT_FALSE(rows[0]->divider()->isHidden());
    EXPECT_TRUE(rows[2]->divider()->isHidden());

    // Clears completed requests only, so three rows become two and the button switches off for
    // want of more to clear. The rows are then read again from the card, since the list taken
    // earlier may point to widgets that are gone.
    card->clearAllButton()->click();
    spin(10);
    EXPECT_EQ(card->rows().size(), 2);
    EXPECT_FALSE(card->clearAllButton()->isEnabled());
    card->rows().first()->deleteButton()->click();
    spin(10);
    ASSERT_EQ(card->rows().size(), 1);
    EXPECT_TRUE(card->rows().first()->divider()->isHidden());
}

TEST_F(HiResViewTest, RecapCountsDeliveriesPerEventAndHidesRowsForTheAccount)
{
    HiResRequest a = request(QStringLiteral("a"), Status::completed);
    a.treeEventName = QStringLiteral("Jakarta Run");
    a.treeEventID = QStringLiteral("E1");
    HiResRequest b = request(QStringLiteral("b"), Status::completed);
    b.treeEventName = QStringLiteral("Jakarta Run");
    // The same event ID in a different case. Both deliveries must land in one recap row, which is
    // why that row's count is 2.
    b.treeEventID = QStringLiteral("e1");
    HiResRequest c = request(QStringLiteral("c"), Status::waiting);
    // Has no event ID, so this event is known by its name alone. Nothing was delivered for it, yet
    // it still gets a row with a count of 0.
    c.treeEventName = QStringLiteral("Bali Fun");
    HiResView &screen = makeView({a, b, c}, true);
    EXPECT_EQ(screen.hiResRecapOwnerKey(), QStringLiteral("acc-1001"));
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.cachedEventRecaps().size() == 2; }));
    HiResEventRecapCard *card = screen.eventRecapCard();
    ASSERT_EQ(card->rows().size(), 2);
    EXPECT_EQ(card->rows()[0]->displayedName(), QStringLiteral("Jakarta Run"));
    EXPECT_EQ(card->rows()[0]->countLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(card->rows()[1]->countLabel()->text(), QStringLiteral("0"));
    // The ledger keeps one entry per request, including the undelivered one, under the account's
    // key. The recap shows only two rows because it groups those three entries by event.
    EXPECT_EQ(HiResEventRecapLedgerStore::load(QStringLiteral("acc-1001")).size(), 3);
    saveScreenshot(&screen, QStringLiteral("hires-recap"));

    card->rows()[1]->hideButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.cachedEventRecaps().size() == 1; }));
    // Compares the exact stored bytes: a JSON array whose entry is the prefix "name:" and the
    // event name in lower case, as used for an event without an ID. Changing that form would bring
    // back rows that users have already hidden.
    EXPECT_EQ(*TrovaraLargeDataStore::data(HiResEventRecapLedgerStore::hiddenStorageKey(QStringLiteral("acc-1001"))),
              QByteArray(R"(["name:bali fun"])"));
    card->periodPicker()->choose(2);
    EXPECT_EQ(screen.recapPeriod(), HiResRecapPeriod::oneMonth);
    // The recap is rebuilt in the background. Until that has finished, the cached rows could still
    // be those of the previous period and the check below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !screen.isRecapRefreshPending(); }));
    EXPECT_EQ(screen.cachedEventRecaps().size(), 1) << "a hidden row stays hidden in every period";
}

// The recap's own look-up of an event is a Canopy search like any other: the upload store
// remembers what it found for the account.
TEST_F(HiResViewTest, RecapSearchesReachTheUploadStore)
{
    // Must exist before makeView, which passes its pointer on to the view.
    uploads = std::make_unique<UploadStore>();
    HiResRequest delivered = request(QStringLiteral("a"), Status::completed);
    delivered.treeEventName = QStringLiteral("Bali Run 2025");
    HiResView &screen = makeView({delivered}, true);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.eventRecapCard()->rows().size() == 1; }));
    // The row appears first and the found event is added when the look-up returns, so this needs a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return screen.eventRecapCard()->rows().first()->officialTree().has_value(); }));
    // Selects the account whose remembered events are read next. The request carried only a name,
    // so an entry under this tree ID must have come from the look-up.
    uploads->setActiveRemoteAccountID(QStringLiteral("acc-1001"));
    const auto remembered = uploads->canopyMetadataForTreeID(QStringLiteral("bali-run-2025"));
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->name, QStringLiteral("Bali Run 2025"));
}

// A completed delivery is seeded on purpose: the recap has something it could show, and stays
// empty because there is no account to keep it under.
TEST_F(HiResViewTest, WithoutAnAccountTheRecapIsEmptyAndNothingIsWritten)
{
    HiResView &screen = makeView({request(QStringLiteral("a"), Status::completed)});
    screen.show();
    // Waits for the refresh to end, as an empty recap before that would only mean that it had not
    // been worked out yet.
    ASSERT_TRUE(waitUntil([&] { return !screen.isRecapRefreshPending(); }));
    EXPECT_EQ(screen.hiResRecapOwnerKey(), QStringLiteral("default"));
    EXPECT_TRUE(screen.cachedEventRecaps().isEmpty());
    EXPECT_FALSE(screen.eventRecapCard()->emptyState()->isHidden());
    EXPECT_FALSE(TrovaraLargeDataStore::data(HiResEventRecapLedgerStore::storageKey(QStringLiteral("default"))).has_value());
}

// The real dialog, as the program opens it: what it reports is what was chosen.
TEST(HiResSystemPickerTest, ReportsTheChosenFolderOrFileAndNothingWhenCancelled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("originals")));
    QFile photo(dir.filePath(QStringLiteral("DSC_0001.JPG")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    // systemFilePicker returns no handle to its dialog, so the helper searches the top-level
    // windows for it, acts on it as a user would and waits for the report.
    const auto pick = [&](HiResFileImportPurpose purpose, const std::function<void(QFileDialog *)> &choose) {
        // The outer optional tells whether the callback has run and the inner one whether anything
        // was chosen. Flattened into one, a cancelled dialog could not be told from one that has
        // not answered yet.
        std::optional<std::optional<QList<QUrl>>> answer;
        HiResView::systemFilePicker(purpose, nullptr, [&answer](std::optional<QList<QUrl>> urls) { answer = urls; });
        QFileDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // The helper runs three times in this test, and a dialog from an earlier run may still
            // exist after closing. Asking for a visible one leaves those out.
            if (auto *candidate = qobject_cast<QFileDialog *>(widget); candidate && candidate->isVisible())
                dialog = candidate;
        }
        // An ASSERT macro returns without a value and so does not compile in a lambda that returns
        // one. The test therefore records the failure here and guards the use of the pointer
        // below.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            dialog->setDirectory(dir.path());
            choose(dialog);
        }
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };

    const auto folder = pick(HiResFileImportPurpose::folder, [&](QFileDialog *d) {
        d->selectFile(dir.filePath(QStringLiteral("originals")));
        // QFileDialog::accept is protected, so it is called by name through the meta-object. The
        // reject used for the cancelled case is public and can be called directly.
        QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("originals")))});

    const auto files = pick(HiResFileImportPurpose::manualOriginal, [&](QFileDialog *d) {
        d->selectFile(photo.fileName());
        QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, QList<QUrl>{QUrl::fromLocalFile(photo.fileName())});

    EXPECT_FALSE(pick(HiResFileImportPurpose::folder, [](QFileDialog *d) { d->reject(); }).has_value());
}

// A short list shows every row whole, with no scroll bar; a long one stops at its maximum and scrolls.
TEST(HiResBoundedListTest, GrowsWithItsRowsUpToItsMaximum)
{
    QWidget card;
    auto *column = new QVBoxLayout(&card);
    auto *list = new HiResBoundedList(310, 8, &card);
    column->addWidget(list);
    // Takes up the rest of the 900-high card, so the list gets the height it asks for instead of
    // being stretched to fill the column.
    column->addStretch(1);
    const auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto *row = new QWidget(list->list());
            row->setFixedHeight(76);
            // Inserts just before the layout's last item, which stays last, so the rows end up in
            // the order in which they were added.
            list->rows()->insertWidget(list->rows()->count() - 1, row);
        }
    };
    addRows(1);
    card.resize(600, 900);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return list->height() == 76; })) << list->height();
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->list()->autoFillBackground()) << "the card shows through, day and night";
    addRows(1);
    ASSERT_TRUE(waitUntil([&] { return list->height() == 76 * 2 + 8; })) << list->height();
    addRows(8);
    // Ten rows would need 10 * 76 + 9 * 8 = 832, well above the maximum of 310, so the height
    // stops there and the scroll bar takes over.
    ASSERT_TRUE(waitUntil([&] { return list->height() == 310; })) << list->height();
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }));
}

// The lazy list is as tall as its rows up to its maximum, builds rows only near the view, and moves
// the rows below one whose height changed.
TEST(HiResLazyListTest, BuildsRowsNearTheViewAndFollowsTheirHeights)
{
    QWidget card;
    auto *column = new QVBoxLayout(&card);
    // Counts the calls that fill a row, which shows further down that changed keys cause rows to
    // be filled again.
    int binds = 0;
    QStringList shown;
    auto *list = new HiResLazyList(
        310, 8,
        [](QWidget *parent) {
            auto *row = new QLabel(parent);
            row->setFixedHeight(76);
            return row;
        },
        [&](QWidget *row, int index) {
            ++binds;
            static_cast<QLabel *>(row)->setText(QString::number(index));
        },
        &card);
    column->addWidget(list);
    column->addStretch(1);
    card.resize(600, 900);
    card.show();
    const auto keys = [](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QStringLiteral("k%1").arg(i);
        return out;
    };
    list->setKeys(keys(1));
    ASSERT_TRUE(waitUntil([&] { return list->height() == 76; })) << list->height();
    EXPECT_EQ(list->rows().first()->foregroundRole(), QPalette::WindowText) << "a label's own colour is the one drawn";
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a viewport 500
    // wide the row ends at 495, leaving 496 to 499 free.
    EXPECT_EQ(list->rows().first()->geometry().right(), list->viewport()->width() - 1 - 4)
        << "4 pt free after every row";
    list->setKeys(keys(2));
    ASSERT_TRUE(waitUntil([&] { return list->height() == 76 * 2 + 8; })) << list->height();
    // The scroll range follows the new height in the list's next placing pass.
    EXPECT_TRUE(waitUntil([&] { return !list->verticalScrollBar()->isVisible(); }));

    list->setKeys(keys(200));
    ASSERT_TRUE(waitUntil([&] { return list->height() == 310; })) << list->height();
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }));
    // A row and its gap take 84, so about four or five fit in 310. The limit of 10 leaves room for
    // a few built just outside the view and would catch a list that builds all 200.
    EXPECT_LE(list->rows().size(), 10);
    // 200 rows at 76 + 8 make 16800; less the gap after the last row and the 310 in view, that is
    // 16482. Rows not yet built must already count at their full height for this to hold.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 200 * 84 - 8 - 310);

    // A row grows: the rows below it move down.
    QWidget *second = list->row(QStringLiteral("k1"));
    second->setFixedHeight(150);
    ASSERT_TRUE(waitUntil([&] { return list->row(QStringLiteral("k2"))->y() == second->y() + 150 + 8; }));

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    spin(5);
    EXPECT_EQ(list->rows().last(), list->row(QStringLiteral("k199")));
    EXPECT_EQ(static_cast<QLabel *>(list->rows().last())->text(), QStringLiteral("199"));
    EXPECT_EQ(list->row(QStringLiteral("k0")), nullptr);
    EXPECT_LE(list->rows().size(), 10);

    // New keys fill the rows in view again; a key that left takes its row with it.
    const int before = binds;
    QStringList fewer = keys(200);
    fewer.removeAll(QStringLiteral("k199"));
    // The view still stands at the end of the list. The checks follow without a turn of the event
    // loop, so setKeys itself has to drop the k199 row and fill the others again.
    list->setKeys(fewer);
    EXPECT_EQ(list->row(QStringLiteral("k199")), nullptr);
    EXPECT_GT(binds, before);
    // The label shows the index given to the fill function. With 199 keys left the last index is
    // 198, so a row that kept its old text would be noticed.
    EXPECT_EQ(static_cast<QLabel *>(list->rows().last())->text(), QStringLiteral("198"));
}

// The label depends on which source the view was given. The load key decides whether the picture
// is fetched again, and it stays the same when only the token changes, so a renewed session does
// not reload a picture already on screen.
TEST(HiResComparisonPreviewViewTest, LabelsAndKeysFollowTheSource)
{
    HiResComparisonPreviewView remote(QStringLiteral("https://x.example/p.jpg"), std::nullopt, QStringLiteral("t1"));
    EXPECT_EQ(remote.accessibleName(), QStringLiteral("Preview foto di Lumora"));
    const QString key = remote.loadKey();
    remote.setSource(QStringLiteral("https://x.example/p.jpg"), std::nullopt, QStringLiteral("t2"));
    EXPECT_EQ(remote.loadKey(), key) << "a new token alone does not reload";
    HiResComparisonPreviewView original(std::nullopt, QString(), QString());
    EXPECT_EQ(original.accessibleName(), QStringLiteral("Preview foto original"));
    original.show();
    // Gives the shown view time to start a load, so that the check does not pass merely because it
    // came too early.
    spin(10);
    EXPECT_FALSE(original.isLoading()) << "nothing to load: the placeholder, no spinner";
}

} // namespace
} // namespace trovara::test
