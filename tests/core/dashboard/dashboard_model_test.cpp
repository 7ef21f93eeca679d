/*
 * Runs the dashboard's home model against a fake Lumora server, an in-memory keychain and a clock
 * that the tests move by hand. The fixture points the endpoint variables at the fake, then builds
 * the upload store, the session store and the model on top of them, in that order. The tests then
 * refresh the found-by totals directly or through the on-screen loop, and compare the requests the
 * fake recorded with the totals, message and loading flag the model shows. The last test leaves
 * the network aside and checks that the model's snapshot keeps up with the upload queue.
 */
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "in_memory_keychain.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/common/user_defaults.h"
#include "core/dashboard/dashboard_home_model.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/session/keychain_service.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {
namespace {

const QString kCreations = QStringLiteral("/gs/v5/creations");

// The dashboard's model on a clock the test moves, against the fake Lumora, with a session the
// fake accepts (or none).
class DashboardModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Timed waits end only when a test advances the clock, so the minute between two refreshes
        // passes on demand and not in real time.
        clock.holdSleeps = true;
        ASSERT_TRUE(lumora.start());
        // Both variables have to be set before the stores and the model are built, because
        // makeSessions reads the web origin from them. The API address is read again on each
        // refresh, which is what lets use() redirect a model that already exists.
        qputenv(Endpoints::kLumoraApiUrlVar, lumora.api().url().toString().toUtf8());
        qputenv(Endpoints::kLumoraWebUrlVar, lumora.web().url().toString().toUtf8());
        // Settings outlive a single test, so whatever an earlier one saved is removed here. A
        // night mode left on would break the check that a new model starts with it off.
        UserDefaults::standard().remove(DashboardHomeModel::nightModeKey);
        UserDefaults::standard().remove(QStringLiteral("Trovara.savedLumoraAccounts.v2"));
        uploads = std::make_unique<UploadStore>();
    }

    void TearDown() override
    {
        // The model was given plain pointers to both stores, so it has to go before them.
        model.reset();
        sessions.reset();
        uploads.reset();
    }

    // Puts a finished session into the keychain first and only then builds the session store, so
    // the store restores the sign-in by itself as it would at program start. The tokens are the
    // fake's own, which is why its replies treat the requests as signed in. It returns once
    // loading is over, so a model built afterwards starts with a settled session.
    void signIn()
    {
        LumoraSession session;
        session.account.id = QUuid::createUuid();
        session.account.remoteID = QStringLiteral("acc-1001");
        session.account.name = QStringLiteral("Ana");
        session.account.email = lumora.identifier;
        session.accessToken = lumora.accessToken;
        session.refreshToken = lumora.refreshToken;
        // Thirty days is far beyond the few minutes the signed-in tests advance the clock, so the
        // token does not run out in the middle of one.
        session.expiresAt = clock.now().addDays(30);
        keyring->items[{QStringLiteral("com.qj.Trovara"), QStringLiteral("session")}] = {session.encode(), {}};
        makeSessions();
        ASSERT_TRUE(waitUntil([&] { return sessions->isLoggedIn() && !sessions->isLoading(); }));
    }

    void makeSessions()
    {
        // The API address is handed over here once, so the auth service stays with the fixture's
        // own fake even after use() has pointed the analytics requests at another one.
        sessions = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url(), Endpoints::lumoraWebOrigin()),
                                                  KeychainService(QStringLiteral("com.qj.Trovara"), keyring));
    }

    // A second call replaces the model but keeps the stores, which is how a test imitates a
    // restart with saved settings. A reference from an earlier call is dangling from then on.
    DashboardHomeModel &makeModel()
    {
        // Without a signIn before it, this builds a session store on an empty keychain, so the
        // model starts signed out.
        if (!sessions)
            makeSessions();
        model = std::make_unique<DashboardHomeModel>(uploads.get(), sessions.get());
        return *model;
    }

    // Local midnight of the clock's current day, the limit between photos that count as today's
    // and older ones. It moves when a test carries the clock into another day.
    QDateTime dayStart() const { return clock.now().toLocalTime().date().startOfDay(); }

    // The low count is fixed at 2 and the confirmed count at 1, so n counted photos with the
    // default found count must add up to n, 2n and n. The paging test relies on this to check all
    // three sums from one number.
    static QJsonObject photo(const QString &id, const std::optional<QDateTime> &date, int found = 1)
    {
        QJsonObject o{{QStringLiteral("content_id"), id},
                      {QStringLiteral("content_type"), QStringLiteral("photo")},
                      {QStringLiteral("found_count"), found},
                      {QStringLiteral("found_count_low"), 2},
                      {QStringLiteral("confirmed_count"), 1}};
        // Without a date the key is left out altogether, which makes an undated item. Otherwise
        // the time goes out in UTC, because the reader accepts only dates that name their zone.
        if (date)
            o.insert(QStringLiteral("created_at"), date->toUTC().toString(Qt::ISODate));
        return o;
    }

    // Lists photos on `peer`, oldest given first, so the listing shows the last one first.
    static void list(FakeLumora &peer, int count, const QString &prefix, const std::optional<QDateTime> &date)
    {
        for (int i = 0; i < count; ++i)
            peer.uploads().addListedPhoto(photo(prefix + QString::number(i), date));
    }

    // Gives the page numbers themselves and not just how many there were, so a skipped or repeated
    // page shows up as well.
    static QList<int> requestedPages(FakeLumora &peer)
    {
        QList<int> pages;
        for (const RecordedRequest &r : peer.api().requests("GET", kCreations))
            pages.append(r.query.queryItemValue(QStringLiteral("page")).toInt());
        return pages;
    }

    // Points the program at `peer` instead of the fixture's fake (both take the same token).
    static void use(FakeLumora &peer) { qputenv(Endpoints::kLumoraApiUrlVar, peer.api().url().toString().toUtf8()); }

    static QList<int> pagesUpTo(int last)
    {
        QList<int> pages;
        for (int i = 1; i <= last; ++i)
            pages.append(i);
        return pages;
    }

    // One page of `count` photos dated today, their identifiers starting with `prefix`.
    QByteArray todayPage(int count, const QString &prefix) const
    {
        QJsonArray items;
        // Dated 01:00 local time, which is after the day's start and before the clock's noon, so
        // each of these photos counts.
        for (int i = 0; i < count; ++i)
            items.append(photo(prefix + QString::number(i), dayStart().addSecs(3600)));
        return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson();
    }

    // Noon leaves room on both sides: advancing by some minutes stays within the same day, and the
    // photos dated early that day are already in the past.
    ManualClock clock{QDateTime(QDate(2026, 12, 12), QTime(12, 0))};
    FakeLumora lumora;
    // Shared with the keychain service, so an item a test puts in here is what the session store
    // reads.
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<UploadStore> uploads;
    std::unique_ptr<DashboardHomeModel> model;
};

} // namespace

