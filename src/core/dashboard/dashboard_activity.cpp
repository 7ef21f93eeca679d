/*
 * Mirrors the upload queue in arrays indexed like it, plus an order of those indexes from newest
 * to oldest, and answers the dashboard's questions from that mirror. follow() patches the mirror
 * from the queue's list of changes, or has recount() rebuild it on a reset. select() then merges
 * the order with the archived copies. It has to come after follow() on the same queue, because it
 * looks identifiers up in the queue but takes times and states from the arrays.
 */
#include "core/dashboard/dashboard_activity.h"

#include "core/dashboard/dashboard_home_model.h"

#include <algorithm>
#include <numeric>

namespace trovara {

namespace {

// A fixed 86,400,000 ms, not a calendar day, so local days with a clock change are longer or
// shorter than this.
constexpr qint64 kWindowMs = 86400LL * 1000;

qint64 msOf(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

} // namespace

void DashboardTodayCounts::add(UploadStatus status, bool video)
{
    switch (status) {
    case UploadStatus::completed:
        ++(video ? videos : photos);
        break;
    case UploadStatus::duplicate:
        ++(video ? duplicateVideos : duplicatePhotos);
        break;
    case UploadStatus::failed:
        // Failures are one figure for both kinds, so `video` plays no part here.
        ++failed;
        break;
    default:
        break;
    }
}

void DashboardActivity::recount(const UploadQueue &queue)
{
    // After a rebuild an index may belong to another item, so the new epoch makes the stamps of
    // rows handed out earlier differ.
    ++m_epoch;
    const size_t size = size_t(queue.size());
    m_at.resize(size);
    m_status.resize(size);
    m_video.assign(size, false);
    for (size_t i = 0; i < size; ++i) {
        const UploadItem &item = queue.at(qsizetype(i));
        m_at[i] = msOf(item.updatedAt);
        m_status[i] = item.status;
        m_video[i] = DashboardSelections::isVideo(item.fileName);
    }
    m_order.resize(size);
    std::iota(m_order.begin(), m_order.end(), 0);
    // newer() settles equal times by index, so no two entries tie and a plain sort gives one
    // possible order.
    std::sort(m_order.begin(), m_order.end(), [this](int a, int b) { return newer(a, b); });
}

void DashboardActivity::follow(const UploadQueue &queue)
{
    const UploadQueue::Changes changes = queue.changesSince(m_cursor);
    if (changes.reset) {
        recount(queue);
        return;
    }
    // Items whose time changed leave their place in the order; new items have none yet.
    std::vector<int> moved;
    std::vector<bool> leaving;
    for (const int index : changes.edited) {
        const UploadItem &item = queue.at(index);
        // Stored before the time is compared, so a change of status alone still reaches the
        // counters without touching the order.
        m_status[size_t(index)] = item.status;
        const qint64 at = msOf(item.updatedAt);
        // An index listed twice is moved once: on the second visit the new time is already stored.
        if (at == m_at[size_t(index)])
            continue;
        // Sized before the appended items come in, which is enough because m_order does not hold
        // those yet.
        if (leaving.empty())
            leaving.assign(m_at.size(), false);
        leaving[size_t(index)] = true;
        m_at[size_t(index)] = at;
        moved.push_back(index);
    }
    for (qsizetype i = changes.appendedFrom; i < queue.size(); ++i) {
        const UploadItem &item = queue.at(i);
        m_at.push_back(msOf(item.updatedAt));
        m_status.push_back(item.status);
        m_video.push_back(DashboardSelections::isVideo(item.fileName));
        moved.push_back(int(i));
    }
    if (moved.empty())
        return;
    // The new times are already in m_at, so m_order is out of order until the moved indexes are
    // taken out, and the merge needs sorted input. With times 50, 40, 30 and item 2 raised to 60,
    // [0,1,2] shrinks to [0,1] and merging [2] gives [2,0,1].
    if (!leaving.empty())
        m_order.erase(
            std::remove_if(m_order.begin(), m_order.end(), [&leaving](int index) { return leaving[size_t(index)]; }),
            m_order.end());
    std::sort(moved.begin(), moved.end(), [this](int a, int b) { return newer(a, b); });
    m_merged.clear();
    m_merged.reserve(m_order.size() + moved.size());
    std::merge(m_order.cbegin(), m_order.cend(), moved.cbegin(), moved.cend(), std::back_inserter(m_merged),
               [this](int a, int b) { return newer(a, b); });
    // The old order's memory becomes the buffer of the next merge.
    std::swap(m_order, m_merged);
}

DashboardActivity::Selections DashboardActivity::select(const UploadQueue &queue, const QList<UploadItem> &archived,
                                                        const QDateTime &now, const QDateTime &refreshDate,
                                                        std::vector<Row> room) const
{
    Selections result;
    result.recent = std::move(room);
    result.recent.clear();
    const qint64 nowMs = msOf(now);
    const qint64 refreshMs = msOf(refreshDate);
    // What the store shows at all: updated within the day before now.
    const qint64 cutoff = nowMs - kWindowMs;
    // Midnight usually wins: at 10:00 it lies about 10 hours back, the cutoff 24. Late in a
    // 25-hour day the cutoff is the later one.
    const qint64 todayFrom = std::max(cutoff, msOf(now.toLocalTime().date().startOfDay()));
    // With a refresh one minute before `now`, its own window would begin a minute before the
    // cutoff, so the cutoff applies.
    const qint64 recentFrom = std::max(cutoff, refreshMs - kWindowMs);
    // The status takes the low eight bits and must stay below 256: epoch 3 with status value 2
    // gives 3 * 256 + 2 = 770.
    const auto queueStamp = [this](int index) { return quint64(m_epoch) << 8 | quint64(m_status[size_t(index)]); };

    // The archived copies, in their stored order; a queued item with the same identifier takes
    // its copy's place with its live state.
    struct Archived
    {
        qint64 at;
        UploadStatus status;
        bool video;
        Row row;
    };
    std::vector<Archived> first;
    first.reserve(size_t(archived.size()));
    m_throughArchive.assign(m_at.size(), false);
    for (qsizetype slot = 0; slot < archived.size(); ++slot) {
        const UploadItem &copy = archived.at(slot);
        const qint64 copyAt = msOf(copy.updatedAt);
        // A queued item whose copy is dropped here is not marked, so it can still be picked up
        // from the queue below.
        if (copyAt < cutoff)
            continue;
        const qsizetype index = queue.indexOf(copy.id);
        // If the live item is older than the cutoff, the copy stands in with its stored state.
        // Nothing is listed twice, since both walks over the queue stop at the cutoff or later.
        if (index >= 0 && size_t(index) < m_at.size() && m_at[size_t(index)] >= cutoff) {
            m_throughArchive[size_t(index)] = true;
            first.push_back({m_at[size_t(index)], m_status[size_t(index)], m_video[size_t(index)],
                             Row{int(index), -1, queueStamp(int(index))}});
        } else {
            // A slot can pass to another copy, so the stamp is built from the identifier's hash
            // rather than from the slot.
            first.push_back({copyAt, copy.status, DashboardSelections::isVideo(copy.fileName),
                             Row{-1, int(slot), quint64(qHash(copy.id)) << 8 | quint64(copy.status)}});
        }
    }

    for (const Archived &a : first) {
        if (a.at >= todayFrom && a.at <= nowMs)
            result.today.add(a.status, a.video);
    }
    // The queue newest first: today's items are one stretch of it, the recent ones another.
    const auto firstAtOrBefore = [this](qint64 instant) {
        // A binary search that relies on m_order being newest first: for times 90, 70, 50 and
        // instant 70 it lands on the 70.
        return std::partition_point(m_order.cbegin(), m_order.cend(),
                                    [this, instant](int index) { return m_at[size_t(index)] > instant; });
    };
    for (auto it = firstAtOrBefore(nowMs); it != m_order.cend() && m_at[size_t(*it)] >= todayFrom; ++it) {
        if (!m_throughArchive[size_t(*it)])
            result.today.add(m_status[size_t(*it)], m_video[size_t(*it)]);
    }

    // Recent: both sequences newest first; on equal times the archived ones come first, as they
    // stand first among the visible items.
    std::stable_sort(first.begin(), first.end(), [](const Archived &a, const Archived &b) { return a.at > b.at; });
    auto a = std::find_if(first.cbegin(), first.cend(), [refreshMs](const Archived &x) { return x.at <= refreshMs; });
    auto q = firstAtOrBefore(refreshMs);
    const auto skipArchived = [&] {
        // Keeps q off items already listed through their copy, so it has to run after each step of
        // q as well as at the start.
        while (q != m_order.cend() && m_throughArchive[size_t(*q)])
            ++q;
    };
    skipArchived();
    result.recent.reserve(m_order.size() + first.size());
    for (;;) {
        // Both sequences run newest first, so the first entry before recentFrom ends its side for
        // good.
        const bool haveA = a != first.cend() && a->at >= recentFrom;
        const bool haveQ = q != m_order.cend() && m_at[size_t(*q)] >= recentFrom;
        if (!haveA && !haveQ)
            break;
        // Archived 80, 50 and queued 80, 60 come out as archived 80, queued 80, queued 60,
        // archived 50.
        if (haveA && (!haveQ || a->at >= m_at[size_t(*q)])) {
            result.recent.push_back(a->row);
            ++a;
        } else {
            result.recent.push_back(Row{*q, -1, queueStamp(*q)});
            ++q;
            skipArchived();
        }
    }
    return result;
}

} // namespace trovara
