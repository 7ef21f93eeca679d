#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"
#include "core/dashboard/dashboard_activity.h"
#include "core/lumora/lumora_found_by.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace trovara {

class SessionStore;
class UploadStore;

// The period of the upload recap.
enum class UploadHistoryRange { all, today, sevenDays, oneMonth };

namespace UploadHistoryRanges {
// Every period, in the order they are offered.
const QList<UploadHistoryRange> &allCases();
// "Semua", "Hari Ini", "7 Hari", "1 Bulan": also the label each is offered under.
QString rawValue(UploadHistoryRange range);
std::optional<UploadHistoryRange> fromRawValue(const QString &raw);
} // namespace UploadHistoryRanges

// The selections the dashboard's cards show, as pure functions of the store's lists and the clock.
namespace DashboardSelections {
// A file name whose extension (lowercased) is one of the 19 video extensions.
bool isVideo(const QString &fileName);
// Items updated from the start of `now`'s day up to `now`, both included, in the given order.
QList<UploadItem> todayItems(const QList<UploadItem> &visible, const QDateTime &now);
DashboardTodayCounts countToday(const QList<UploadItem> &todayItems);
// The same counts straight from the visible items, without gathering today's first.
DashboardTodayCounts countToday(const QList<UploadItem> &visible, const QDateTime &now);
// Items updated in the 24 hours up to `refreshDate`, both ends included, newest first (stable).
QList<UploadItem> recentItems(const QList<UploadItem> &visible, const QDateTime &refreshDate);
// The same selection as positions in `visible`, so a long list is not copied again.
QList<qsizetype> recentOrder(const QList<UploadItem> &visible, const QDateTime &refreshDate);
// The first instant of the period; none for `all`.
std::optional<QDateTime> periodStart(UploadHistoryRange range, const QDateTime &now);
// Runs started from the period's start up to `now`, newest first (stable).
QList<UploadHistoryEntry> filteredUploadHistory(const QList<UploadHistoryEntry> &history, UploadHistoryRange range,
                                                const QDateTime &now);
} // namespace DashboardSelections

// The home dashboard's state without widgets: the recap period, the end of the recent-activity
// window, the found-by figures read from Lumora and the night-mode setting; the selections its
// cards show; and its two loops while on screen (the minute refresh with the dashboard purge, and
// the found-by refresh while signed in). Main thread.
class DashboardHomeModel : public QObject
{
    Q_OBJECT
public:
    static inline const QString nightModeKey = QStringLiteral("TrovaraNightMode");
    static inline const QString notCheckedMessage = QStringLiteral("Belum diperiksa");
    static inline const QString loginRequiredMessage = QStringLiteral("Login Lumora diperlukan");
    static inline const QString foundTodayMessage = QStringLiteral("Foto hari ini • diperbarui sekarang");
    static inline const QString noPhotoTodayMessage = QStringLiteral("Tidak ada foto hari ini");
    static inline const QString failedMessage = QStringLiteral("Gagal membaca data Lumora");

    DashboardHomeModel(UploadStore *uploadStore, SessionStore *sessionStore, QObject *parent = nullptr);
    ~DashboardHomeModel() override;

    // ---- state
    UploadHistoryRange uploadHistoryRange() const { return m_uploadHistoryRange; }
    void setUploadHistoryRange(UploadHistoryRange range);
    const QDateTime &historyRefreshDate() const { return m_historyRefreshDate; }
    void setHistoryRefreshDate(const QDateTime &date);
    const LumoraFoundByTotals &lumoraFoundBy() const { return m_lumoraFoundBy; }
    bool lumoraAnalyticsLoading() const { return m_lumoraAnalyticsLoading; }
    const QString &lumoraAnalyticsMessage() const { return m_lumoraAnalyticsMessage; }
    bool nightMode() const;
    void setNightMode(bool on);
    bool isLoggedIn() const;

    // ---- selections, read anew from the upload store each time
    QList<UploadItem> todayItems() const;
    qint64 todayPhotos() const { return todayCounts().photos; }
    qint64 todayVideos() const { return todayCounts().videos; }
    qint64 todayDuplicatePhotos() const { return todayCounts().duplicatePhotos; }
    qint64 todayDuplicateVideos() const { return todayCounts().duplicateVideos; }
    DashboardTodayCounts todayCounts() const;
    QList<UploadItem> recentItems() const;
    QList<UploadHistoryEntry> filteredUploadHistory() const;

    // Everything the page shows, from one read of the store's lists.
    struct Snapshot
    {
        DashboardTodayCounts today;
        // The recent items newest first, as rows of the store's queue and of its archived copies.
        QList<UploadItem> archived;
        std::vector<DashboardActivity::Row> recent;
        QList<UploadHistoryEntry> history;
    };
    // Follows what changed in the store's queue since the last snapshot; a change of a few items
    // costs a pass over compact arrays, not a copy and sort of the whole queue.
    Snapshot snapshot() const;
    // The store's queue, which the recent rows name items of (an empty one without a store).
    const UploadQueue &queue() const;
    // Rows shown before, whose memory the next snapshot writes into.
    void recycleRows(std::vector<DashboardActivity::Row> rows) const { m_spareRows = std::move(rows); }

    // ---- found-by analytics
    // Pages through Lumora's creations listing while it reaches into today and publishes the
    // totals; a cancelled refresh changes nothing.
    QCoro::Task<> refreshLumoraFoundBy(CancellationToken cancel = CancellationToken::none());

    // ---- on screen
    // Purges the dashboard items once and starts the minute refresh and, while signed in, the
    // found-by loop.
    void appear();
    // Ends both loops.
    void disappear();
    bool isOnScreen() const { return m_refreshLoop.has_value(); }

Q_SIGNALS:
    // Any state or a list of the stores changed; coalesced to one emission per event-loop turn.
    void changed();

private:
    void restartFoundByLoop();
    static QCoro::Task<> refreshLoop(QPointer<DashboardHomeModel> self, CancellationToken cancel);
    static QCoro::Task<> foundByLoop(QPointer<DashboardHomeModel> self, CancellationToken cancel);
    static QCoro::Task<> refreshTask(QPointer<DashboardHomeModel> self, CancellationToken cancel);
    void setLoading(bool loading);

    QPointer<UploadStore> m_uploadStore;
    QPointer<SessionStore> m_sessionStore;

    UploadHistoryRange m_uploadHistoryRange = UploadHistoryRange::today;
    QDateTime m_historyRefreshDate;
    LumoraFoundByTotals m_lumoraFoundBy;
    bool m_lumoraAnalyticsLoading = false;
    QString m_lumoraAnalyticsMessage = notCheckedMessage;

    std::optional<CancellationToken> m_refreshLoop;
    std::optional<CancellationToken> m_foundByLoop;
    bool m_foundByLoopSignedIn = false;
    mutable DashboardActivity m_activity;
    mutable std::vector<DashboardActivity::Row> m_spareRows;
    // The queue's length at the last snapshot: when it shrinks, rows of items that went must not wait for the coalesced redraw.
    mutable qsizetype m_shownQueueSize = 0;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
