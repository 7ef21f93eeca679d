/*
 * Computes what the home dashboard shows and keeps it current while the page is on screen. The
 * selection functions work on plain lists; the model feeds them from the stores, while snapshot()
 * gets its counters and recent rows from DashboardActivity instead. appear() starts two coroutine
 * loops, one moving the refresh instant and one reading the found-by figures, and disappear()
 * cancels them through their tokens. State changes mark m_changes, which leads to changed(). The
 * coroutines hold the model by QPointer and test it after each wait, because it may be destroyed
 * meanwhile.
 */
#include "core/dashboard/dashboard_home_model.h"

#include "core/common/clock.h"
#include "core/common/http_client.h"
#include "core/common/trovara_logger.h"
#include "core/common/user_defaults.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace trovara {

namespace {

constexpr qint64 kDayWindowSeconds = 86400;
// Counted from the end of a round, so found-by rounds start 60 seconds plus the length of the
// refresh apart.
constexpr std::chrono::milliseconds kLoopPause{60'000};
// A page of twenty items is a few KB; the cap only keeps a runaway reply out of memory.
constexpr qint64 kAnalyticsBodyCap = 2LL * 1024 * 1024;

QDateTime startOfDay(const QDateTime &now)
{
    // Asks the date for its first instant rather than setting 00:00, which does not exist on days
    // when the clock jumps forward at midnight.
    return now.toLocalTime().date().startOfDay();
}

void logLine(const QString &line)
{
    TrovaraLogger::shared().log(line);
}

} // namespace

// ---- periods

const QList<UploadHistoryRange> &UploadHistoryRanges::allCases()
{
    // fromRawValue() searches this list, so a period left out here could not be read back from its
    // text.
    static const QList<UploadHistoryRange> cases{UploadHistoryRange::all, UploadHistoryRange::today,
                                                 UploadHistoryRange::sevenDays, UploadHistoryRange::oneMonth};
    return cases;
}

QString UploadHistoryRanges::rawValue(UploadHistoryRange range)
{
    switch (range) {
    case UploadHistoryRange::all:
        return QStringLiteral("Semua");
    case UploadHistoryRange::today:
        return QStringLiteral("Hari Ini");
    case UploadHistoryRange::sevenDays:
        return QStringLiteral("7 Hari");
    case UploadHistoryRange::oneMonth:
        return QStringLiteral("1 Bulan");
    }
    return {};
}

std::optional<UploadHistoryRange> UploadHistoryRanges::fromRawValue(const QString &raw)
{
    // The match is exact, including case and spaces; other text gives nullopt and leaves the
    // choice of a default to the caller.
    for (UploadHistoryRange range : allCases()) {
        if (rawValue(range) == raw)
            return range;
    }
    return std::nullopt;
}

// ---- selections

bool DashboardSelections::isVideo(const QString &fileName)
{
    static constexpr QLatin1StringView extensions[] = {
        QLatin1StringView("mp4"),  QLatin1StringView("mov"), QLatin1StringView("m4v"),  QLatin1StringView("avi"),
        QLatin1StringView("mkv"),  QLatin1StringView("3gp"), QLatin1StringView("3g2"),  QLatin1StringView("mts"),
        QLatin1StringView("m2ts"), QLatin1StringView("ts"),  QLatin1StringView("mpeg"), QLatin1StringView("mpg"),
        QLatin1StringView("mpe"),  QLatin1StringView("webm"), QLatin1StringView("wmv"), QLatin1StringView("flv"),
        QLatin1StringView("f4v"),  QLatin1StringView("ogv"), QLatin1StringView("vob")};
    // Views into the name, so the count over a long list allocates nothing.
    const QStringView name(fileName);
    // Without a slash lastIndexOf gives -1, so the view starts at 0 and covers the whole name.
    // Cutting the folders off first keeps a dot in "trip.mp4/clip" from counting as an extension.
    const QStringView last = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // A name ending in a dot leaves an empty extension, which matches no entry.
    const QStringView extension = last.mid(dot + 1);
    return std::any_of(std::begin(extensions), std::end(extensions), [&](QLatin1StringView video) {
        return extension.compare(video, Qt::CaseInsensitive) == 0;
    });
}

QList<UploadItem> DashboardSelections::todayItems(const QList<UploadItem> &visible, const QDateTime &now)
{
    const qint64 start = startOfDay(now).toMSecsSinceEpoch();
    const qint64 end = now.toMSecsSinceEpoch();
    QList<UploadItem> result;
    for (const UploadItem &item : visible) {
        const qint64 at = item.updatedAt.toMSecsSinceEpoch();
        if (at >= start && at <= end)
            result.append(item);
    }
    return result;
}

DashboardTodayCounts DashboardSelections::countToday(const QList<UploadItem> &todayItems)
{
    // Times are not looked at here: the caller must pass a list already limited to today.
    DashboardTodayCounts counts;
    for (const UploadItem &item : todayItems)
        counts.add(item.status, isVideo(item.fileName));
    return counts;
}

DashboardTodayCounts DashboardSelections::countToday(const QList<UploadItem> &visible, const QDateTime &now)
{
    const qint64 start = startOfDay(now).toMSecsSinceEpoch();
    const qint64 end = now.toMSecsSinceEpoch();
    DashboardTodayCounts counts;
    for (const UploadItem &item : visible) {
        // These are the statuses add() counts; one newly counted there must be let through here as
        // well, or the two overloads would disagree.
        if (item.status != UploadStatus::completed && item.status != UploadStatus::duplicate
            && item.status != UploadStatus::failed)
            continue;
        const qint64 at = item.updatedAt.toMSecsSinceEpoch();
        if (at >= start && at <= end)
            counts.add(item.status, isVideo(item.fileName));
    }
    return counts;
}

QList<qsizetype> DashboardSelections::recentOrder(const QList<UploadItem> &visible, const QDateTime &refreshDate)
{
    const qint64 end = refreshDate.toMSecsSinceEpoch();
    const qint64 from = end - kDayWindowSeconds * 1000;
    // Sorting instants and positions, not the items themselves.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(visible.size()));
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const qint64 at = visible.at(i).updatedAt.toMSecsSinceEpoch();
        if (at >= from && at <= end)
            order.emplace_back(at, i);
    }
    // Only the instants are compared, so equal times keep their order in `visible`: times 10, 11,
    // 10 at positions 0, 1, 2 give 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<qsizetype> positions;
    positions.reserve(qsizetype(order.size()));
    for (const auto &entry : order)
        positions.append(entry.second);
    return positions;
}

