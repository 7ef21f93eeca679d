#pragma once

#include "core/common/raw_enum.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_queue.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace trovara {

class UploadStore;

// The queue screen's status filter.
enum class QueueFilter { all, waiting, completed, failed, duplicate };

template<>
struct RawEnum<QueueFilter>
{
    static constexpr std::array<std::pair<QueueFilter, const char *>, 5> cases{{
        {QueueFilter::all, "all"},
        {QueueFilter::waiting, "waiting"},
        {QueueFilter::completed, "completed"},
        {QueueFilter::failed, "failed"},
        {QueueFilter::duplicate, "duplicate"},
    }};
};

QString title(QueueFilter filter);
bool filterShows(QueueFilter filter, UploadStatus status);

// What the figures need of the queue's items: counts and known sizes per status, and the progress
// of the items in flight.
struct QueueTotals
{
    std::array<int, 6> counts{};
    std::array<qint64, 6> bytes{};
    double inFlightProgress = 0;

    int count(UploadStatus status) const { return counts[size_t(status)]; }
    int total() const;
    qint64 totalBytes() const;
    static QueueTotals of(const QList<UploadItem> &items);
};

// QueueTotals kept up to date from the queue's feed of changes: a change of a few items costs a
// few steps, so a screen can redraw its figures at every change of a queue of 100,000 items.
class QueueTally
{
public:
    const QueueTotals &follow(const UploadQueue &queue);

private:
    void add(const UploadItem &item);
    void recount(const UploadQueue &queue);

    UploadQueue::Cursor m_cursor;
    QueueTotals m_totals;
    // Status and size of each item as counted, by queue index; the items in flight.
    std::vector<std::pair<UploadStatus, qint64>> m_seen;
    std::vector<int> m_inFlight;
};

// The figures the queue screens show, worked out for each redraw from the queue's totals.
namespace QueueFigures {

// What the figures read of the store.
struct Snapshot
{
    QueueTotals totals;
    bool isUploading = false;
    bool isDiscoveringFiles = false;
    bool isPreparingUpload = false;
    int expectedTotalCount = 0;
    int uploadPreparationTotal = 0;
    QString uploadPreparationMediaTitle;
    double uploadSpeedMbps = 0;
    QString statusMessage;
    // The run waits for the photographer's answer to records that cannot be read (asked above).
    bool isHeldByUnreadableRecords = false;

    // The totals are the tally's, brought up to date with the store's queue.
    static Snapshot of(const UploadStore &store, QueueTally &tally);
};

bool isWaiting(UploadStatus status);
int waitingCount(const QueueTotals &totals);
int queueTotalCount(const Snapshot &s);
double queueProgress(const Snapshot &s);
// Rounded to the nearest whole number, halves away from zero.
int percent(double fraction);
QString uploadSpeedText(double mbps);
// "1j 5m", "4m 7d", "45d".
QString durationText(qint64 seconds);
QString remainingTimeText(const Snapshot &s);
QString uploadedSizeText(const QueueTotals &totals);
QString queueStatusLine(const Snapshot &s);
QString headerSubtitle(const Snapshot &s);

// A byte count in the file-size style: "999 bytes", "12 KB", "1,2 MB", "3,45 GB".
QString byteCountText(qint64 bytes);
// "mm:ss" of an upload's duration, "—" when there is none.
QString uploadDurationText(const std::optional<double> &seconds);
// Sort rank of a status in the queue list: waiting work first, completed last.
int statusRank(UploadStatus status);

} // namespace QueueFigures
} // namespace trovara
