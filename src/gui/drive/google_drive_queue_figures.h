#pragma once

#include "core/drive/google_drive_records.h"

#include <QList>
#include <QString>

#include <vector>

namespace trovara {

// The Drive queue card's tallies and texts, from one scan of the queue. Status texts are compared
// whole; any state the card does not know is drawn as waiting and counts only in the total.
struct GoogleDriveQueueFigures
{
    int total = 0;
    int succeeded = 0;
    int failed = 0;
    int uploading = 0;

    static GoogleDriveQueueFigures of(const QList<GoogleDriveQueueItem> &queue);

    // Uploaded items over all items, 0 … 1; 0 for an empty queue.
    double queueProgress() const;
    // "<p>%" with the fraction dropped.
    QString percentText() const;
    QString summaryText() const;
    QString uploadedOfTotalText() const;

    // Uploading 0, uploaded 1, failed 2, waiting 3, anything else 4.
    static int rank(const QString &status);
    static QString symbolName(const QString &status);
    // Uploads in flight first, then uploaded, failed, waiting and the rest, each in queue order.
    static std::vector<int> displayOrder(const QList<GoogleDriveQueueItem> &queue);

    // Decimal kB, MB or GB.
    static QString fileSizeText(qint64 bytes);
    // "%.2f MiB/s" with a decimal point whatever the locale.
    static QString mebibytesPerSecond(double bytesPerSecond);
    // "%.1f%%" of a fraction.
    static QString oneDecimalPercent(double fraction);
};

} // namespace trovara
