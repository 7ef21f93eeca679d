#include "../../core/runner/runner_admin_fixture.h"
#include "../screen_left_under.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_console_overlay.h"
#include "gui/runner_admin/runner_admin_delete_event_sheet.h"
#include "gui/runner_admin/runner_admin_event_qr_sheet.h"
#include "gui/runner_admin/runner_admin_event_settings_sheet.h"
#include "gui/runner_admin/runner_admin_management_sheet.h"
#include "gui/runner_admin/runner_admin_native_event_card.h"
#include "gui/runner_admin/runner_admin_native_order_card.h"
#include "gui/runner_admin/runner_admin_order_action_sheet.h"
#include "gui/runner_admin/runner_admin_parts.h"
#include "gui/runner_admin/runner_admin_token_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

namespace trovara::test {
namespace {

// Catches what the console would open in the browser.
class BrowserSpy : public QObject
{
    Q_OBJECT
public:
    BrowserSpy()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~BrowserSpy() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class ConsoleViewTest : public RunnerAdminTest
{
protected:
    RunnerAdminManagementSheet &open()
    {
        sheet = std::make_unique<RunnerAdminManagementSheet>(std::make_unique<RunnerAdminNativeModel>(transport()));
        sheet->resize(1100, 760);
        sheet->show();
        return *sheet;
    }
    RunnerAdminManagementSheet &openSignedIn(const QString &username, const QString &role)
    {
        signedIn(username, role);
        RunnerAdminManagementSheet &s = open();
        // The cards are drawn a turn after the model has the events: tests reach for them at once.
        EXPECT_TRUE(waitUntil([&] { return s.showsDashboard() && !s.model().isLoading() && !s.eventCards().isEmpty(); }));
        return s;
    }
    template<typename Sheet>
    Sheet *presented()
    {
        waitUntil([&] { return qobject_cast<Sheet *>(sheet->presentedSheet()) != nullptr; }, 3000);
        return qobject_cast<Sheet *>(sheet->presentedSheet());
    }
    RunnerAdminNativeEventCard *card(const QString &slug) const
    {
        for (RunnerAdminNativeEventCard *c : sheet->eventCards()) {
            if (c->event().slug == slug)
                return c;
        }
        return nullptr;
    }
    void screenshot(const QString &name)
    {
        if (!qEnvironmentVariableIsSet("TROVARA_SCREENSHOT_DIR"))
            return;
        spin(50);
        sheet->grab().save(QDir(qEnvironmentVariable("TROVARA_SCREENSHOT_DIR")).filePath(name));
    }

    std::unique_ptr<RunnerAdminManagementSheet> sheet;
};

TEST_F(ConsoleViewTest, SignsInFromTheLoginViewAndShowsTheAccount)
{
    RunnerAdminManagementSheet &s = open();
    ASSERT_TRUE(waitUntil([&] { return !s.model().statusMessage().startsWith(RunnerAdminNativeModel::initialStatus); }));
    EXPECT_FALSE(s.showsDashboard());
    EXPECT_FALSE(s.sessionNameLabel()->isVisible());
    EXPECT_FALSE(s.loginButton()->isEnabled());

    // Return submits even while the button is disabled; the model's refusal shows under the fields.
    QTest::keyClicks(s.loginIdentifierField(), QStringLiteral("   "));
    QTest::keyClick(s.loginIdentifierField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s.loginErrorLabel()->isVisible(); }));
    EXPECT_EQ(s.loginErrorLabel()->text(), QStringLiteral("Masukkan username/email dan kata sandi."));

