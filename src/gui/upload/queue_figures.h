#pragma once

#include "core/common/raw_enum.h"
#include "core/lumora/upload_item.h"

#include <QList>
#include <QString>

#include <optional>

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

// The figures the queue screens show, worked out from the queue each time they are drawn.
namespace QueueFigures {

// What the figures read of the store.
struct Snapshot
{
    const QList<UploadItem> *items = nullptr;
    bool isUploading = false;
    bool isDiscoveringFiles = false;
    bool isPreparingUpload = false;
    int expectedTotalCount = 0;
    int uploadPreparationTotal = 0;
    QString uploadPreparationMediaTitle;
    double uploadSpeedMbps = 0;
    QString statusMessage;

    static Snapshot of(const UploadStore &store);
};

bool isWaiting(UploadStatus status);
int waitingCount(const QList<UploadItem> &items);
int completedCount(const QList<UploadItem> &items);
int queueTotalCount(const Snapshot &s);
double queueProgress(const Snapshot &s);
// Rounded to the nearest whole number, halves away from zero.
int percent(double fraction);
QString uploadSpeedText(double mbps);
// "1j 5m", "4m 7d", "45d".
QString durationText(qint64 seconds);
QString remainingTimeText(const Snapshot &s);
QString uploadedSizeText(const QList<UploadItem> &items);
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
