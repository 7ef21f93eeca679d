/*
 * Turns the state of the upload queue into the numbers and Indonesian texts of the queue screens.
 * A QueueTally follows the queue's feed of changes and keeps counts and bytes per status;
 * Snapshot::of copies those totals and the store's flags into a plain value. The figure functions
 * then work on that value, the totals or bare numbers, so they can be called without a store. A
 * status is used directly as an index into the totals' arrays, and a file of unknown size adds to
 * the counts but not to the bytes.
 */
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
    // Reached when the value is none of the named filters. The switch has no default, so compilers
    // can warn when a new filter is left out.
    return {};
}

// Apart from all, the filters split the statuses without overlap: pending, preparing and uploading
// fall under waiting, and the other three have a filter each.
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

namespace {

// Sizes below 1 stand for unknown and count as zero. Both adding and subtracting go through here,
// so a size that changes from -1 to 500 takes off 0 and adds 500.
qint64 knownSize(qint64 fileSize)
{
    return fileSize < 1 ? 0 : fileSize;
}

bool inFlight(UploadStatus status)
{
    return status == UploadStatus::preparing || status == UploadStatus::uploading;
}

// The finite check has to come first: std::clamp hands a NaN straight back, and a single NaN would
// spoil the whole sum.
double flightProgress(double progress)
{
    return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

} // namespace

// ---- totals

int QueueTotals::total() const
{
    int sum = 0;
    for (const int count : counts)
        sum += count;
    return sum;
}

qint64 QueueTotals::totalBytes() const
{
    qint64 sum = 0;
    for (const qint64 size : bytes)
        sum += size;
    return sum;
}

// Counts from scratch in one pass, by the same rules that QueueTally applies step by step.
QueueTotals QueueTotals::of(const QList<UploadItem> &items)
{
    QueueTotals totals;
    for (const UploadItem &item : items) {
        ++totals.counts[size_t(item.status)];
        totals.bytes[size_t(item.status)] += knownSize(item.fileSize);
        if (inFlight(item.status))
            totals.inFlightProgress += flightProgress(item.progress);
    }
    return totals;
}

// Leaves inFlightProgress alone, since follow() sums it anew at its end.
void QueueTally::add(const UploadItem &item)
{
    ++m_totals.counts[size_t(item.status)];
    m_totals.bytes[size_t(item.status)] += knownSize(item.fileSize);
}

// Fills m_seen in queue order, because follow() looks an item's old status and size up by its
// queue index.
void QueueTally::recount(const UploadQueue &queue)
{
    m_totals = {};
    m_seen.clear();
    m_seen.reserve(size_t(queue.size()));
    m_inFlight.clear();
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const UploadItem &item = queue.at(i);
        add(item);
        m_seen.emplace_back(item.status, item.fileSize);
        if (inFlight(item.status))
            m_inFlight.push_back(int(i));
    }
}

// On return m_seen holds one entry per queue item, with the status and size that are now in the
// totals. The edit step depends on this to know what to take out.
const QueueTotals &QueueTally::follow(const UploadQueue &queue)
{
    const UploadQueue::Changes changes = queue.changesSince(m_cursor);
    if (changes.reset) {
        recount(queue);
    } else {
        for (const int index : changes.edited) {
            const UploadItem &item = queue.at(index);
            // Bound by reference: the assignments at the end of the loop write the new status and
            // size back into m_seen.
            auto &[status, size] = m_seen[size_t(index)];
            // An edit that moved only the progress changes no count or size; the sum at the end
            // picks it up.
            if (status == item.status && size == item.fileSize)
                continue;
            // A handful of items are in flight at a time: kept as a short list.
            if (inFlight(status) && !inFlight(item.status))
                m_inFlight.erase(std::find(m_inFlight.begin(), m_inFlight.end(), index));
            else if (!inFlight(status) && inFlight(item.status))
                m_inFlight.push_back(index);
            // The old status and size must come out before they are overwritten. A 500-byte item
            // going from pending to uploading takes 1 and 500 off pending, then add() puts 1 and
            // 500 on uploading.
            m_totals.counts[size_t(status)] -= 1;
            m_totals.bytes[size_t(status)] -= knownSize(size);
            add(item);
            status = item.status;
            size = item.fileSize;
        }
        // Reserving the queue's capacity, not its size, spares a reallocation at each small
        // append.
        m_seen.reserve(size_t(queue.capacity()));
        for (qsizetype i = changes.appendedFrom; i < queue.size(); ++i) {
            const UploadItem &item = queue.at(i);
            add(item);
            m_seen.emplace_back(item.status, item.fileSize);
            if (inFlight(item.status))
                m_inFlight.push_back(int(i));
        }
    }
    // Progress moves without a change of status: summed anew over the items in flight.
    m_totals.inFlightProgress = 0;
    // Summing again, rather than adding differences, also keeps rounding errors from building up.
    for (const int index : m_inFlight)
        m_totals.inFlightProgress += flightProgress(queue.at(index).progress);
    return m_totals;
}