    s.loginIdentifierField()->clear();
    QTest::keyClicks(s.loginIdentifierField(), QStringLiteral("Fotografer01"));
    QTest::keyClicks(s.loginPasswordField(), QStringLiteral("rahasia-portal-01"));
    EXPECT_TRUE(s.loginButton()->isEnabled());
    QTest::mouseClick(s.loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.showsDashboard(); }));
    EXPECT_EQ(s.sessionNameLabel()->text(), QStringLiteral("fotografer01"));
    EXPECT_EQ(s.sessionRoleLabel()->text(), QStringLiteral("Photographer"));
    EXPECT_TRUE(waitUntil([&] { return s.loginPasswordField()->text().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return s.eventCards().size() == 1; })) << s.model().events().size() << " " << s.model().statusMessage().toStdString();
    EXPECT_EQ(s.eventCountLabel()->text(), QStringLiteral("1 event"));

    // The Worker button follows the health check.
    portal.healthy = false;
    QTest::mouseClick(s.workerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.workerButton()->text() == QStringLiteral("Worker Offline"); }));
    EXPECT_EQ(s.model().workerOnline(), std::optional<bool>(false));
    EXPECT_EQ(s.statusSymbol()->name(), QStringLiteral("info.circle"));
    portal.healthy = true;
    QTest::mouseClick(s.workerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.workerButton()->text() == QStringLiteral("Worker Online"); }));
    EXPECT_EQ(s.model().workerOnline(), std::optional<bool>(true));
    EXPECT_EQ(s.statusSymbol()->name(), QStringLiteral("checkmark.circle.fill"));

    QTest::mouseClick(s.logoutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.showsDashboard(); }));
}

TEST_F(ConsoleViewTest, RegistrationChecksLocallyThenNamesTheNewAccount)
{
    RunnerAdminManagementSheet &s = open();
    QTest::mouseClick(s.showRegistrationButton(), Qt::LeftButton);
    ASSERT_TRUE(s.registrationForm()->isVisible());
    QTest::keyClicks(s.registerUsernameField(), QStringLiteral("  Pelari.Baru "));
    QTest::keyClicks(s.registerPasswordField(), QStringLiteral("kurang-11ch"));
    QTest::keyClicks(s.registerConfirmField(), QStringLiteral("kurang-11ch"));
    EXPECT_FALSE(s.registerButton()->isEnabled());
    s.registerConsentBox()->setChecked(true);
    spin(10);
    ASSERT_TRUE(s.registerButton()->isEnabled());
    QTest::mouseClick(s.registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.registerMessageLabel()->isVisible(); }));
    EXPECT_EQ(s.registerMessageLabel()->text(), QStringLiteral("Kata sandi minimal 12 karakter."));
    EXPECT_EQ(s.registerMessageLabel()->palette().color(QPalette::WindowText), TrovaraColors::systemRed(s.registerMessageLabel()));
    EXPECT_EQ(count("POST", QStringLiteral("/api/admin/auth/register")), 0);

    s.registerPasswordField()->clear();
    s.registerConfirmField()->clear();
    QTest::keyClicks(s.registerPasswordField(), QStringLiteral("cukup-panjang-12"));
    QTest::keyClicks(s.registerConfirmField(), QStringLiteral("cukup-panjang-12"));
    QTest::mouseClick(s.registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return s.registerMessageLabel()->text() == QStringLiteral("Akun @pelari.baru berhasil dibuat. Silakan masuk.");
    })) << s.registerMessageLabel()->text().toStdString();
    EXPECT_TRUE(s.console().registerSucceeded());
    EXPECT_EQ(s.registerMessageLabel()->palette().color(QPalette::WindowText), TrovaraColors::systemGreen(s.registerMessageLabel()));
    EXPECT_TRUE(s.registerPasswordField()->text().isEmpty());
    QTest::mouseClick(s.showLoginButton(), Qt::LeftButton);
    EXPECT_EQ(s.loginIdentifierField()->text(), QStringLiteral("pelari.baru"));
    EXPECT_TRUE(s.loginPasswordField()->text().isEmpty());
}