TEST_F(DashboardModelTest, StartsUncheckedOnTodayAndKeepsNightModeInTheSetting)
{
    DashboardHomeModel &m = makeModel();
    EXPECT_EQ(m.uploadHistoryRange(), UploadHistoryRange::today);
    EXPECT_EQ(m.historyRefreshDate(), clock.now());
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Belum diperiksa"));
    EXPECT_FALSE(m.lumoraAnalyticsLoading());
    EXPECT_EQ(m.lumoraFoundBy(), LumoraFoundByTotals{});
    EXPECT_FALSE(m.nightMode());
    m.setNightMode(true);
    // Reads the setting by its literal name and not through the constant, so a change of the
    // stored name, which would lose users' choice, fails here.
    EXPECT_TRUE(UserDefaults::standard().boolValue(QStringLiteral("TrovaraNightMode")));
    // This model is newly built and can know the choice only from the saved setting.
    EXPECT_TRUE(makeModel().nightMode());
}

// Another page is asked for while the last one held twenty items and was not wholly older than
// today, up to a hundred pages. Each case gives a listing, the pages that must be requested for it
// and the photos that must be counted.
TEST_F(DashboardModelTest, PagesWhileAPageIsFullAndStillReachesIntoToday)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeLumora &)> listing;
        QList<int> pages;
        qint64 photos;
    };
    const QDateTime today = dayStart().addSecs(60);
    const QDateTime yesterday = dayStart().addSecs(-60);
    // 25 photos make pages of 20 and 5; the first is full, so page 2 is fetched, and its 5 end the
    // paging. 2010 photos would fill 100 pages and leave 10 over, so there the cap decides: 100
    // pages of 20 give 2000 counted photos, or none when they carry no date.
    const Case cases[] = {
        {"a full page leads to the next", [&](FakeLumora &p) { list(p, 25, QStringLiteral("t"), today); }, {1, 2}, 25},
        {"a page of nineteen is the last", [&](FakeLumora &p) { list(p, 19, QStringLiteral("t"), today); }, {1}, 19},
        {"a full page of yesterday ends the paging and counts nothing",
         [&](FakeLumora &p) {
             // The last ones added are listed first, so page 1 holds the 20 of today and page 2
             // holds 20 of yesterday. Another 25 of yesterday remain, but page 3 is not requested.
             list(p, 45, QStringLiteral("y"), yesterday);
             list(p, 20, QStringLiteral("t"), today);
         },
         {1, 2}, 20},
        {"the same photo on two pages counts twice",
         [&](FakeLumora &p) {
             // The 19 others are listed first, so page 1 ends with one copy and page 2 holds the
             // other. Repeats are dropped only within a page, which makes the count 21.
             list(p, 1, QStringLiteral("same"), today);
             list(p, 1, QStringLiteral("same"), today);
             list(p, 19, QStringLiteral("t"), today);
         },
         {1, 2}, 21},
        {"undated pages end only at the hundredth", [&](FakeLumora &p) { list(p, 2010, QStringLiteral("u"), std::nullopt); },
         pagesUpTo(100), 0},
        {"the hundredth page is the last even when full of today", [&](FakeLumora &p) { list(p, 2010, QStringLiteral("t"), today); },
         pagesUpTo(100), 2000},
    };
    signIn();
    DashboardHomeModel &m = makeModel();
    // One model goes through all the cases, so a refresh that added to the previous totals instead
    // of replacing them would fail from the second case on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake per case starts with an empty listing and no recorded requests.
        FakeLumora peer;
        ASSERT_TRUE(peer.start());
        use(peer);
        c.listing(peer);
        run(m.refreshLumoraFoundBy());
        EXPECT_EQ(requestedPages(peer), c.pages);
        EXPECT_EQ(m.lumoraFoundBy().photoCount, c.photos);
        EXPECT_EQ(m.lumoraFoundBy().accuracy5Plus, c.photos);
        EXPECT_EQ(m.lumoraFoundBy().accuracy5Minus, 2 * c.photos);
        EXPECT_EQ(m.lumoraFoundBy().confirmed, c.photos);
        // The raw count and the older-than-today flag describe a single page and steer the paging,
        // so the combined totals keep their defaults even when the last page was entirely old.
        EXPECT_EQ(m.lumoraFoundBy().rawItemCount, 0);
        EXPECT_FALSE(m.lumoraFoundBy().isEntirePageOlderThanStartOfDay);
        EXPECT_EQ(m.lumoraFoundBy().lastUpdated, clock.now());
        EXPECT_EQ(m.lumoraAnalyticsMessage(), c.photos > 0 ? QStringLiteral("Foto hari ini • diperbarui sekarang")
                                                           : QStringLiteral("Tidak ada foto hari ini"));
    }
}

