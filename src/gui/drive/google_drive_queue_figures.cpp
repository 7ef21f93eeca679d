/*
 * Turns the upload queue into the numbers, texts and row order that the queue card shows. One pass
 * over the queue fills the counters, and the progress and summary texts are computed from those
 * counters alone, so they describe the queue as it was at that pass. The static helpers need no
 * tally: the rank of a status decides both its symbol and its place in the list.
 */
#include "gui/drive/google_drive_queue_figures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trovara {

GoogleDriveQueueFigures GoogleDriveQueueFigures::of(const QList<GoogleDriveQueueItem> &queue)
{
    GoogleDriveQueueFigures f;
    f.total = int(queue.size());
    for (const GoogleDriveQueueItem &item : queue) {
        // Waiting items match no branch, so total can be larger than the three counters together.
        if (item.status == GoogleDriveQueueItem::succeeded)
            ++f.succeeded;
        else if (item.status == GoogleDriveQueueItem::failed)
            ++f.failed;
        else if (item.status == GoogleDriveQueueItem::uploading)
            ++f.uploading;
    }
    return f;
}

double GoogleDriveQueueFigures::queueProgress() const
{
    if (total == 0)
        return 0;
    // Failed items are not progress: 3 succeeded and 1 failed give 0.75, and the queue stays there
    // until a retry succeeds.
    return std::clamp(double(succeeded) / double(total), 0.0, 1.0);
}

QString GoogleDriveQueueFigures::percentText() const
{
    // Truncating holds back 100% until every item has succeeded: 199 of 200 is 99.5 and shows as
    // 99%.
    return QString::number(int(std::trunc(queueProgress() * 100))) + QLatin1Char('%');
}

QString GoogleDriveQueueFigures::summaryText() const
{
    return QStringLiteral("%1 berhasil · %2 gagal").arg(succeeded).arg(failed);
}

QString GoogleDriveQueueFigures::uploadedOfTotalText() const
{
    return QStringLiteral("%1 dari %2 file berhasil").arg(succeeded).arg(total);
}

int GoogleDriveQueueFigures::rank(const QString &status)
{
    if (status == GoogleDriveQueueItem::uploading)
        return 0;
    if (status == GoogleDriveQueueItem::succeeded)
        return 1;
    if (status == GoogleDriveQueueItem::failed)
        return 2;
    if (status == GoogleDriveQueueItem::waiting)
        return 3;
    return 4;
}

QString GoogleDriveQueueFigures::symbolName(const QString &status)
{
    switch (rank(status)) {
    case 0:
        return QStringLiteral("arrow.up.circle.fill");
    case 1:
        return QStringLiteral("checkmark.circle.fill");
    case 2:
        return QStringLiteral("exclamationmark.triangle.fill");
    default:
        return QStringLiteral("clock.fill");
    }
}

std::vector<int> GoogleDriveQueueFigures::displayOrder(const QList<GoogleDriveQueueItem> &queue)
{
    // A counting sort by rank: stable, and linear in the queue.
    std::vector<int> ranks(queue.size());
    // Each count goes one slot above its rank, so after the running sum start[r] is the first row
    // of rank r. Ranks 3, 0, 2, 0 give the order 1, 3, 2, 0.
    std::array<int, 6> start{};
    for (int i = 0; i < queue.size(); ++i) {
        ranks[i] = rank(queue[i].status);
        ++start[ranks[i] + 1];
    }
    for (size_t r = 1; r < start.size(); ++r)
        start[r] += start[r - 1];
    std::vector<int> order(queue.size());
    for (int i = 0; i < queue.size(); ++i)
        order[start[ranks[i]]++] = i;
    return order;
}

QString GoogleDriveQueueFigures::fileSizeText(qint64 bytes)
{
    const double value = double(std::max<qint64>(bytes, 0));
    if (value >= 1e9)
        return QString::number(value / 1e9, 'f', 2) + QStringLiteral(" GB");
    if (value >= 1e6)
        return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    // Rounding up keeps a file of 1 byte from showing as 0 kB.
    return QString::number(std::ceil(value / 1e3), 'f', 0) + QStringLiteral(" kB");
}

QString GoogleDriveQueueFigures::mebibytesPerSecond(double bytesPerSecond)
{
    return QString::number(bytesPerSecond / 1'048'576.0, 'f', 2) + QStringLiteral(" MiB/s");
}

QString GoogleDriveQueueFigures::oneDecimalPercent(double fraction)
{
    return QString::number(fraction * 100, 'f', 1) + QLatin1Char('%');
}

} // namespace trovara