namespace QueueFigures {

// Advances the tally as a side effect; the totals are copied, so the snapshot stays as it is when
// the tally moves on.
Snapshot Snapshot::of(const UploadStore &store, QueueTally &tally)
{
    Snapshot s;
    s.totals = tally.follow(store.queue());
    s.isUploading = store.isUploading();
    s.isDiscoveringFiles = store.isDiscoveringFiles();
    s.isPreparingUpload = store.isPreparingUpload();
    s.expectedTotalCount = store.expectedTotalCount();
    s.uploadPreparationTotal = store.uploadPreparationTotal();
    s.uploadPreparationMediaTitle = store.uploadPreparationMediaTitle();
    s.uploadSpeedMbps = store.uploadSpeedMbps();
    s.statusMessage = store.statusMessage();
    s.isHeldByUnreadableRecords = store.isHeldByUnreadableRecords();
    return s;
}

bool isWaiting(UploadStatus status)
{
    return status == UploadStatus::pending || status == UploadStatus::preparing || status == UploadStatus::uploading;
}

int waitingCount(const QueueTotals &totals)
{
    return totals.count(UploadStatus::pending) + totals.count(UploadStatus::preparing) +
        totals.count(UploadStatus::uploading);
}

// The larger of the two, so the total never falls below the items present: 30 items with 120
// expected give 120, and 30 with none expected give 30.
int queueTotalCount(const Snapshot &s)
{
    return std::max(s.totals.total(), s.expectedTotalCount);
}

// With 10 items, 4 completed and two in flight at 0.5 and 0.25, the result is 4.75 / 10 = 0.475.
// Failed and duplicate items count in the total but add no progress, so a queue that holds some
// ends below 1.
double queueProgress(const Snapshot &s)
{
    const int total = queueTotalCount(s);
    if (total <= 0)
        return 0;
    const double sum = s.totals.count(UploadStatus::completed) + s.totals.inFlightProgress;
    const double progress = std::min(sum / total, 1.0);
    return std::isfinite(progress) && progress > 0 ? progress : 0;
}

int percent(double fraction)
{
    return int(std::round(fraction * 100));
}

QString uploadSpeedText(double mbps)
{
    // QString::asprintf ignores the locale, so the decimal sign is a point here, unlike in
    // byteCountText.
    return QString::asprintf("%.1f Mbps", mbps);
}

// Seconds are dropped from one hour on: 3725 gives "1j 2m".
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
    const QueueTotals &t = s.totals;
    if (s.isUploading && s.uploadSpeedMbps > 0) {
        // Megabits to bytes: 8 Mbps is 1,000,000 bytes per second, so 90,500,000 remaining bytes
        // take 90.5 s, rounded up to 91 and shown as "1m 31d".
        const double bytesPerSecond = s.uploadSpeedMbps * 1'000'000 * 0.125;
        // Failed files count as still to be sent, and a file being uploaded counts with its full
        // size whatever its progress.
        const qint64 remaining = t.bytes[size_t(UploadStatus::pending)] + t.bytes[size_t(UploadStatus::preparing)] +
            t.bytes[size_t(UploadStatus::uploading)] + t.bytes[size_t(UploadStatus::failed)];
        const double q = double(remaining) / bytesPerSecond;
        // An infinite or NaN value cannot be converted to an integer, so it is caught before the
        // cast.
        if (!std::isfinite(q) || q < 0)
            return QStringLiteral("—");
        return durationText(qint64(std::ceil(q)));
    }
    // Needs every item completed: a queue of completed and failed items with nothing waiting ends
    // at the dash.
    if (t.total() > 0 && t.count(UploadStatus::completed) == t.total())
        return QStringLiteral("Selesai");
    if (waitingCount(t) > 0)
        return QStringLiteral("Menunggu upload");
    return QStringLiteral("—");
}

QString uploadedSizeText(const QueueTotals &totals)
{
    return byteCountText(totals.bytes[size_t(UploadStatus::completed)]) + QStringLiteral(" / ") +
        byteCountText(totals.totalBytes());
}

// The first match wins, so the notice of a held upload replaces the store's own message while a
// run is on.
QString queueStatusLine(const Snapshot &s)
{
    if (s.isUploading && s.isHeldByUnreadableRecords)
        return QStringLiteral("Upload ditahan • menunggu jawaban Anda atau catatan upload terbaca lagi");
    if (s.isUploading)
        return s.statusMessage;
    if (s.isDiscoveringFiles)
        return QStringLiteral("Membaca metadata di background…");
    const int waiting = waitingCount(s.totals);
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
    // The limit is 999.5 because kilobytes are rounded to whole numbers: 999,600 bytes would read
    // "1000 KB", but move up to 0.9996 MB and read "1 MB".
    while (value >= 999.5 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, megabytes to one place, larger units to two, as the file-size style does.
    const int places = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', places);
    // Whole kilobytes skip the trimming, so the zero of "120 KB" stays.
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

// Minutes are not folded into hours: 3725 s gives "62:05". Rounding comes before the split, so
// 59.6 s gives "01:00" and not "00:60".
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