TEST_F(ConsoleViewTest, CreatingAnEventShowsItsTokenOnceEvenWhenTheListFailsToReload)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    ASSERT_TRUE(s.createEventCard()->isVisible());
    QTest::keyClicks(s.createNameField(), QStringLiteral("Bali Fun Run 2026"));
    EXPECT_EQ(s.createSlugField()->text(), QStringLiteral("bali-fun-run-2026"));
    EXPECT_FALSE(s.createButton()->isEnabled());
    s.rightsBox()->setChecked(true);
    spin(10);
    ASSERT_TRUE(s.createButton()->isEnabled());

    s.createPriceField()->clear();
    QTest::keyClicks(s.createPriceField(), QStringLiteral("15,000"));
    QTest::mouseClick(s.createButton(), Qt::LeftButton);
    spin(10);
    EXPECT_EQ(s.createErrorLabel()->text(), QStringLiteral("Harga, jumlah foto diskon, dan persentase diskon harus berupa angka yang valid."));
    EXPECT_EQ(count("POST", QStringLiteral("/api/admin/events")), 0);

    s.createPriceField()->clear();
    QTest::keyClicks(s.createPriceField(), QStringLiteral("20000"));
    // The event is made, but the list after it cannot be read.
    portal.peer().onSequence("GET", QStringLiteral("/api/admin/events"), {FakeReply::garbage()});
    QTest::mouseClick(s.createButton(), Qt::LeftButton);
    auto *token = presented<RunnerAdminTokenSheet>();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->windowTitle(), QStringLiteral("Token publikasi event dibuat"));
    const std::optional<FakeRunnerPortal::Event> created = portal.event(QStringLiteral("bali-fun-run-2026"));
    ASSERT_TRUE(created);
    EXPECT_EQ(token->tokenLabel()->text(), groupedPublishToken(created->publishToken));
    ASSERT_TRUE(waitUntil([&] { return s.createNameField()->text().isEmpty(); }));
    EXPECT_EQ(s.createPriceField()->text(), QStringLiteral("15000"));
    EXPECT_FALSE(s.rightsBox()->isChecked());
    EXPECT_TRUE(s.statusLabel()->text().contains(QStringLiteral("Daftar event belum berhasil dimuat"))) << s.statusLabel()->text().toStdString();
    screenshot(QStringLiteral("admin-token-sheet.png"));

    QTest::mouseClick(token->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.presentedSheet() == nullptr && !s.console().route(); }));
}

TEST_F(ConsoleViewTest, EventCardsShowTheirFiguresAndOnlyTheEventAdminManages)
{
    QJsonObject bare{{QStringLiteral("slug"), QStringLiteral("tanpa-data")}, {QStringLiteral("name"), QStringLiteral("Tanpa Data")}};
    portal.addEvent(bare, {{QStringLiteral("fotografer01"), QStringLiteral("event admin")}});
    QJsonObject full = event(QStringLiteral("bandung-half"), QStringLiteral("Bandung Half"));
    full.insert(QStringLiteral("status"), QStringLiteral("draft"));
    full.insert(QStringLiteral("bundle_threshold"), 5);
    full.insert(QStringLiteral("published_photos"), 12345);
    full.insert(QStringLiteral("event_date"), QStringLiteral("2026-08-17"));
    full.insert(QStringLiteral("face_search_enabled"), 2);
    portal.addEvent(full, {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});

    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    ASSERT_TRUE(waitUntil([&] { return s.eventCards().size() == 3; }));
    RunnerAdminNativeEventCard *plain = card(QStringLiteral("tanpa-data"));
    EXPECT_EQ(plain->statusBadge()->text(), QStringLiteral("unknown"));
    EXPECT_EQ(plain->statusBadge()->color(), TrovaraColors::secondaryText(plain));
    EXPECT_EQ(plain->figuresText(), QStringLiteral("0 foto online | ") + formatRunnerIDR(0) + QStringLiteral("/foto"));
    EXPECT_EQ(plain->faceAndDateText(), QStringLiteral("Cari dengan Wajah: Nonaktif"));
    EXPECT_NE(plain->actionButton(QStringLiteral("QR / Link")), nullptr);
    EXPECT_EQ(plain->actionButton(QStringLiteral("Ubah Event")), nullptr);
    EXPECT_EQ(plain->actionButton(QStringLiteral("Rotasi Token")), nullptr);

    RunnerAdminNativeEventCard *bandung = card(QStringLiteral("bandung-half"));
    EXPECT_EQ(bandung->figuresText(), QLocale().toString(12345) + QStringLiteral(" foto online | ") + formatRunnerIDR(15000)
                                          + QStringLiteral("/foto | Diskon 0% mulai 5 foto"));
    EXPECT_EQ(bandung->faceAndDateText(), QStringLiteral("Cari dengan Wajah: Nonaktif • Tanggal: 2026-08-17"));
    for (const QString &label : {QStringLiteral("Ubah Event"), QStringLiteral("Rotasi Token"), QStringLiteral("Hapus Event"),
                                 QStringLiteral("Hapus + Riwayat Pesanan")})
        EXPECT_NE(bandung->actionButton(label), nullptr) << label.toStdString();
    RunnerAdminNativeEventCard *jakarta = card(QStringLiteral("jakarta-10k-2026"));
    EXPECT_EQ(jakarta->statusBadge()->color(), TrovaraColors::systemGreen(jakarta));
    EXPECT_EQ(jakarta->faceAndDateText(), QStringLiteral("Cari dengan Wajah: Aktif"));
    screenshot(QStringLiteral("admin-events.png"));

    // "Cari BIB" opens the public page of the event.
    BrowserSpy browser;
    QTest::mouseClick(jakarta->actionButton(QStringLiteral("Cari BIB")), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), RunnerPortalAddress::publicEventURL(QStringLiteral("jakarta-10k-2026"), portal.url()));
}

