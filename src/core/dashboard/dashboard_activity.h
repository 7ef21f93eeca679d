#pragma once

#include "core/upload/upload_queue.h"

#include <QDateTime>
#include <QList>

#include <vector>

namespace trovara {

// Today's counters as the stats grid shows them.
struct DashboardTodayCounts
{
    qint64 photos = 0;
    qint64 videos = 0;
    qint64 failed = 0;
    qint64 duplicatePhotos = 0;
    qint64 duplicateVideos = 0;

    // Counts one of today's items; only finished ones count.
    void add(UploadStatus status, bool video);
    bool operator==(const DashboardTodayCounts &) const = default;
};

// The dashboard's selections over the store's visible items (the archived copies joined with the
// live queue), kept up to date from the queue's feed of changes instead of gathered, copied and
// sorted again at every change: each queued item's last update, status and kind sit in compact
// arrays, and the queue is kept newest first, merged again only around the items that changed.
// Today's counters and the recent activity are then one pass over numbers, in the order and with
// the ties the list-based selections give. Main thread.
class DashboardActivity
{
public:
    // A visible item: a queued one (its index in the queue) or an archived copy (its place in the
    // store's dashboard list) whose item is not queued or not recent enough there.
    struct Row
    {
        int queueIndex = -1;
        int archiveSlot = -1;
        // Changes whenever what the row shows may change (for heights kept per row).
        quint64 stamp = 0;

        bool operator==(const Row &) const = default;
    };

    struct Selections
    {
        DashboardTodayCounts today;
        // Updated in the 24 hours up to the refresh instant, newest first.
        std::vector<Row> recent;
    };

    // Reads what changed in the queue since the last call.
    void follow(const UploadQueue &queue);
    // `queue` is the one followed, brought up to date; `archived` the store's dashboard list. The
    // rows are written into `room`, whose memory is used again (a list of 100,000 rows is a few
    // megabytes, and fresh memory costs more to touch than the selection itself).
    Selections select(const UploadQueue &queue, const QList<UploadItem> &archived, const QDateTime &now,
                      const QDateTime &refreshDate, std::vector<Row> room = {}) const;

private:
    void recount(const UploadQueue &queue);
    bool newer(int a, int b) const
    {
        return m_at[size_t(a)] != m_at[size_t(b)] ? m_at[size_t(a)] > m_at[size_t(b)] : a < b;
    }

    UploadQueue::Cursor m_cursor;
    // Counts the times the queue's indexes moved, so a row's stamp never matches an older item.
    quint32 m_epoch = 0;
    // By queue index: last update (ms since the epoch), status, and whether it is a video.
    std::vector<qint64> m_at;
    std::vector<UploadStatus> m_status;
    std::vector<bool> m_video;
    // Every queue index, newest update first; equal times in queue order.
    std::vector<int> m_order;
    std::vector<int> m_merged;
    // Scratch: queue indexes listed through their archived copy in the current selection.
    mutable std::vector<bool> m_throughArchive;
};

} // namespace trovara
