/*
 * Tests the dashboard page and its cards: the sign-in chip and start button, the night mode
 * switch, the recent activity, the counter grid and the upload recap. Page tests build a session
 * store against a fake Lumora, put the view over it and an upload store, and then wait for the
 * view to follow the stores by itself. Clicks that lead elsewhere are checked through the names
 * posted on the shared notification hub. Card tests skip the stores and hand values straight to
 * the widgets, checking exact texts, colours and widths. The stores must outlive the view, which
 * holds raw pointers to them.
 */
#include "../shell/screenshot.h"
#include "../shell/shell_fixture.h"

#include "core/common/notification_hub.h"
#include "core/upload/upload_store.h"
#include "gui/dashboard/activity_card.h"
#include "gui/dashboard/activity_list.h"
#include "gui/dashboard/dashboard_cards.h"
#include "gui/dashboard/dashboard_controls.h"
#include "gui/dashboard/dashboard_home_view.h"
#include "gui/dashboard/upload_recap_card.h"
#include "gui/design/link_button.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_style.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace trovara::test {
namespace {

// Every notification posted while it lives.
struct PostedNotifications
{
    PostedNotifications()
    {
        // The receiver is the connection's context object: when it is destroyed, the connection
        // ends and the lambda can no longer reach this struct.
        QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, &receiver,
                         [this](const QString &name, const QVariant &, const QVariantMap &info) {
                             names.append(name);
                             infos.append(info);
                         });
    }
    QObject receiver;
    QStringList names;
    QList<QVariantMap> infos;
};

class DashboardHomeViewTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The standard defaults are shared by all tests in the process, and the night mode test
        // leaves its setting switched on.
        UserDefaults::standard().remove(QStringLiteral("TrovaraNightMode"));
        // An empty answer stands for no photos, which the found-by section reports as "Tidak ada
        // foto hari ini" after a sign-in.
        lumora.api().on("GET", QStringLiteral("/gs/v5/creations"), FakeReply::json(200, QJsonObject{}));
        uploads = std::make_unique<UploadStore>();
    }

    // The view goes first, because it points to both stores and its callback writes to the applied
    // list.
    void TearDown() override
    {
        view.reset();
        uploads.reset();
        sessions.reset();
    }

    // Builds the session store and then the view over it. A second call replaces the session store
    // before the view, so a test that calls it again has to reset the view first.
    DashboardHomeView &show(bool signedIn)
    {
        if (signedIn) {
            storeSession(QStringLiteral("Ana"));
            sessions = makeStore();
            // Waiting for the end of loading gives the view a settled session from its first
            // moment. The check is not fatal, since ASSERT cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(waitUntil([&] { return sessions->isLoggedIn() && !sessions->isLoading(); }));
        } else {
            sessions = makeStore();
        }
        // Records each night mode change that the view reports to its window.
        view = std::make_unique<DashboardHomeView>(uploads.get(), sessions.get(), [this](bool on) { applied.append(on); });
        view->resize(900, 720);
        view->show();
        return *view;
    }

    static UploadItem item(const QString &name, UploadStatus status)
    {
        UploadItem i = UploadItem::make(name, QStringLiteral("/foto/") + name, 10, status);
        // A fixed time keeps the row's time, and with it the screenshot, the same from run to run.
        i.updatedAt = QDateTime(QDate(2026, 12, 12), QTime(14, 5));
        return i;
    }

    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<UploadStore> uploads;
    std::unique_ptr<DashboardHomeView> view;
    QList<bool> applied;
};

} // namespace