QList<UploadItem> DashboardSelections::recentItems(const QList<UploadItem> &visible, const QDateTime &refreshDate)
{
    QList<UploadItem> result;
    for (qsizetype position : recentOrder(visible, refreshDate))
        result.append(visible.at(position));
    return result;
}

std::optional<QDateTime> DashboardSelections::periodStart(UploadHistoryRange range, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    switch (range) {
    case UploadHistoryRange::all:
        return std::nullopt;
    case UploadHistoryRange::today:
        break;
    // Today is one of the seven days, hence six back: on the 10th the period starts on the 4th,
    // and the 4th to the 10th are seven dates.
    case UploadHistoryRange::sevenDays:
        // Calendar days, so a change of daylight saving time does not shift the start.
        if (const QDate moved = today.addDays(-6); moved.isValid())
            return moved.startOfDay();
        break;
    // From 31 March in a common year this gives the start of 28 February.
    case UploadHistoryRange::oneMonth:
        // A day the earlier month lacks becomes its last day.
        if (const QDate moved = today.addMonths(-1); moved.isValid())
            return moved.startOfDay();
        break;
    }
    // Reached for `today`, and as the fallback when the shifted date is not valid.
    return today.startOfDay();
}

QList<UploadHistoryEntry> DashboardSelections::filteredUploadHistory(const QList<UploadHistoryEntry> &history,
                                                                     UploadHistoryRange range, const QDateTime &now)
{
    const std::optional<QDateTime> start = periodStart(range, now);
    QList<UploadHistoryEntry> result;
    for (const UploadHistoryEntry &entry : history) {
        // Without a start there is no lower bound, but the upper one still holds: a run dated
        // after `now` is left out even for `all`.
        if ((!start || entry.startedAt >= *start) && entry.startedAt <= now)
            result.append(entry);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const UploadHistoryEntry &a, const UploadHistoryEntry &b) { return a.startedAt > b.startedAt; });
    return result;
}

// ---- the model