TEST_F(DashboardModelTest, AsksWithTheSessionTokenAndShowsLoadingUntilALaterTurn)
{
    signIn();
    DashboardHomeModel &m = makeModel();
    // Holding the reply back keeps the refresh in flight, so the state between request and answer
    // can be looked at.
    lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(3, QStringLiteral("p"))).heldUntilReleased());
    auto refreshing = m.refreshLumoraFoundBy();
    // Checked without an event loop turn in between: the refresh sets the flag before it first
    // suspends.
    EXPECT_TRUE(m.lumoraAnalyticsLoading());
    ASSERT_TRUE(waitUntil([&] { return lumora.api().heldCount() == 1; }));
    // The message stays as it was until there is an outcome to report.
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Belum diperiksa"));
    const RecordedRequest request = lumora.api().requests("GET", kCreations).constLast();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + lumora.accessToken.toUtf8());
    EXPECT_EQ(request.header("Accept"), "application/json, text/plain, */*");
    // Compared as raw text, so the order of the parameters is pinned as well as their values.
    EXPECT_EQ(request.rawQuery, QStringLiteral("page=1&limit=20&filter=all&sort_by=created_at&sort_dir=desc"));
    lumora.api().releaseHeld();
    run(std::move(refreshing));
    EXPECT_EQ(m.lumoraFoundBy().photoCount, 3);
    // The flag drops in a turn after the refresh has finished, so it has to be waited for and
    // cannot be checked directly.
    EXPECT_TRUE(waitUntil([&] { return !m.lumoraAnalyticsLoading(); }));
}