TEST_F(DashboardHomeViewTest, SignedOutTheChipWarnsAndTheButtonAsksForTheSignIn)
{
    DashboardHomeView &v = show(false);
    EXPECT_EQ(v.signInChipText(), QStringLiteral("Belum Login Lumora"));
    EXPECT_EQ(v.signInChipColor(), TrovaraColors::systemOrange(&v));
    EXPECT_EQ(v.startButton()->title(), QStringLiteral("Login Lumora untuk Upload"));
    EXPECT_EQ(v.startButton()->subtitle(), QStringLiteral("Login diperlukan sebelum memilih folder dan mengunggah media"));
    // Listening starts only now, so what was posted while the page was built does not count.
    PostedNotifications posted;
    QTest::mouseClick(v.startButton(), Qt::LeftButton);
    EXPECT_EQ(posted.names, QStringList{QStringLiteral("Trovara.openLogin")});
    // The identifier key has to be there even with no account to name; its value is then empty.
    EXPECT_EQ(posted.infos.value(0), (QVariantMap{{QStringLiteral("identifier"), QString()}}));
    // Every counter starts at zero, the recap at today, the found-by section unchecked.
    for (TrovaraStatCard *card : v.statCards())
        EXPECT_EQ(card->valueText(), QStringLiteral("0")) << card->title().toStdString();
    EXPECT_EQ(v.recapCard()->periodPicker()->currentText(), QStringLiteral("Hari Ini"));
    EXPECT_EQ(v.activityCard()->messageText(), QStringLiteral("Belum diperiksa"));
    saveScreenshot(&v, QStringLiteral("dashboard-signed-out"));
}