DashboardHomeModel::DashboardHomeModel(UploadStore *uploadStore, SessionStore *sessionStore, QObject *parent)
    : QObject(parent)
    , m_uploadStore(uploadStore)
    , m_sessionStore(sessionStore)
    , m_historyRefreshDate(now())
{
    if (m_uploadStore) {
        connect(m_uploadStore, &UploadStore::changed, this, [this] { m_changes.mark(); });
        // Rows name queued items by their place: after a removal they are chosen again at once.
        connect(m_uploadStore, &UploadStore::itemsChanged, this, [this] {
            // m_shownQueueSize is zero until the first snapshot(), so nothing is emitted directly
            // before rows have been handed out.
            if (m_uploadStore->queue().size() < m_shownQueueSize)
                Q_EMIT changed();
        });
    }
    if (m_sessionStore) {
        // Taken at construction so that the first signal from the session store is compared with a
        // real state.
        m_foundByLoopSignedIn = m_sessionStore->isLoggedIn();
        connect(m_sessionStore, &SessionStore::changed, this, [this] {
            m_changes.mark();
            // The found-by loop is keyed to the sign-in state: a change restarts it.
            if (isOnScreen() && isLoggedIn() != m_foundByLoopSignedIn)
                restartFoundByLoop();
        });
    }
}

DashboardHomeModel::~DashboardHomeModel()
{
    // Cancels the loops' tokens while the members still exist; a coroutine that wakes later finds
    // its QPointer empty.
    disappear();
}

void DashboardHomeModel::setUploadHistoryRange(UploadHistoryRange range)
{
    if (range == m_uploadHistoryRange)
        return;
    m_uploadHistoryRange = range;
    m_changes.mark();
}

void DashboardHomeModel::setHistoryRefreshDate(const QDateTime &date)
{
    // Marks a change even for an equal date, so each round of the refresh loop leads to a redraw.
    m_historyRefreshDate = date;
    m_changes.mark();
}

bool DashboardHomeModel::nightMode() const
{
    return UserDefaults::standard().boolValue(nightModeKey);
}

void DashboardHomeModel::setNightMode(bool on)
{
    UserDefaults::standard().set(nightModeKey, on);
    m_changes.mark();
}

bool DashboardHomeModel::isLoggedIn() const
{
    // The store is held by QPointer, so one that has been destroyed counts as signed out.
    return m_sessionStore && m_sessionStore->isLoggedIn();
}

QList<UploadItem> DashboardHomeModel::todayItems() const
{
    if (!m_uploadStore)
        return {};
    return DashboardSelections::todayItems(m_uploadStore->dashboardVisibleItems(), now());
}

DashboardTodayCounts DashboardHomeModel::todayCounts() const
{
    // The inline shortcuts for single figures each come through here and gather the list again;
    // snapshot() yields all the counts in one pass.
    return DashboardSelections::countToday(todayItems());
}

QList<UploadItem> DashboardHomeModel::recentItems() const
{
    if (!m_uploadStore)
        return {};
    return DashboardSelections::recentItems(m_uploadStore->dashboardVisibleItems(), m_historyRefreshDate);
}

QList<UploadHistoryEntry> DashboardHomeModel::filteredUploadHistory() const
{
    if (!m_uploadStore)
        return {};
    return DashboardSelections::filteredUploadHistory(m_uploadStore->uploadHistory(), m_uploadHistoryRange, now());
}

const UploadQueue &DashboardHomeModel::queue() const
{
    return m_uploadStore ? m_uploadStore->queue() : UploadQueue::empty();
}

DashboardHomeModel::Snapshot DashboardHomeModel::snapshot() const
{
    Snapshot snapshot;
    if (!m_uploadStore)
        return snapshot;
    // One instant serves both the counters and the history, so they cannot fall on different sides
    // of midnight within a snapshot.
    const QDateTime current = now();
    const UploadQueue &queue = m_uploadStore->queue();
    // Must come before select(), which reads the arrays this call brings up to date.
    m_activity.follow(queue);
    // Recorded together with the rows, as the itemsChanged handler compares later queue sizes with
    // it.
    m_shownQueueSize = queue.size();
    // Kept in the snapshot because a row's archiveSlot is a position in exactly this list.
    snapshot.archived = m_uploadStore->dashboardItems();
    // Today's counts run up to `current` but the recent rows only to the last refresh instant, so
    // a fresh upload can be counted before it is listed. Moving m_spareRows out leaves no spare
    // memory until recycleRows() hands some back.
    DashboardActivity::Selections selections = m_activity.select(queue, snapshot.archived, current,
                                                                 m_historyRefreshDate, std::move(m_spareRows));
    snapshot.today = selections.today;
    snapshot.recent = std::move(selections.recent);
    snapshot.history = DashboardSelections::filteredUploadHistory(m_uploadStore->uploadHistory(), m_uploadHistoryRange, current);
    return snapshot;
}