TEST_F(DashboardModelTest, WithoutASessionAsksNothingAndResetsTheTotals)
{
    signIn();
    DashboardHomeModel &m = makeModel();
    lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(2, QStringLiteral("p"))));
    run(m.refreshLumoraFoundBy());
    ASSERT_EQ(m.lumoraFoundBy().photoCount, 2);
    // The first refresh clears its flag late. Without this wait, the flag seen after the second
    // refresh could still be the first one's.
    ASSERT_TRUE(waitUntil([&] { return !m.lumoraAnalyticsLoading(); }));
    lumora.api().clearRequests();
    sessions->logout();
    QSignalSpy changes(&m, &DashboardHomeModel::changed);
    run(m.refreshLumoraFoundBy());
    EXPECT_EQ(lumora.api().count("GET", kCreations), 0);
    EXPECT_EQ(m.lumoraFoundBy(), LumoraFoundByTotals{});
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Login Lumora diperlukan"));
    EXPECT_FALSE(m.lumoraAnalyticsLoading());
    // Lets queued turns run, so a flag raised late by the signed-out refresh would be noticed.
    spin(20);
    EXPECT_FALSE(m.lumoraAnalyticsLoading());
}

TEST_F(DashboardModelTest, AFailedRefreshKeepsTheTotalsShownBefore)
{
    struct Case
    {
        const char *what;
        QList<FakeReply> replies;
        std::vector<std::string> log;
    };
    // The second case matters most: two good pages have already added up to 40 photos when the
    // third fails, and that partial sum must not reach the screen. The 4 bytes in its log line are
    // the length of the body "busy".
    const Case cases[] = {
        {"status 401 on the first page", {FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("x")}})},
         {"[Dashboard] Lumora analytics HTTP 401, page=1, bytes=", "[Dashboard] Lumora analytics failed: HTTP 401\n"}},
        {"status 500 on the third page after two good ones",
         {FakeReply::raw(200, todayPage(20, QStringLiteral("a"))), FakeReply::raw(200, todayPage(20, QStringLiteral("b"))),
          FakeReply::raw(500, "busy")},
         {"[Dashboard] Lumora analytics HTTP 200, page=2, bytes=",
          "[Dashboard] Lumora analytics HTTP 500, page=3, bytes=4\n[Dashboard] Lumora analytics failed: HTTP 500\n"}},
        {"a dropped connection", {FakeReply::drop()}, {"[Dashboard] Lumora analytics failed: "}},
    };
    signIn();
    DashboardHomeModel &m = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a good refresh with 4 photos, which also replaces the failure
        // message the previous case left behind.
        lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(4, QStringLiteral("ok"))));
        run(m.refreshLumoraFoundBy());
        const LumoraFoundByTotals before = m.lumoraFoundBy();
        ASSERT_EQ(before.photoCount, 4);
        // Moves the time on, so a result stored by the failing refresh would carry a later update
        // time than the totals kept from before.
        clock.advance(std::chrono::minutes(1));
        lumora.api().onSequence("GET", kCreations, c.replies);
        testing::internal::CaptureStdout();
        run(m.refreshLumoraFoundBy());
        const std::string out = testing::internal::GetCapturedStdout();
        // The lines are searched for as fragments, because the byte count of the 401 body and the
        // reason given for a dropped connection are not fixed here.
        for (const std::string &line : c.log)
            EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(m.lumoraFoundBy(), before);
        EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Gagal membaca data Lumora"));
        EXPECT_TRUE(waitUntil([&] { return !m.lumoraAnalyticsLoading(); }));
    }
}

