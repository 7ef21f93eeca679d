/*
 * Drives the bib screen as a user would, by clicks, keys and picks, and checks the widgets
 * together with the store, the sync and the portal's request count behind them. Most tests build
 * the screen with `make()`, change one side and wait until the other follows; the result card and
 * the thumbnail are tested alone. Work that finishes later is awaited with `waitUntil`, while
 * fixed short waits cover the debounce and things that must not happen. Within a test the steps
 * build on each other, so their order matters.
 */
#include "bib_screen_fixture.h"

#include "gui/bib/bib_result_card.h"
#include "gui/bib/bib_widgets.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_management_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace trovara {
namespace {

using Mode = BIBAnalyzerView::RunnerSearchMode;

// Asks whether a widget is hidden, not whether it is visible: most tests never show the screen,
// and a child of an unshown window is never visible. A null pointer counts as not shown.
bool shown(const QWidget *widget)
{
    return widget && !widget->isHidden();
}

class BIBScreen : public test::BIBScreenTest
{
protected:
    // Lets the store's debounced search publish.
    void search(const QString &text)
    {
        // The text is in the store at once, but the results follow after a delay. The 250 ms wait
        // lets that delay run out, and the event pass delivers what is still queued for the
        // widgets.
        store->setSearchText(text);
        ASSERT_TRUE(test::waitUntil([&] { return store->searchText() == text && !store->isAnalyzing(); }));
        QTest::qWait(250);
        QCoreApplication::processEvents();
    }
};

// One recognized photo, 50273 in Jakarta, is uploaded before the screen is made. Each case then
// sets an event and a query on the same screen and checks the status row, both clear controls, the
// cards and the empty state.
TEST_F(BIBScreen, StatusRowEmptyStateAndClearRowFollowTheQueryAndTheEvent)
{
    portalEvent = jakarta;
    engine.answer(QStringLiteral("finish.jpg"), QStringLiteral("50273"));
    upload(*store, QStringLiteral("finish.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return idle(*store); }));
    BIBAnalyzerView &screen = make();

    // `clearRow` is the row below the status, `fieldClear` the button in the search field. They
    // are separate because a query of spaces shows both. The two empty-state texts count only when
    // `cards` is 0.
    struct Case
    {
        const char *name;
        QString event;
        QString query;
        QString status;
        bool clearRow;
        bool fieldClear;
        int cards;
        QString emptySymbol;
        QString emptyTitle;
    };
    // The cases cross event and query. "50-273" finds the photo stored as 50273, so punctuation
    // does not matter to the search. Without an event even the right number finds nothing, and the
    // title asks for an event while the symbol is already the search one.
    const Case cases[] = {
        {"no event, no query", QString(), QString(), QStringLiteral("Foto berhasil upload • 24 jam terakhir"), true, false, 0,
         QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Pilih Event Fotografer terlebih dahulu")},
        {"no event asks for one whatever the query", QString(), QStringLiteral("50273"),
         QStringLiteral("0 hasil ditemukan"), false, true, 0, QStringLiteral("magnifyingglass"),
         QStringLiteral("Pilih Event Fotografer terlebih dahulu")},
        {"event, recent list", jakarta, QString(), QStringLiteral("Foto berhasil upload • 24 jam terakhir"), true, false, 1,
         QString(), QString()},
        {"only spaces count as no query for the row, as a query for the field", jakarta, QStringLiteral("   "),
         QStringLiteral("Foto berhasil upload • 24 jam terakhir"), true, true, 1, QString(), QString()},
        {"found", jakarta, QStringLiteral("50-273"), QStringLiteral("1 hasil ditemukan"), false, true, 1, QString(), QString()},
        {"not found", jakarta, QStringLiteral("AB999"), QStringLiteral("0 hasil ditemukan"), false, true, 0,
         QStringLiteral("magnifyingglass"), QStringLiteral("Nomor/kode BIB tidak ditemukan pada event ini")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The event is set before the query so that the awaited search runs against the right
        // event.
        store->setCurrentEvent(c.event, QString());
        search(c.query);
        EXPECT_EQ(screen.statusRowLabel()->text(), c.status);
        EXPECT_EQ(shown(screen.clearRow()), c.clearRow);
        EXPECT_EQ(shown(screen.searchClearButton()), c.fieldClear);
        EXPECT_EQ(screen.resultCards().size(), c.cards);
        EXPECT_EQ(shown(screen.emptyStateCard()), c.cards == 0);
        // With a card on screen the empty state is hidden, and its contents are not checked.
        if (c.cards == 0) {
            EXPECT_EQ(screen.emptyState().symbol, c.emptySymbol);
            EXPECT_EQ(screen.emptyState().title, c.emptyTitle);
        }
    }
    // The last case found no card, yet the figures still count the uploaded photo: they do not
    // follow the query.
    EXPECT_EQ(screen.metricValues(), (QList<int>{1, 1, 0, 0}));

    // The field writes the store; the clear button empties it.
    search(QString());
    // Typed text reaches the store without waiting for the delayed search, hence no wait here.
    QTest::keyClicks(screen.searchField(), QStringLiteral("AB"));
    EXPECT_EQ(store->searchText(), QStringLiteral("AB"));
    screen.searchClearButton()->click();
    EXPECT_EQ(store->searchText(), QString());
}

// Takes one card through successive versions of the same record, without a screen or store. Each
// `setRecord` must fully replace what the card showed before, since the card is reused throughout.
TEST_F(BIBScreen, ResultCardShowsWhatIsKnownOfAPhotoAndTakesACorrection)
{
    QStringList saved;
    QStringList reread;
    QList<QUrl> opens;
    // Stands in for the owner of unsaved corrections: the card reads and writes them by record id
    // through the callbacks, so the test can see what it keeps outside itself.
    QHash<QString, QString> corrections;
    BIBResultCard::Actions actions;
    actions.correction = [&](const QString &id) { return corrections.value(id); };
    actions.setCorrection = [&](const QString &id, const QString &text) { corrections[id] = text; };
    actions.saveManualBIB = [&](const QString &id, const QString &number) { saved << id + QLatin1Char('=') + number; };
    actions.reanalyze = [&](const QString &id) { reread << id; };
    actions.open = [&](const QUrl &url) { opens << url; };
    BIBResultCard card(actions);

    const QString present = photoFile(QStringLiteral("ada.jpg"));
    BIBAnalysisRecord record;
    record.id = QStringLiteral("remote:gdrive:1");
    record.fileName = QStringLiteral("ada.jpg");
    record.filePath = present;
    record.remoteID = QStringLiteral("gdrive:1");
    record.remoteURL = QStringLiteral("https://drive.google.com/file/d/1/view");
    record.treeName = QStringLiteral("Folder KM 10");
    record.runnerEventSlug = jakarta;
    record.status = BIBAnalysisStatus::recognized;
    // Chips keep the order given, not that of confidence: 9 with 100% stays last. Percentages are
    // rounded, so 0.875 is 87.5 and reads 88%.
    record.candidates = {{QStringLiteral("50273"), QStringLiteral("50273"), 0.875f, 1},
                         {QStringLiteral("AB12"), QStringLiteral("AB12"), 0.5f, 1},
                         {QStringLiteral("9"), QStringLiteral("9"), 1.0f, 1}};
    record.analyzedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    // The record's event is the one shown, so the row gives the event's name and not the folder's.
    card.setRecord(record, jakarta, QStringLiteral("Jakarta 10K 2026"));
    EXPECT_EQ(card.chipTexts(), (QStringList{"50273 88%", "AB12 50%", "9 100%"}));
    EXPECT_EQ(card.eventRow()->text(), QStringLiteral("Jakarta 10K 2026"));
    EXPECT_EQ(card.badge()->text(), QStringLiteral("BIB yakin"));
    EXPECT_FALSE(shown(card.correctionRow()));
    EXPECT_FALSE(shown(card.reanalyzeButton()));
    EXPECT_TRUE(card.analysisTimeLabel()->text().startsWith(QStringLiteral("Dianalisis ")));
    EXPECT_EQ(card.onlineLinkButton()->text(), QStringLiteral("Buka Google Drive"));
    // The record has both a file and a web link here, which is what makes the order of preference
    // testable.
    card.openPhotoButton()->click();
    EXPECT_EQ(opens.takeLast(), QUrl::fromLocalFile(present)) << "the local file comes first";

    // Another event shown: the folder name; a file gone: the remote link only.
    record.status = BIBAnalysisStatus::review;
    record.candidates.clear();
    record.message = QStringLiteral("Nomor BIB kurang jelas");
    // This path is never created. Without the file the photo cannot be read again, so that button
    // is shown but disabled, while opening still works through the remote link.
    record.filePath = dir.filePath(QStringLiteral("hilang.jpg"));
    card.setRecord(record, bali, QStringLiteral("Bali Run 2026"));
    EXPECT_EQ(card.eventRow()->text(), QStringLiteral("Folder KM 10"));
    EXPECT_EQ(card.messageLabel()->text(), QStringLiteral("Nomor BIB kurang jelas"));
    EXPECT_TRUE(shown(card.correctionRow()));
    EXPECT_TRUE(shown(card.reanalyzeButton()));
    EXPECT_FALSE(card.reanalyzeButton()->isEnabled());
    EXPECT_TRUE(card.openPhotoButton()->isEnabled());
    card.openPhotoButton()->click();
    EXPECT_EQ(opens.takeLast(), QUrl(*record.remoteURL));

    // Links that are no web address are never offered or opened.
    const std::optional<QString> links[] = {QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
                                            QStringLiteral("bukan alamat"), std::nullopt};
    // The local file is still missing, so a rejected link leaves nothing to open and the photo
    // button must be disabled too. The last entry has no link at all.
    for (const auto &link : links) {
        record.remoteURL = link;
        record.remoteID = QStringLiteral("lumora:7");
        card.setRecord(record, bali, QString());
        EXPECT_FALSE(shown(card.onlineLinkButton())) << link.value_or(QStringLiteral("none")).toStdString();
        EXPECT_FALSE(card.openPhotoButton()->isEnabled());
    }
    record.remoteURL = QStringLiteral("https://lumora.example/p/7");
    // Without a message the card falls back to its own text for a photo under review. Without a
    // folder name, and with another event shown, the event row has nothing to say and is hidden.
    record.message.reset();
    record.treeName.reset();
    card.setRecord(record, bali, QString());
    EXPECT_EQ(card.onlineLinkButton()->text(), QStringLiteral("Buka Lumora"));
    EXPECT_EQ(card.messageLabel()->text(), QStringLiteral("Nomor BIB belum ditemukan"));
    EXPECT_FALSE(shown(card.eventRow()));

    // The correction: only a bib number can be saved; saving empties the entry.
    QTest::keyClicks(card.correctionField(), QStringLiteral("-"));
    EXPECT_FALSE(card.saveBIBButton()->isEnabled());
    card.correctionField()->clear();
    // The text is kept and saved as typed, in lower case and with its space; the card does not
    // normalize it.
    QTest::keyClicks(card.correctionField(), QStringLiteral("ab 123"));
    EXPECT_EQ(corrections.value(record.id), QStringLiteral("ab 123"));
    ASSERT_TRUE(card.saveBIBButton()->isEnabled());
    card.saveBIBButton()->click();
    EXPECT_EQ(saved, QStringList{record.id + QStringLiteral("=ab 123")});
    // Saving must clear both the stored correction and the field; otherwise the old text would
    // come back with the next `setRecord`.
    EXPECT_EQ(corrections.value(record.id), QString());
    EXPECT_TRUE(card.correctionField()->text().isEmpty());

    // With the file present again the button works and hands over the record's id.
    record.filePath = present;
    card.setRecord(record, bali, QString());
    card.reanalyzeButton()->click();
    EXPECT_EQ(reread, QStringList{record.id});
}

// Checks the JPEG maker directly first, then the widget that uses it, each with a good and a bad
// file.
TEST_F(BIBScreen, ThumbnailIsMadeFromTheLocalFileOnlyWhenItReads)
{
    const QString jpeg = dir.filePath(QStringLiteral("foto.jpg"));
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    // 640 by 480 shrinks to 240 by 180: both sides times 0.375, so the proportions hold.
    EXPECT_EQ(QImage::fromData(BIBPhotoThumbnail::makeJPEG(jpeg)).size(), QSize(240, 180));
    // The file exists but does not decode; the answer is empty data, not an error.
    EXPECT_TRUE(BIBPhotoThumbnail::makeJPEG(photoFile(QStringLiteral("rusak.jpg"), "not a jpeg")).isEmpty());

    BIBPhotoThumbnail good(jpeg);
    BIBPhotoThumbnail missing(dir.filePath(QStringLiteral("tidak-ada.jpg")));
    good.show();
    missing.show();
    // `grab` renders the widget at once, so painting does not depend on the window system.
    good.grab();
    missing.grab();
    EXPECT_TRUE(test::waitUntil([&] { return good.hasThumbnail(); }));
    // A thumbnail that must not appear cannot be waited for, so the missing file gets 100 ms in
    // which to go wrong.
    QTest::qWait(100);
    EXPECT_FALSE(missing.hasThumbnail());
}

// Follows the portal card from nothing loaded, through a load while signed out, to a signed-in
// load, two events and a refresh. Request counts are taken relative to `before`, since the
// signed-out attempt comes first.
TEST_F(BIBScreen, PortalCardLoadsTheCatalogueAndFollowsThePickedEvent)
{
    BIBAnalyzerView &screen = make();
    EXPECT_EQ(screen.eventPicker()->itemText(0), QStringLiteral("Event belum tersedia"));
    EXPECT_FALSE(screen.eventPicker()->isEnabled());
    EXPECT_EQ(screen.eventHint()->text(),
              QStringLiteral("Tekan Muat Event untuk mengambil daftar Event privat dari akun Fotografer."));
    EXPECT_FALSE(screen.saveButton()->isEnabled());
    EXPECT_FALSE(shown(screen.publishCounters()));

    // Not signed in to the portal: the reason shows in the hint, in orange.
    screen.loadRunnerPortalSettings();
    // A load refused for want of a sign-in also counts as loaded, so this wait ends even though no
    // event arrives.
    ASSERT_TRUE(test::waitUntil([&] { return sync->hasLoadedEvents() && !sync->isLoadingEvents(); }));
    EXPECT_EQ(screen.eventHint()->text(), sync->statusMessage());
    EXPECT_TRUE(sync->statusMessage().contains(QStringLiteral("memerlukan login"))) << sync->statusMessage().toStdString();
    EXPECT_EQ(screen.eventHint()->palette().color(QPalette::WindowText), TrovaraColors::systemOrange(screen.eventHint()));

    signedIn();
    const int before = eventRequests();
    screen.loadEventsButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return sync->availableEvents().size() == 2; }));
    EXPECT_EQ(eventRequests(), before + 1);
    EXPECT_FALSE(shown(screen.eventHint()));
    EXPECT_TRUE(screen.eventPicker()->isEnabled());
    EXPECT_EQ(screen.eventPicker()->itemText(0), QStringLiteral("Pilih event published…"));
    // Two events plus the prompt at index 0. The next check asks for an index above 0, which rules
    // out both the prompt and -1, the answer for no match.
    EXPECT_EQ(screen.eventPicker()->count(), 3);
    EXPECT_TRUE(screen.eventPicker()->findText(QStringLiteral("Jakarta 10K 2026  •  /jakarta-10k-2026")) > 0);

    // Picking Jakarta (face search on): stored token shown masked, consent open, the store follows.
    (void)KeychainService(RunnerPortalSyncService::keychainService, keyring).save(jakartaToken, jakarta);
    // Reveals the token first; otherwise the masking check below would pass without the pick doing
    // anything.
    screen.revealTokenButton()->click();
    // The signal is emitted by hand: changing the index from code does not send `activated`, which
    // stands for a user's pick.
    screen.eventPicker()->activated(screen.eventPicker()->findText(QStringLiteral("Jakarta 10K 2026  •  /jakarta-10k-2026")));
    // One pick has to reach the screen, the sync and the store alike; the name comes from the
    // loaded catalogue.
    EXPECT_EQ(screen.runnerEventSlug(), jakarta);
    EXPECT_EQ(sync->selectedEventSlug(), jakarta);
    EXPECT_EQ(store->selectedEventSlugForDisplay(), jakarta);
    EXPECT_EQ(store->selectedEventNameForDisplay(), QStringLiteral("Jakarta 10K 2026"));
    EXPECT_EQ(screen.tokenField()->text(), jakartaToken);
    EXPECT_EQ(screen.tokenField()->echoMode(), QLineEdit::Password) << "a new event masks the token again";
    EXPECT_EQ(screen.slugLabel()->text(), QStringLiteral("/") + jakarta);
    EXPECT_TRUE(screen.consentSwitch()->isEnabled());
    EXPECT_FALSE(shown(screen.consentWarning()));
    EXPECT_TRUE(screen.syncButton()->isEnabled());

    // Bali has no face search: consent closed with the warning; a 23-character token cannot sync.
    screen.setRunnerEventSlug(bali);
    EXPECT_FALSE(screen.consentSwitch()->isEnabled());
    EXPECT_EQ(screen.consentWarning()->text(), QStringLiteral("Aktifkan Cari dengan Wajah pada pengaturan Event di Kelola "
                                                              "Event & Pesanan agar indeks wajah dapat digunakan."));
    // No token was stored for Bali, and Jakarta's must not stay in the field.
    EXPECT_EQ(screen.tokenField()->text(), QString());
    screen.tokenField()->setFocus();
    // The limit is tested from both sides: 23 characters are too few, and the one typed next makes
    // 24 and opens the button.
    QTest::keyClicks(screen.tokenField(), QString(23, QLatin1Char('x')));
    EXPECT_FALSE(screen.syncButton()->isEnabled());
    QTest::keyClicks(screen.tokenField(), QStringLiteral("x"));
    EXPECT_TRUE(screen.syncButton()->isEnabled());

    // A refresh puts the service's selection and stored token back, dropping the unsaved one.
    screen.refreshRunnerEvents();
    // One request came from the button and one from this refresh, so the total is `before` + 2.
    ASSERT_TRUE(test::waitUntil([&] { return eventRequests() == before + 2 && !sync->isLoadingEvents(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.runnerEventSlug(), sync->selectedEventSlug());
    // An event without a stored token reads as an empty field.
    EXPECT_EQ(screen.tokenField()->text(), sync->readToken(screen.runnerEventSlug()).value_or(QString()));
}

// Choosing the face mode does two things, switches the panel and opens a sheet, and the two end
// separately.
TEST_F(BIBScreen, ChoosingFaceSearchOpensThePublicSheetAndThePanelSaysWhatIsMissing)
{
    BIBAnalyzerView &screen = make();
    EXPECT_TRUE(screen.modeButton(Mode::bib)->isChosen());
    // Clicking the mode already chosen must not open a sheet.
    screen.modeButton(Mode::bib)->click();
    EXPECT_EQ(sheetsOpened, 0);

    screen.modeButton(Mode::face)->click();
    EXPECT_EQ(screen.searchMode(), Mode::face);
    EXPECT_EQ(sheetsOpened, 1);
    EXPECT_TRUE(screen.showRunnerPublicSearch());
    // The fixture's dialog sets no width, so the minimum comes from the screen.
    EXPECT_GE(lastSheet->minimumWidth(), 900);
    EXPECT_TRUE(shown(screen.faceSearchPanel()));
    EXPECT_TRUE(screen.faceEventText()->text().startsWith(QStringLiteral("Pilih dan aktifkan Event Fotografer")));
    EXPECT_EQ(screen.faceSlugLabel()->text(), QStringLiteral("Belum ada Event aktif"));
    EXPECT_FALSE(screen.faceOpenButton()->isEnabled());
    EXPECT_TRUE(shown(screen.faceHint()));

    lastSheet->reject();
    // Lets the screen handle the closed sheet before its state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.showRunnerPublicSearch());
    EXPECT_EQ(screen.searchMode(), Mode::face) << "the face panel stays after the sheet";
    screen.modeButton(Mode::face)->click();
    EXPECT_EQ(sheetsOpened, 2) << "face again opens the sheet again";

    // An event whose name is empty reads as its slug; face search stays closed until the
    // catalogue says the event has it and consent is stored.
    screen.setRunnerEventSlug(jakarta);
    EXPECT_EQ(screen.faceEventText()->text(), QStringLiteral("Event aktif: ") + jakarta
                                                   + QStringLiteral(". Pencarian wajah memakai indeks terenkripsi milik "
                                                                    "Event ini di Trovara Runner."));
    EXPECT_EQ(screen.faceSlugLabel()->text(), QStringLiteral("Slug: /") + jakarta);
    // Consent alone is not enough: whether the event has face search is known only once the
    // catalogue is loaded.
    sync->setFaceConsentConfirmed(true, jakarta);
    EXPECT_FALSE(screen.faceOpenButton()->isEnabled()) << "the events are not loaded yet";
    signedIn();
    screen.loadRunnerPortalSettings();
    ASSERT_TRUE(test::waitUntil([&] { return sync->availableEvents().size() == 2; }));
    sync->setFaceConsentConfirmed(true, jakarta);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return screen.faceOpenButton()->isEnabled(); }));
    EXPECT_FALSE(shown(screen.faceHint()));
    // The panel's own button opens the same sheet as the mode button, making the third.
    screen.faceOpenButton()->click();
    EXPECT_EQ(sheetsOpened, 3);
}

// Opens the console three times and closes it in three ways: a click beside it, its close button,
// and a call on the screen. Only the close button may cause a request for the events.
TEST_F(BIBScreen, TheAdminConsoleOpensOverTheScreenAndOnlyItsOwnCloseReloadsTheEvents)
{
    BIBAnalyzerView &screen = make();
    // The cookie has to be there before the screen is shown, because showing it starts the load.
    signedIn();
    screen.show();
    ASSERT_TRUE(test::waitUntil([&] { return sync->hasLoadedEvents() && !sync->isLoadingEvents(); }));
    const int before = eventRequests();
    EXPECT_EQ(before, 1) << "showing the screen loads the events once";

    auto *manage = screen.findChild<TrovaraButton *>(QStringLiteral("runnerAdminButton"));
    ASSERT_NE(manage, nullptr);
    QTest::mouseClick(manage, Qt::LeftButton);
    ASSERT_TRUE(screen.showRunnerAdmin());
    ASSERT_TRUE(shown(screen.adminConsole()));
    EXPECT_EQ(screen.adminConsole()->geometry(), screen.rect());
    screen.resize(900, 700);
    EXPECT_EQ(screen.adminConsole()->geometry(), screen.rect()) << "the console follows the screen's size";

    // The overlay covers the whole screen, so a point 3 pixels from its corner lies beside the
    // console itself.
    QTest::mouseClick(screen.adminConsole(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(screen.showRunnerAdmin());
    EXPECT_FALSE(shown(screen.adminConsole()));
    // The closed console is deleted later, not at once; delivering the deferred deletes by hand
    // makes its pointer null now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen.adminConsole(), nullptr) << "each opening makes a new console";
    // Gives an unwanted reload 50 ms to reach the portal before the count is compared.
    QTest::qWait(50);
    EXPECT_EQ(eventRequests(), before) << "a click beside the console reloads nothing";

    screen.setShowRunnerAdmin(true);
    // The guarded pointer turns null if the console is deleted, and `shown` takes null as hidden,
    // so the check after closing holds whether or not deletion has happened.
    QPointer<RunnerAdminConsoleOverlay> second = screen.adminConsole();
    ASSERT_TRUE(shown(second));
    QTest::mouseClick(second->console()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(screen.showRunnerAdmin());
    EXPECT_FALSE(shown(second));
    EXPECT_TRUE(test::waitUntil([&] { return eventRequests() == before + 1; }));

    // Closing from the screen's side closes the console without a reload.
    screen.setShowRunnerAdmin(true);
    QPointer<RunnerAdminConsoleOverlay> third = screen.adminConsole();
    screen.setShowRunnerAdmin(false);
    EXPECT_FALSE(shown(third));
    QTest::qWait(50);
    // The count still includes just the one reload from the close button.
    EXPECT_EQ(eventRequests(), before + 1);
}

} // namespace
} // namespace trovara