// ---- found-by analytics

void DashboardHomeModel::setLoading(bool loading)
{
    if (m_lumoraAnalyticsLoading == loading)
        return;
    m_lumoraAnalyticsLoading = loading;
    m_changes.mark();
}

QCoro::Task<> DashboardHomeModel::refreshLumoraFoundBy(CancellationToken cancel)
{
    // The work is in a static coroutine because its parameters live in the coroutine frame: the
    // QPointer there notices the model's destruction, which a captured `this` would not.
    return refreshTask(QPointer(this), std::move(cancel));
}

QCoro::Task<> DashboardHomeModel::refreshTask(QPointer<DashboardHomeModel> self, CancellationToken cancel)
{
    // isLoggedIn() also proves that the session store exists, so the token is read through it only
    // after that test.
    const std::optional<QString> token = self->isLoggedIn() ? self->m_sessionStore->userAccessToken() : std::nullopt;
    // Old figures are cleared here, unlike after a failed request, and the return comes before the
    // loading indicator is switched on.
    if (!token || token->isEmpty()) {
        self->m_lumoraFoundBy = {};
        self->m_lumoraAnalyticsMessage = loginRequiredMessage;
        self->m_changes.mark();
        co_return;
    }
    self->setLoading(true);
    // Every way out clears the indicator on a later turn, after the refresh has returned.
    struct ClearLoading
    {
        QPointer<DashboardHomeModel> model;
        ~ClearLoading()
        {
            if (!model)
                return;
            // The model is also the timer's context object, so the call is dropped if the model
            // goes away before that turn.
            QTimer::singleShot(0, model.data(), [model = model] {
                if (model)
                    model->setLoading(false);
            });
        }
    } clearLoading{self};

    LumoraFoundByTotals totals;
    // The four places stand for accuracy5Plus, accuracy5Minus, confirmed and photoCount; `added`
    // and the assignments after the loop must keep the same order.
    qint64 sums[4] = {0, 0, 0, 0};
    int page = 1;
    const QByteArray authorization = "Bearer " + token->toUtf8();
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        HttpRequest request;
        request.method = "GET";
        request.url = LumoraAnalytics::lumoraCreationsAnalyticsURL(page);
        request.header("Accept", "application/json, text/plain, */*");
        request.header("Authorization", authorization);
        request.timeout = std::chrono::seconds(60);
        request.maxBodyBytes = kAnalyticsBodyCap;
        // The request gets the token too, so a cancellation can be reported as the response's
        // failure as well as seen between pages.
        request.cancel = cancel;
        auto sending = HttpClient::send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        // Comes first after the wait because everything below uses `self`. A cancellation is no
        // failure, so it leaves the message alone.
        if (!self || cancel.isCancelled() || response.failure == HttpFailure::Cancelled)
            co_return;
        QString failure;
        if (response.isTransportFailure()) {
            failure = response.failureDescription;
        } else {
            logLine(QStringLiteral("[Dashboard] Lumora analytics HTTP %1, page=%2, bytes=%3")
                        .arg(response.status)
                        .arg(page)
                        .arg(response.body.size()));
            // Only a 2xx status goes on to parsing; a redirect status such as 302 counts as a
            // failure.
            if (response.status < 200 || response.status > 299)
                failure = QStringLiteral("HTTP %1").arg(response.status);
        }
        if (!failure.isEmpty()) {
            logLine(QStringLiteral("[Dashboard] Lumora analytics failed: ") + failure);
            // The sums of the pages read so far are dropped and m_lumoraFoundBy keeps its last
            // complete totals; the detail of the failure goes to the log only.
            self->m_lumoraAnalyticsMessage = failedMessage;
            self->m_changes.mark();
            co_return;
        }
        const QDateTime readAt = now();
        const LumoraFoundByTotals pageTotals =
            LumoraAnalytics::parseLumoraAnalytics(response.body, startOfDay(readAt), readAt);
        const qint64 added[4] = {pageTotals.accuracy5Plus, pageTotals.accuracy5Minus, pageTotals.confirmed,
                                 pageTotals.photoCount};
        // The sign of the addend tells which end was passed: adding 5 to the maximum less 1 gives
        // the maximum.
        for (int i = 0; i < 4; ++i) {
            // Sums stay at the ends of the range instead of wrapping.
            if (__builtin_add_overflow(sums[i], added[i], &sums[i]))
                sums[i] = added[i] > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
        totals.lastUpdated = now();
        // Tested after the page has been added to the sums; no further page is requested once one
        // lies entirely before today.
        if (pageTotals.isEntirePageOlderThanStartOfDay)
            break;
        // A full page suggests that more follow: with a page size of 20, 20 items ask for the next
        // page and 19 end the loop. The page limit ends it even when the last page is full.
        if (pageTotals.rawItemCount > LumoraAnalytics::pageSize - 1 && page != LumoraAnalytics::maximumPages) {
            ++page;
            continue;
        }
        break;
    }
    // Published only after the last page, so readers see the previous totals during paging and
    // never a partial sum.
    totals.accuracy5Plus = sums[0];
    totals.accuracy5Minus = sums[1];
    totals.confirmed = sums[2];
    totals.photoCount = sums[3];
    self->m_lumoraFoundBy = totals;
    self->m_lumoraAnalyticsMessage = totals.photoCount > 0 ? foundTodayMessage : noPhotoTodayMessage;
    self->m_changes.mark();
}