TEST_F(DashboardHomeViewTest, SigningInTurnsTheChipGreenAndTheButtonToUpload)
{
    DashboardHomeView &v = show(false);
    // The session changes under a view that is already on screen, so the chip and the button must
    // follow the store without a new page.
    run(sessions->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    ASSERT_TRUE(waitUntil([&] { return v.signInChipText() == QStringLiteral("Lumora Ready"); }));
    EXPECT_EQ(v.signInChipColor(), TrovaraColors::systemGreen(&v));
    EXPECT_EQ(v.startButton()->title(), QStringLiteral("Mulai Upload"));
    // The found-by loop starts with the sign-in.
    ASSERT_TRUE(waitUntil([&] { return v.activityCard()->messageText() == QStringLiteral("Tidak ada foto hari ini"); }));
    PostedNotifications posted;
    // This time the button is pressed from the keyboard, which covers its focus and key handling
    // as well as the mouse click of the test above.
    v.startButton()->setFocus();
    QTest::keyClick(v.startButton(), Qt::Key_Space);
    EXPECT_EQ(posted.names, QStringList{QStringLiteral("Trovara.openUpload")});
    EXPECT_TRUE(posted.infos.value(0).isEmpty());
}

// A session Lumora refuses and cannot renew is not "Ready": the chip says so, and the button asks
// for the sign-in again instead of leading to uploads that would each fail.
TEST_F(DashboardHomeViewTest, ARefusedSessionTurnsTheChipRedAndTheButtonToTheSignIn)
{
    storeSession(QStringLiteral("Ana"));
    // Lumora has moved on to tokens the program does not hold.
    lumora.endTokenEarly(QStringLiteral("token-baru"));
    // The refresh token has to change too. With only the access token ended, the stored refresh
    // token could still renew the session.
    lumora.refreshToken = QStringLiteral("refresh-baru");
    // Built by hand, because show(true) waits for a store that is signed in.
    sessions = makeStore();
    view = std::make_unique<DashboardHomeView>(uploads.get(), sessions.get());
    view->resize(900, 720);
    view->show();
    DashboardHomeView &v = *view;
    ASSERT_TRUE(waitUntil([&] { return v.signInChipText() == QStringLiteral("Sesi Lumora Tidak Valid"); }));
    EXPECT_EQ(v.signInChipColor(), TrovaraColors::systemRed(&v));
    EXPECT_EQ(v.startButton()->title(), QStringLiteral("Login Kembali untuk Upload"));
    EXPECT_EQ(v.startButton()->subtitle(), QStringLiteral("Sesi Lumora ditolak; Canopy dan harga terakhir tetap tersimpan"));
    PostedNotifications posted;
    QTest::mouseClick(v.startButton(), Qt::LeftButton);
    EXPECT_EQ(posted.names, QStringList{QStringLiteral("Trovara.openLogin")});
    saveScreenshot(&v, QStringLiteral("dashboard-session-refused"));

    // Signing in with the tokens that Lumora now accepts has to bring the same view back from red.
    run(sessions->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    ASSERT_TRUE(waitUntil([&] { return v.signInChipText() == QStringLiteral("Lumora Ready"); }));
    EXPECT_EQ(v.signInChipColor(), TrovaraColors::systemGreen(&v));
    EXPECT_EQ(v.startButton()->title(), QStringLiteral("Mulai Upload"));
}

TEST_F(DashboardHomeViewTest, TheNightModeSwitchStoresTheSettingAndTellsTheWindow)
{
    DashboardHomeView &v = show(false);
    EXPECT_EQ(v.nightModeSymbol(), QStringLiteral("sun.max.fill"));
    QTest::mouseClick(v.nightModeSwitch(), Qt::LeftButton);
    EXPECT_TRUE(UserDefaults::standard().boolValue(QStringLiteral("TrovaraNightMode")));
    EXPECT_EQ(applied, QList<bool>{true});
    // The stored value and the callback are there right after the click, while the symbol is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return v.nightModeSymbol() == QStringLiteral("moon.fill"); }));
    // A new page reads the stored setting.
    view.reset();
    // The old view was reset above, since show() replaces the session store that it pointed to.
    EXPECT_TRUE(show(false).nightModeSwitch()->isChecked());
}

TEST_F(DashboardHomeViewTest, QueuedFilesShowAsRecentActivityWithTheirState)
{
    QTemporaryDir dir;
    QList<QUrl> files;
    for (const QString &name : {QStringLiteral("IMG_0001.JPG"), QStringLiteral("CLIP.MOV")}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The name in front gives each file its own bytes; the padding alone would make the two
        // identical.
        file.write(name.toUtf8() + QByteArray(64, 'x'));
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    // Items join the list at the page's refresh passes; a page shown after they were queued has them.
    uploads->addFiles(files);
    // The files may turn into items only after addFiles() has returned, so the test waits for
    // both.
    ASSERT_TRUE(waitUntil([&] { return uploads->items().size() == 2; }));
    spin(5);
    DashboardHomeView &v = show(false);
    ASSERT_EQ(v.activityCard()->listModel()->rowCount(), 2);
    QStringList rows;
    for (int row = 0; row < 2; ++row)
        rows.append(v.activityCard()->listModel()->index(row).data().toString());
    // Sorted because the order of the two rows is not what this test is about.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Menunggu CLIP.MOV"), QStringLiteral("Menunggu IMG_0001.JPG")}));
    EXPECT_TRUE(v.activityCard()->emptyText().isEmpty());
}

// A column needs 190 and a gap 14, so two columns start at 2 * 190 + 14 = 394 and three at 3 * 190
// + 2 * 14 = 598; one pixel less gives a column fewer. Four start at 802. A width of 1400 would
// have room for six, but the grid stays at four, the number of its cells.
TEST(DashboardStatsGrid, AddsColumnsAsTheWidthAllows)
{
    StatsGrid grid;
    grid.show();
    for (int i = 0; i < 4; ++i)
        grid.addCell(new TrovaraStatCard(QStringLiteral("Gagal"), 12345, QStringLiteral("xmark"), Qt::red, QStringLiteral("Hari ini")));
    const struct
    {
        int width;
        int columns;
    } cases[] = {{190, 1}, {393, 1}, {394, 2}, {597, 2}, {598, 3}, {802, 4}, {1400, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(grid.columnsFor(c.width), c.columns) << c.width;
    grid.resize(1400, grid.heightForWidth(1400));
    // Cells never grow past 290 and the row sits in the middle.
    const QRect first = grid.findChildren<TrovaraStatCard *>().first()->geometry();
    EXPECT_EQ(first.width(), 290);
    // Four cells and three gaps take 4 * 290 + 3 * 14 = 1202 of the 1400, which leaves 99 on each
    // side.
    EXPECT_EQ(first.left(), (1400 - (4 * 290 + 3 * 14)) / 2);
    // Counters show plain digits with no thousands separator.
    EXPECT_EQ(grid.findChildren<TrovaraStatCard *>().first()->valueText(), QStringLiteral("12345"));
}

TEST(DashboardActivityCard, RowsTellTheStateByColourPrefixAndBadge)
{
    // Expected and actual colours are both asked for with this widget, so the comparison does not
    // depend on which theme is active.
    QWidget host;
    const struct
    {
        UploadStatus status;
        QColor color;
        const char *prefix;
        const char *badge;
    } cases[] = {
        {UploadStatus::pending, TrovaraColors::systemOrange(&host), "Menunggu ", "Menunggu"},
        {UploadStatus::preparing, DashboardColors::teal(&host), "Menyiapkan ", "Menyiapkan"},
        {UploadStatus::uploading, TrovaraColors::systemBlue(&host), "Mengupload ", "Mengupload"},
        {UploadStatus::completed, TrovaraColors::systemGreen(&host), "Berhasil upload ", "Berhasil"},
        {UploadStatus::failed, TrovaraColors::systemRed(&host), "Gagal upload ", "Gagal"},
        {UploadStatus::duplicate, DashboardColors::purple(&host), "Media duplikat ", "Duplikat"},
    };
    for (const auto &c : cases) {
        const ActivityStatusLook look = ActivityStatusLook::of(c.status, &host);
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(look.badge, QString::fromLatin1(c.badge));
    }
}

TEST_F(DashboardHomeViewTest, TheActivityListScrollsPastTwoHundredFortyAndTheFooterShowsPlainDigits)
{
    ActivityCard card;
    card.resize(600, 800);
    // The card has to be on screen, since isVisible() is false for any child of a hidden parent.
    card.show();
    EXPECT_EQ(card.emptyText(),
              QStringLiteral("Riwayat terbaru akan muncul setelah upload dimulai dan otomatis hilang setelah 24 jam."));
    EXPECT_FALSE(card.list()->isVisible());

    QList<UploadItem> items;
    for (int i = 0; i < 20; ++i)
        items.append(item(QStringLiteral("IMG_%1.JPG").arg(i), UploadStatus::completed));
    // The run of 200 equal letters offers no place to break at a word, the hardest case for the
    // row's height.
    items[3].fileName = QStringLiteral("A_VERY_LONG_FILE_NAME_") + QString(200, QLatin1Char('X')) + QStringLiteral(".JPG");
    card.showItems(items);
    EXPECT_TRUE(card.list()->isVisible());
    EXPECT_EQ(card.listModel()->rowCount(), 20);
    // Twenty rows need more than this, so the list stops at 240 and scrolls for the rest.
    EXPECT_EQ(card.list()->height(), 240);
    // The long name takes two lines, not more.
    const int oneLine = ActivityRowDelegate::rowHeight(items[0], 560, &card);
    const int longOne = ActivityRowDelegate::rowHeight(items[3], 560, &card);
    EXPECT_GT(longOne, oneLine);
    EXPECT_LE(longOne - oneLine, QFontMetrics(TrovaraStyle::footnote()).lineSpacing());

    LumoraFoundByTotals totals;
    totals.accuracy5Plus = 12345;
    totals.photoCount = 10000;
    // The second argument is the loading state: true shows the indicator, and the call below with
    // false hides it again while the totals stay the same.
    card.showFoundBy(totals, true, QStringLiteral("Foto hari ini • diperbarui sekarang"));
    EXPECT_EQ(card.totalText(), QStringLiteral("Total foto hari ini: 10000"));
    EXPECT_EQ(card.metrics().at(0)->valueText(), QStringLiteral("12345"));
    EXPECT_TRUE(card.loadingIndicator()->isVisible());
    card.showFoundBy(totals, false, QString());
    EXPECT_FALSE(card.loadingIndicator()->isVisible());

    // Created after the card was filled, so the list holds nothing but what the click posts.
    PostedNotifications posted;
    QTest::mouseClick(card.seeAllButton(), Qt::LeftButton);
    EXPECT_EQ(posted.names, QStringList{QStringLiteral("Trovara.openQueue")});
    saveScreenshot(&card, QStringLiteral("dashboard-activity"));
}

TEST(DashboardRecapCard, ExplainsThePeriodAndTablesItsRuns)
{
    UploadRecapCard card;
    const struct
    {
        UploadHistoryRange range;
        const char *explanation;
        const char *empty;
    } cases[] = {
        {UploadHistoryRange::all, "Menampilkan seluruh riwayat upload yang tersimpan di Trovara.",
         "Belum ada rekap upload untuk periode semua."},
        {UploadHistoryRange::today, "Menampilkan rekap upload untuk hari ini.", "Belum ada rekap upload untuk periode hari ini."},
        {UploadHistoryRange::sevenDays, "Menampilkan rekap sesuai periode yang dipilih.",
         "Belum ada rekap upload untuk periode 7 hari."},
        {UploadHistoryRange::oneMonth, "Menampilkan rekap sesuai periode yang dipilih.",
         "Belum ada rekap upload untuk periode 1 bulan."},
    };
    // With no runs the card shows a text that names the period. One card goes through all the
    // cases, so each call must also replace the texts of the one before.
    for (const auto &c : cases) {
        card.showRuns(c.range, {});
        EXPECT_EQ(card.explanation(), QString::fromUtf8(c.explanation));
        EXPECT_EQ(card.emptyText(), QString::fromUtf8(c.empty));
    }
    // The duration is 62 * 60 + 5 = 3725 seconds and must read "62:05": minutes run past 59 and do
    // not turn into hours. The price, unlike the dashboard's counters, is grouped with a dot, as
    // in "Rp 15.000".
    const UploadHistoryEntry run = UploadHistoryEntry::make(QUuid::createUuid(), QDateTime(QDate(2026, 12, 12), QTime(14, 5)),
                                                            QDateTime(QDate(2026, 12, 12), QTime(15, 7)),
                                                            QStringLiteral("Jakarta Marathon"), 250, 62 * 60 + 5, 15000);
    card.showRuns(UploadHistoryRange::today, {run});
    EXPECT_TRUE(card.emptyText().isEmpty());
    EXPECT_EQ(UploadRecapTable::cells(run),
              (QStringList{QStringLiteral("12 Des 2026 14:05"), QStringLiteral("Jakarta Marathon"), QStringLiteral("250"),
                           QStringLiteral("62:05"), QStringLiteral("00:15"), QStringLiteral("Rp 15.000")}));
    // 720 is the table's least width, below which it does not shrink with the card.
    EXPECT_GE(card.table()->width(), 720);

    QList<UploadHistoryRange> chosen;
    QObject::connect(&card, &UploadRecapCard::rangeChosen, [&](UploadHistoryRange range) { chosen.append(range); });
    card.periodPicker()->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which a combo box sends only when the user
    // picks an entry, so the test sends it itself. Index 0 is the period "all".
    Q_EMIT card.periodPicker()->activated(0);
    EXPECT_EQ(chosen, QList<UploadHistoryRange>{UploadHistoryRange::all});
}

TEST(DashboardRecapCard, TheTableFitsItsCardOrGoesOnSidewaysWithEveryColumnWhole)
{
    UploadRecapCard card;
    // Needed for the scroll bar checks: in a card that is not shown, isVisible() would be false
    // whatever the width.
    card.show();
    const UploadHistoryEntry run = UploadHistoryEntry::make(
        QUuid::createUuid(), QDateTime(QDate(2026, 12, 12), QTime(14, 5)), QDateTime(QDate(2026, 12, 12), QTime(15, 7)),
        QStringLiteral("Jakarta Marathon 2026 Full Course"), 250, 3725, 15000);
    card.showRuns(UploadHistoryRange::all, {run});
    // The right edge of the last column in the viewport's coordinates. A value below the
    // viewport's width means that the price column can be seen whole without scrolling. It is a
    // lambda because the position has to be read anew after each resize.
    const auto lastColumnEnd = [&] {
        const QRect price = card.table()->columnBoxes().last();
        return card.table()->mapTo(card.tableScroller()->viewport(), price.topRight()).x();
    };
    // The card's width in a window of 1100 by 720: every column is whole, nothing scrolls.
    card.resize(760, 300);
    spin(5);
    EXPECT_LT(lastColumnEnd(), card.tableScroller()->viewport()->width());
    EXPECT_FALSE(card.tableScroller()->horizontalScrollBar()->isVisible());
    // At 900 by 650 the table cannot fit: a scroll bar shows that it goes on, under the rows,
    // and the Canopy column, scrolling anyway, keeps its whole width.
    card.resize(560, 300);
    spin(5);
    EXPECT_GE(card.table()->width(), 720);
    EXPECT_EQ(card.table()->columnBoxes().at(1).width(), 165);
    EXPECT_TRUE(card.tableScroller()->horizontalScrollBar()->isVisible());
    // The viewport must stay at least as tall as the table, or the scroll bar would take its room
    // from the rows.
    EXPECT_GE(card.tableScroller()->viewport()->height(), card.table()->height());
    // Wide enough again, the Canopy column takes back its width.
    card.resize(900, 300);
    spin(5);
    // Also shows that passing through the narrow size leaves no lasting change in the column
    // widths.
    EXPECT_EQ(card.table()->columnBoxes().at(1).width(), 165);
}

} // namespace trovara::test