TEST_F(ConsoleViewTest, AnEventCardStaysWholeInANarrowConsole)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    ASSERT_TRUE(waitUntil([&] { return s.eventCards().size() == 1; }));
    RunnerAdminNativeEventCard *jakarta = card(QStringLiteral("jakarta-10k-2026"));
    for (const int width : {1100, 800, 600, 520}) {
        s.resize(width, 760);
        spin(20);
        EXPECT_EQ(jakarta->visibleRegion().boundingRect().width(), jakarta->width()) << "card cut at width " << width;
        for (const QString &label : {QStringLiteral("QR / Link"), QStringLiteral("Ubah Event"), QStringLiteral("Hapus Event"),
                                     QStringLiteral("Hapus + Riwayat Pesanan")}) {
            const TrovaraButton *b = jakarta->actionButton(label);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(jakarta->rect().contains(b->geometry())) << label.toStdString() << " at width " << width;
        }
    }
}

TEST(RunnerAdminEventCardSlug, AtItsNarrowestTheCardKeepsTheSlugWholeNotBrokenAfterTheSlash)
{
    RunnerAdminNativeEvent event;
    event.slug = QStringLiteral("jakarta-10k-2026");
    event.name = QStringLiteral("Jakarta 10K 2026");
    event.status = QStringLiteral("published");
    event.eventRole = QStringLiteral("owner");
    RunnerAdminNativeEventCard card(event, {});
    card.show();
    const int narrowest = card.minimumSizeHint().width();
    card.resize(narrowest, card.heightForWidth(narrowest));
    spin(20);
    QLabel *slug = nullptr;
    for (QLabel *l : card.findChildren<QLabel *>())
        if (l->text().endsWith(QStringLiteral("jakarta-10k-2026")))
            slug = l;
    ASSERT_NE(slug, nullptr);
    QTextLayout lines(slug->text(), slug->font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    lines.setTextOption(wrap);
    lines.beginLayout();
    QTextLine first = lines.createLine();
    first.setLineWidth(slug->contentsRect().width());
    lines.endLayout();
    EXPECT_EQ(first.textLength(), slug->text().size()) << slug->text().left(first.textLength()).toStdString();
}

TEST_F(ConsoleViewTest, ARotationAsksFirstAndShowsTheNewTokenOnce)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    QStringList asked;
    bool answer = false;
    s.setRotationConfirmation([&](const RunnerAdminNativeEvent &e, QWidget *, const std::function<void(bool)> &done) {
        asked << e.slug;
        done(answer);
    });
    const QString before = portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken;
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Rotasi Token")), Qt::LeftButton);
    spin(20);
    EXPECT_EQ(asked, QStringList{QStringLiteral("jakarta-10k-2026")});
    EXPECT_EQ(portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken, before);
    EXPECT_EQ(s.presentedSheet(), nullptr);

    answer = true;
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Rotasi Token")), Qt::LeftButton);
    auto *token = presented<RunnerAdminTokenSheet>();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->windowTitle(), QStringLiteral("Token baru untuk /jakarta-10k-2026"));
    const QString after = portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken;
    EXPECT_NE(after, before);
    EXPECT_EQ(token->tokenLabel()->text(), groupedPublishToken(after));
}