// ---- on screen

void DashboardHomeModel::appear()
{
    if (m_uploadStore)
        m_uploadStore->purgeExpiredDashboardItems(now());
    // A second appear() without disappear() replaces the running loop instead of adding another
    // beside it.
    if (m_refreshLoop)
        m_refreshLoop->cancel();
    m_refreshLoop = CancellationToken();
    // The returned task is dropped, yet a QCoro coroutine keeps running without it, so the stored
    // token is the way to stop the loop. The token is set first because the coroutine runs at
    // once, up to its first wait.
    refreshLoop(QPointer(this), *m_refreshLoop);
    restartFoundByLoop();
}

void DashboardHomeModel::disappear()
{
    if (m_refreshLoop) {
        m_refreshLoop->cancel();
        // An empty token also makes isOnScreen() false, which keeps a later sign-in from starting
        // the found-by loop off screen.
        m_refreshLoop.reset();
    }
    if (m_foundByLoop) {
        m_foundByLoop->cancel();
        m_foundByLoop.reset();
    }
}

void DashboardHomeModel::restartFoundByLoop()
{
    if (m_foundByLoop)
        m_foundByLoop->cancel();
    // Stored before the loop starts, so further session signals with the same sign-in state do not
    // restart it.
    m_foundByLoopSignedIn = isLoggedIn();
    m_foundByLoop = CancellationToken();
    foundByLoop(QPointer(this), *m_foundByLoop);
}

QCoro::Task<> DashboardHomeModel::refreshLoop(QPointer<DashboardHomeModel> self, CancellationToken cancel)
{
    while (self && !cancel.isCancelled()) {
        const QDateTime instant = now();
        // The first round runs without a pause, so the window is current as soon as the page
        // appears; the purge below uses the same instant.
        self->setHistoryRefreshDate(instant);
        if (self->m_uploadStore)
            self->m_uploadStore->purgeExpiredDashboardItems(instant);
        // The pause shares the loop's token, and after it the loop condition tests both the model
        // and the token before another round.
        auto pause = Clock::current().sleep(kLoopPause, cancel);
        co_await std::move(pause);
    }
}

QCoro::Task<> DashboardHomeModel::foundByLoop(QPointer<DashboardHomeModel> self, CancellationToken cancel)
{
    // Signed out, the loop ends at once instead of idling; the session store's change signal
    // starts a new one after sign-in.
    if (!self || !self->isLoggedIn())
        co_return;
    while (self && !cancel.isCancelled()) {
        auto refreshing = self->refreshLumoraFoundBy(cancel);
        // Waiting for the refresh to finish keeps two refreshes of the same loop from overlapping,
        // however long the paging takes.
        co_await std::move(refreshing);
        // Ends without starting another pause if the model went away or the loop was replaced
        // during the refresh.
        if (!self || cancel.isCancelled())
            co_return;
        auto pause = Clock::current().sleep(kLoopPause, cancel);
        co_await std::move(pause);
    }
}

} // namespace trovara