// A reply with status 200 that cannot be read as JSON is not a failure: it yields no items, so it
// counts as a short page and ends the paging. The 20 photos of page 1 are kept and the message
// reports success, unlike after an HTTP error.
TEST_F(DashboardModelTest, AReplyThatIsNotJsonEndsThePagingWithTheEarlierSums)
{
    signIn();
    DashboardHomeModel &m = makeModel();
    lumora.api().onSequence("GET", kCreations,
                            {FakeReply::raw(200, todayPage(20, QStringLiteral("a"))), FakeReply::raw(200, "<html>oops</html>", "text/html")});
    run(m.refreshLumoraFoundBy());
    EXPECT_EQ(lumora.api().count("GET", kCreations), 2);
    EXPECT_EQ(m.lumoraFoundBy().photoCount, 20);
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Foto hari ini • diperbarui sekarang"));
}

TEST_F(DashboardModelTest, ACancelledRefreshChangesNothing)
{
    signIn();
    DashboardHomeModel &m = makeModel();
    lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(20, QStringLiteral("a"))).heldUntilReleased());
    CancellationToken cancel;
    // Output is captured to show that a cancelled refresh is not logged as a failed one.
    testing::internal::CaptureStdout();
    auto refreshing = m.refreshLumoraFoundBy(cancel);
    ASSERT_TRUE(waitUntil([&] { return lumora.api().heldCount() == 1; }));
    cancel.cancel();
    run(std::move(refreshing));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[Dashboard]"), std::string::npos) << out;
    EXPECT_EQ(m.lumoraFoundBy(), LumoraFoundByTotals{});
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Belum diperiksa"));
    EXPECT_TRUE(waitUntil([&] { return !m.lumoraAnalyticsLoading(); }));
    // Released only now, so the refresh above can have ended only through the token and not
    // through an answer.
    lumora.api().releaseHeld();
}

TEST_F(DashboardModelTest, OnScreenItRefreshesEveryMinuteUntilItLeaves)
{
    signIn();
    lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(1, QStringLiteral("p"))));
    DashboardHomeModel &m = makeModel();
    QSignalSpy purges(uploads.get(), &UploadStore::dashboardItemsChanged);
    const QDateTime shown = clock.now();
    // Puts five seconds between building the model and showing it, so the window's end visibly
    // moves from 12:00:00 to 12:00:05 as the page appears.
    clock.advance(std::chrono::seconds(5));
    m.appear();
    // One purge as it appears and one on the loop's first pass, which also moves the window's end.
    EXPECT_EQ(purges.count(), 2);
    EXPECT_EQ(m.historyRefreshDate(), shown.addSecs(5));
    // Waits for the total as well as the request, so the reply has been handled before the clock
    // moves on to the next pass.
    ASSERT_TRUE(waitUntil([&] { return lumora.api().count("GET", kCreations) == 1 && m.lumoraFoundBy().photoCount == 1; }));

    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return lumora.api().count("GET", kCreations) == 2; }));
    // The 5 seconds before appearing plus the minute just passed make 65.
    EXPECT_EQ(m.historyRefreshDate(), shown.addSecs(65));
    EXPECT_EQ(purges.count(), 3);

    m.disappear();
    clock.advance(std::chrono::minutes(5));
    // A loop that was still running would use this time to send its next request.
    spin(50);
    EXPECT_EQ(lumora.api().count("GET", kCreations), 2);
    EXPECT_EQ(purges.count(), 3);
}

TEST_F(DashboardModelTest, TheFoundByLoopFollowsTheSignIn)
{
    lumora.api().on("GET", kCreations, FakeReply::raw(200, todayPage(1, QStringLiteral("p"))));
    DashboardHomeModel &m = makeModel();
    m.appear();
    spin(50);
    EXPECT_EQ(lumora.api().count("GET", kCreations), 0);
    // The loop does not refresh at all while signed out, so the message stays untouched. A direct
    // refresh without a session would ask for a login here.
    EXPECT_EQ(m.lumoraAnalyticsMessage(), QStringLiteral("Belum diperiksa"));

    // Signing in while on screen refreshes at once.
    run(sessions->loginWithCapturedAccessToken(lumora.accessToken, QString(), lumora.refreshToken, 3600));
    ASSERT_TRUE(sessions->isLoggedIn());
    ASSERT_TRUE(waitUntil([&] { return lumora.api().count("GET", kCreations) == 1; }));

    // Signing out ends the loop: the minute passes without a request.
    sessions->logout();
    // Gives the loop a chance to see the sign-out before time moves on, so the later minutes find
    // nothing waiting.
    spin(20);
    clock.advance(std::chrono::minutes(2));
    spin(50);
    EXPECT_EQ(lumora.api().count("GET", kCreations), 1);
}

