#include "gui/upload/queue_figures.h"

#include "core/upload/upload_store.h"

#include <QLocale>

#include <cmath>

namespace trovara {

QString title(QueueFilter filter)
{
    switch (filter) {
    case QueueFilter::all: return QStringLiteral("Semua status");
    case QueueFilter::waiting: return QStringLiteral("Menunggu / Aktif");
    case QueueFilter::completed: return QStringLiteral("Selesai");
    case QueueFilter::failed: return QStringLiteral("Gagal");
    case QueueFilter::duplicate: return QStringLiteral("Duplikat");
    }
    return {};
}

bool filterShows(QueueFilter filter, UploadStatus status)
{
    switch (filter) {
    case QueueFilter::all: return true;
    case QueueFilter::waiting: return QueueFigures::isWaiting(status);
    case QueueFilter::completed: return status == UploadStatus::completed;
    case QueueFilter::failed: return status == UploadStatus::failed;
    case QueueFilter::duplicate: return status == UploadStatus::duplicate;
    }
    return false;
}

namespace QueueFigures {

namespace {

qint64 knownSize(const UploadItem &item)
{
    return item.fileSize < 1 ? 0 : item.fileSize;
}

} // namespace

Snapshot Snapshot::of(const UploadStore &store)
{
    Snapshot s;
    s.items = &store.items();
    s.isUploading = store.isUploading();
    s.isDiscoveringFiles = store.isDiscoveringFiles();
    s.isPreparingUpload = store.isPreparingUpload();
    s.expectedTotalCount = store.expectedTotalCount();
    s.uploadPreparationTotal = store.uploadPreparationTotal();
    s.uploadPreparationMediaTitle = store.uploadPreparationMediaTitle();
    s.uploadSpeedMbps = store.uploadSpeedMbps();
    s.statusMessage = store.statusMessage();
    return s;
}

bool isWaiting(UploadStatus status)
{
    return status == UploadStatus::pending || status == UploadStatus::preparing || status == UploadStatus::uploading;
}

int waitingCount(const QList<UploadItem> &items)
{
    return int(std::count_if(items.cbegin(), items.cend(), [](const UploadItem &i) { return isWaiting(i.status); }));
}

int completedCount(const QList<UploadItem> &items)
{
    return int(std::count_if(items.cbegin(), items.cend(),
                             [](const UploadItem &i) { return i.status == UploadStatus::completed; }));
}

int queueTotalCount(const Snapshot &s)
{
    return std::max(int(s.items->size()), s.expectedTotalCount);
}

double queueProgress(const Snapshot &s)
{
    const int total = queueTotalCount(s);
    if (total <= 0)
        return 0;
    double sum = 0;
    for (const UploadItem &item : *s.items) {
        if (item.status == UploadStatus::completed)
            sum += 1;
        else if (item.status == UploadStatus::preparing || item.status == UploadStatus::uploading)
            sum += std::isfinite(item.progress) ? std::clamp(item.progress, 0.0, 1.0) : 0.0;
    }
    const double progress = std::min(sum / total, 1.0);
    return std::isfinite(progress) && progress > 0 ? progress : 0;
}

int percent(double fraction)
{
    return int(std::round(fraction * 100));
}

QString uploadSpeedText(double mbps)
{
    return QString::asprintf("%.1f Mbps", mbps);
}

QString durationText(qint64 t)
{
    if (t >= 3600)
        return QStringLiteral("%1j %2m").arg(t / 3600).arg((t % 3600) / 60);
    if (t >= 60)
        return QStringLiteral("%1m %2d").arg(t / 60).arg(t % 60);
    return QStringLiteral("%1d").arg(t);
}

QString remainingTimeText(const Snapshot &s)
{
    if (s.isUploading && s.uploadSpeedMbps > 0) {
        const double bytesPerSecond = s.uploadSpeedMbps * 1'000'000 * 0.125;
        qint64 remaining = 0;
        for (const UploadItem &item : *s.items) {
            if (isWaiting(item.status) || item.status == UploadStatus::failed)
                remaining += knownSize(item);
        }
        const double q = double(remaining) / bytesPerSecond;
        if (!std::isfinite(q) || q < 0)
            return QStringLiteral("—");
        return durationText(qint64(std::ceil(q)));
    }
    if (!s.items->isEmpty() && completedCount(*s.items) == s.items->size())
        return QStringLiteral("Selesai");
    if (waitingCount(*s.items) > 0)
        return QStringLiteral("Menunggu upload");
    return QStringLiteral("—");
}

QString uploadedSizeText(const QList<UploadItem> &items)
{
    qint64 done = 0;
    qint64 all = 0;
    for (const UploadItem &item : items) {
        all += knownSize(item);
        if (item.status == UploadStatus::completed)
            done += knownSize(item);
    }
    return byteCountText(done) + QStringLiteral(" / ") + byteCountText(all);
}

QString queueStatusLine(const Snapshot &s)
{
    if (s.isUploading)
        return s.statusMessage;
    if (s.isDiscoveringFiles)
        return QStringLiteral("Membaca metadata di background…");
    const int waiting = waitingCount(*s.items);
    if (waiting > 0)
        return QStringLiteral("Siap untuk upload • %1 file menunggu").arg(waiting);
    return QStringLiteral("Tidak ada file yang menunggu upload");
}

QString headerSubtitle(const Snapshot &s)
{
    if (s.isDiscoveringFiles)
        return QStringLiteral("Membaca file • %1 file terdeteksi").arg(queueTotalCount(s));
    if (s.isPreparingUpload)
        return QStringLiteral("Menyiapkan %1 %2 untuk upload…")
            .arg(s.uploadPreparationTotal)
            .arg(s.uploadPreparationMediaTitle.toLower());
    return QStringLiteral("Pantau progres upload, kecepatan, status, dan kelola antrean media");
}

QString byteCountText(qint64 bytes)
{
    const QLocale locale;
    if (bytes <= 0)
        return QStringLiteral("0 KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 999.5 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, megabytes to one place, larger units to two, as the file-size style does.
    const int places = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', places);
    if (places > 0) {
        // Trailing zeros of the fraction are dropped ("2 MB", "1,5 GB").
        const QChar point = locale.decimalPoint().at(0);
        while (number.endsWith(QLatin1Char('0')) && number.contains(point))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString uploadDurationText(const std::optional<double> &seconds)
{
    if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds))
        return QStringLiteral("—");
    const qint64 whole = qint64(std::round(*seconds));
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

int statusRank(UploadStatus status)
{
    switch (status) {
    case UploadStatus::pending: return 0;
    case UploadStatus::preparing: return 1;
    case UploadStatus::uploading: return 2;
    case UploadStatus::failed: return 3;
    case UploadStatus::duplicate: return 4;
    case UploadStatus::completed: return 5;
    }
    return 6;
}

} // namespace QueueFigures
} // namespace trovara