TEST_F(ConsoleViewTest, TheRotationQuestionIsWideEnoughForItsTitle)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    int width = 0;
    QString title;
    QTimer::singleShot(0, &s, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        width = box->width();
        title = box->windowTitle();
        box->reject();
    });
    const QString before = portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken;
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Rotasi Token")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, QStringLiteral("Rotasi token publikasi?"));
    // The title with room for a window manager's icon and buttons beside it.
    EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 200);
    spin(20);
    EXPECT_EQ(portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken, before);
}

// The bib screen can go (another screen shown) while the rotation question is open: the question
// goes with the console, and nothing is rotated.
TEST_F(ConsoleViewTest, AConsoleClosedUnderTheRotationQuestionRotatesNothing)
{
    openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    const QString before = portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken;
    QPointer<RunnerAdminManagementSheet> alive(sheet.get());
    int openWhenClosed = -1;
    leaveScreenSoon<QMessageBox>(sheet, openWhenClosed);
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Rotasi Token")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    spin(20);
    EXPECT_EQ(openWhenClosed, 1);
    EXPECT_EQ(openWindowsOf<QMessageBox>(), 0);
    EXPECT_EQ(portal.event(QStringLiteral("jakarta-10k-2026"))->publishToken, before);
}

TEST_F(ConsoleViewTest, EventSheetsOpenFromTheCardAndADeletionReachesThePortal)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("QR / Link")), Qt::LeftButton);
    auto *qr = presented<RunnerAdminEventQRSheet>();
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !qr->isLoading(); }));
    EXPECT_FALSE(qr->qrImage().isNull());
    screenshot(QStringLiteral("admin-qr-sheet.png"));

    // Another route replaces the sheet on screen.
    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Ubah Event")), Qt::LeftButton);
    auto *settings = presented<RunnerAdminEventSettingsSheet>();
    ASSERT_NE(settings, nullptr);
    settings->nameField()->setText(QStringLiteral("Jakarta 10K Baru"));
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.presentedSheet() == nullptr; }));
    // The card shows the new name once the list has been read again.
    EXPECT_TRUE(waitUntil([&] {
        const auto *edited = card(QStringLiteral("jakarta-10k-2026"));
        return edited && edited->event().name == QStringLiteral("Jakarta 10K Baru");
    }));
    ASSERT_NE(card(QStringLiteral("jakarta-10k-2026")), nullptr);

    QTest::mouseClick(card(QStringLiteral("jakarta-10k-2026"))->actionButton(QStringLiteral("Hapus + Riwayat Pesanan")), Qt::LeftButton);
    auto *deletion = presented<RunnerAdminDeleteEventSheet>();
    ASSERT_NE(deletion, nullptr);
    ASSERT_NE(deletion->phraseField(), nullptr);
    QTest::keyClicks(deletion->slugField(), QStringLiteral("jakarta-10k-2026"));
    QTest::keyClicks(deletion->phraseField(), QStringLiteral("HAPUS SEMUA PESANAN"));
    QTest::mouseClick(deletion->deleteButton(), Qt::LeftButton);
    // The sheet follows the model a turn of the event loop later, so wait on what is on screen.
    ASSERT_TRUE(waitUntil([&] {
        return s.presentedSheet() == nullptr && s.eventCards().isEmpty() && s.eventsEmptyState()->isVisible();
    }));
    EXPECT_FALSE(portal.event(QStringLiteral("jakarta-10k-2026")));
    EXPECT_EQ(s.eventCountLabel()->text(), QStringLiteral("0 event"));
}