// The page follows the store's changes instead of gathering and sorting every item again: through
// every kind of change, what it shows stays what the store's visible list gives.
TEST_F(DashboardModelTest, FollowingTheQueueShowsWhatTheVisibleListGives)
{
    QTemporaryDir dir;
    int made = 0;
    const auto files = [&](const QStringList &names) {
        QList<QUrl> urls;
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The running number gives each file different content, also between batches.
            file.write(QByteArray::number(++made));
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }
        return urls;
    };
    DashboardHomeModel &m = makeModel();
    // Works out the expected counts and recent items afresh from the store's visible list and
    // compares them with the model's snapshot. It runs after each kind of change, because a
    // mistake in following one change may show only in the state it leaves behind.
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        const DashboardHomeModel::Snapshot s = m.snapshot();
        const QList<UploadItem> visible = uploads->dashboardVisibleItems();
        // Today's counts are judged by the clock's present time, while the recent list below ends
        // at the model's refresh instant. The two differ on purpose in several steps.
        EXPECT_EQ(s.today, DashboardSelections::countToday(visible, clock.now()));
        QList<QUuid> expected;
        for (const UploadItem &item : DashboardSelections::recentItems(visible, m.historyRefreshDate()))
            expected.append(item.id);
        QList<QUuid> shown;
        // A row points either into the live queue or, with a negative queue index, at a slot among
        // the snapshot's archived copies.
        for (const DashboardActivity::Row &row : s.recent)
            shown.append(row.queueIndex >= 0 ? m.queue().at(row.queueIndex).id : s.archived.at(row.archiveSlot).id);
        EXPECT_EQ(shown, expected);
    };
    // Looks an item up by its present position, so the same index can mean another item once the
    // queue has changed.
    const auto id = [&](int index) { return uploads->items().at(index).id; };

    QCoro::waitFor(
        uploads->addFilesBatch(files({QStringLiteral("A.JPG"), QStringLiteral("B.MOV"), QStringLiteral("C.JPG"),
                                      QStringLiteral("D.MP4"), QStringLiteral("E.JPG"), QStringLiteral("F.JPG")})));
    check("queued in one instant");
    // Items finished in the same instant tie; the archived copies stand before the queue.
    uploads->markCompleted(id(0), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
    uploads->markDuplicate(id(1), QStringLiteral("X.MOV"));
    uploads->markFailed(id(2), QStringLiteral("Koneksi terputus"));
    check("finished together");
    clock.advance(std::chrono::minutes(2));
    uploads->markUploading(id(3), 0.4);
    uploads->markCompleted(id(4), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
    check("later");
    // The clock reads 12:02 and the window now ends at 12:01, so the items updated at 12:02 drop
    // out of the recent list but still belong to today.
    m.setHistoryRefreshDate(clock.now().addSecs(-60));
    check("updated after the refresh instant");
    clock.advance(std::chrono::minutes(1));
    m.setHistoryRefreshDate(clock.now());
    uploads->requestRetry(id(2));
    check("retried");
    QCoro::waitFor(uploads->addFilesBatch(files({QStringLiteral("AA.JPG"), QStringLiteral("G.JPG")})));
    check("more queued");
    // Entries behind the removed one move up a place, and the rows' queue indexes have to move
    // with them.
    uploads->remove(uploads->items().at(5));
    check("one removed");
    uploads->clearAll();
    check("cleared: only the archived copies");
    QCoro::waitFor(uploads->addFilesBatch(files({QStringLiteral("H.JPG")})));
    // From 12:03 this leads to 11:03 the next day. The oldest items are then 23 hours and 3
    // minutes old, still recent but no longer today's.
    clock.advance(std::chrono::hours(23));
    m.setHistoryRefreshDate(clock.now());
    check("the next day");
    // Now 12:01, a minute more than a day after the items finished at 12:00, while the refresh
    // instant stays at 11:03.
    clock.advance(std::chrono::minutes(58));
    check("the first ones a day old");
    // At 13:01 even the file added last, at 12:03 the day before, is more than a day old.
    clock.advance(std::chrono::hours(1));
    check("past the window");
}

} // namespace trovara::test