TEST_F(ConsoleViewTest, OrdersFollowTheFilterAndTheRolesDecideTheButtons)
{
    RunnerAdminManagementSheet &s = openSignedIn(QStringLiteral("keuangan01"), QStringLiteral("Finance"));
    EXPECT_FALSE(s.createEventCard()->isVisible());
    QTest::mouseClick(s.tabPicker()->segment(RunnerAdminConsole::ordersTab), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.orderCards().size() == 1; }));
    RunnerAdminNativeOrderCard *waiting = s.orderCards().first();
    EXPECT_EQ(waiting->order().orderID, QStringLiteral("ord-1"));
    EXPECT_EQ(waiting->statusBadge()->text(), QStringLiteral("PENDING PAYMENT"));
    EXPECT_EQ(waiting->statusBadge()->color(), TrovaraColors::systemOrange(waiting));
    EXPECT_EQ(waiting->eventLine()->text(), QStringLiteral("Event /jakarta-10k-2026 • Pembeli • Kontak dihapus"));
    EXPECT_EQ(waiting->timesText(), QStringLiteral("Dibuat: —"));
    ASSERT_NE(waiting->markPaidButton(), nullptr);
    EXPECT_EQ(waiting->refundButton(), nullptr);

    QTest::mouseClick(s.orderFilterPicker()->segment(QStringLiteral("paid")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.orderCards().size() == 1 && s.orderCards().first()->order().orderID == QStringLiteral("ord-2"); }));
    RunnerAdminNativeOrderCard *paid = s.orderCards().first();
    EXPECT_EQ(paid->statusBadge()->color(), TrovaraColors::systemGreen(paid));
    EXPECT_EQ(paid->markPaidButton(), nullptr);
    ASSERT_NE(paid->refundButton(), nullptr);
    screenshot(QStringLiteral("admin-orders.png"));

    QTest::mouseClick(paid->refundButton(), Qt::LeftButton);
    auto *action = presented<RunnerAdminOrderActionSheet>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->titleLabel()->text(), QStringLiteral("Catat Refund Selesai"));
    QTest::mouseClick(action->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return s.presentedSheet() == nullptr && s.orderCards().isEmpty() && s.ordersEmptyState()->isVisible();
    }));
    EXPECT_EQ(count("POST", QStringLiteral("/api/admin/orders/ord-2/refunded")), 1);

    // A failed reload from the button puts its description alone in the status line.
    portal.peer().on("GET", QStringLiteral("/api/admin/orders"), FakeReply::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Worker sibuk")}}));
    QTest::mouseClick(s.ordersReloadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.statusLabel()->text() == QStringLiteral("Worker sibuk"); }));
}

TEST_F(ConsoleViewTest, EscapeAndTheCloseButtonAskTheHostToClose)
{
    RunnerAdminManagementSheet &s = open();
    QSignalSpy closing(&s, &RunnerAdminManagementSheet::closeRequested);
    QTest::mouseClick(s.closeButton(), Qt::LeftButton);
    s.loginIdentifierField()->setFocus();
    QTest::keyClick(s.loginIdentifierField(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 2);
    EXPECT_EQ(s.closeButton()->toolTip(), QStringLiteral("Tutup Kelola Event & Pesanan"));
}

TEST_F(ConsoleViewTest, OpenedOverTheWindowTheSignInTakesTheKeyboardAtOnce)
{
    QWidget window;
    window.resize(1100, 720);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *overlay = new RunnerAdminConsoleOverlay(&window, [this] { return std::make_unique<RunnerAdminNativeModel>(transport()); });
    auto *s = overlay->findChild<RunnerAdminManagementSheet *>();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !s->model().statusMessage().startsWith(RunnerAdminNativeModel::initialStatus); }));

    // The first word typed lands in "Username".
    EXPECT_EQ(QApplication::focusWidget(), s->loginIdentifierField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fotografer01"));
    EXPECT_EQ(s->loginIdentifierField()->text(), QStringLiteral("fotografer01"));
    // And in the registration form once it is chosen.
    QTest::mouseClick(s->showRegistrationButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), s->registerUsernameField());
    overlay->close();
}

TEST(RunnerAdminConsoleOverlay, TheCardKeepsItsBoundsWhateverTheRoom)
{
    struct Case
    {
        QSize available;
        QSize card;
    };
    for (const Case &c : {Case{{400, 300}, {520, 420}}, Case{{900, 700}, {852, 652}}, Case{{2000, 1200}, {1240, 850}}})
        EXPECT_EQ(RunnerAdminConsoleOverlay::cardRect(c.available).size(), c.card);
    EXPECT_EQ(RunnerAdminConsoleOverlay::cardRect({900, 700}).topLeft(), QPoint(24, 24));
}

} // namespace
} // namespace trovara::test

#include "runner_admin_console_view_test.moc"
