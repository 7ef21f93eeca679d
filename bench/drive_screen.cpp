// The Drive page with a large queue and a large folder list: how long the GUI thread is held by one
// published change of a running queue (items move on, the figures change, the visible rows repaint),
// by the first drawing of the page, and by a keystroke, an opened folder and a breadcrumb step in the
// folder picker. Each is measured beside what a Qt screen would do without a model (a QListWidget
// with one item per row, rebuilt or filtered), alternating the two, and printed with the mean, the
// worst single step and their ratio. Sizes grow 1k → 10k → 100k (queue) and 1k → 2k → 20k (folders).
#include "gui/drive/destination_folder_listing.h"
#include "gui/drive/destination_folder_picker.h"
#include "gui/drive/google_drive_queue_card.h"
#include "gui/drive/google_drive_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace trovara;

namespace {

struct Timing
{
    double meanMs = 0;
    double worstMs = 0;
};

// Runs `step` `count` times, each followed by the event loop's repaint; the time of each step.
struct Sampler
{
    double total = 0;
    double worst = 0;
    int count = 0;

    void measure(const std::function<void()> &step)
    {
        QElapsedTimer timer;
        timer.start();
        step();
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
        ++count;
    }
    Timing timing() const { return {count ? total / count : 0, worst}; }
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

void report(const char *what, int size, Timing ours, Timing reference)
{
    std::printf("%-34s %7d   ours %8.2f ms (worst %8.2f)   QListWidget %9.2f ms (worst %9.2f)   ratio %6.2f\n", what, size,
                ours.meanMs, ours.worstMs, reference.meanMs, reference.worstMs,
                ours.meanMs > 0 ? reference.meanMs / ours.meanMs : 0.0);
    std::fflush(stdout);
}

GoogleDriveScreenState queueState(int items)
{
    GoogleDriveScreenState s;
    s.isConnected = true;
    s.isOAuthConfigured = true;
    s.selectedFolderID = QStringLiteral("dest");
    s.selectedFolderName = QStringLiteral("Lari Pagi");
    s.folders = {GoogleDriveFolder{QStringLiteral("dest"), QStringLiteral("Lari Pagi"), QStringList{"root"}}};
    s.isQueueUploadStarted = true;
    s.currentUploadConcurrencyLimit = 4;
    s.queue.reserve(items);
    for (int i = 0; i < items; ++i) {
        // A run in its middle: the first half uploaded, a few failed and duplicates.
        const QString status = i < items / 2 ? (i % 97 == 0 ? GoogleDriveQueueItem::failed
                                                            : (i % 89 == 0 ? GoogleDriveQueueItem::duplicate
                                                                           : GoogleDriveQueueItem::succeeded))
                                             : GoogleDriveQueueItem::waiting;
        s.queue.append(GoogleDriveQueueItem(QStringLiteral("IMG_%1.JPG").arg(i), QStringLiteral("/shoot/IMG_%1.JPG").arg(i),
                                            QStringLiteral("fp%1").arg(i), QStringLiteral("dest"), status,
                                            QStringLiteral("Ditambahkan ke antrean. Tekan Mulai Upload untuk memulai."),
                                            std::nullopt, QStringLiteral("8000000|1.0")));
    }
    return s;
}

// One published change of a running queue: the upload in flight finishes and the next starts.
void advance(GoogleDriveScreenState &s, int &cursor)
{
    const int n = int(s.queue.size());
    const int done = n / 2 + cursor % (n / 2);
    s.queue[done].status = GoogleDriveQueueItem::succeeded;
    s.queue[done].detail = QStringLiteral("Tersimpan dan diverifikasi di folder Google Drive tujuan.");
    const int next = n / 2 + (cursor + 1) % (n / 2);
    s.queue[next].status = GoogleDriveQueueItem::uploading;
    s.queue[next].detail = QStringLiteral("Memeriksa duplikat; jika belum ada, upload langsung dimulai…");
    s.currentUploadFileName = s.queue[next].fileName;
    s.currentUploadTotalBytes = 8'000'000;
    s.currentUploadBytesSent = (cursor * 700'000) % 8'000'000;
    s.currentUploadProgress = double(s.currentUploadBytesSent) / 8e6;
    s.currentUploadBytesPerSecond = 3.2e6;
    ++cursor;
}

// The reference: every row an item of a list widget, rebuilt for each published change.
void rebuildListWidget(QListWidget &list, const GoogleDriveScreenState &s)
{
    list.setUpdatesEnabled(false);
    list.clear();
    for (const GoogleDriveQueueItem &item : s.queue)
        list.addItem(item.fileName + QStringLiteral(" — ") + item.status + QLatin1Char('\n') + item.detail);
    list.setUpdatesEnabled(true);
}

void queueBenchmarks(int items, int steps)
{
    GoogleDriveScreenState s = queueState(items);

    // First drawing of the page.
    Sampler openOurs;
    Sampler openReference;
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<GoogleDriveView> view;
        openOurs.measure([&] {
            view = std::make_unique<GoogleDriveView>();
            view->resize(1100, 800);
            view->apply(s);
            view->show();
        });
        view.reset();
        std::unique_ptr<QListWidget> list;
        openReference.measure([&] {
            list = std::make_unique<QListWidget>();
            list->resize(1100, 800);
            rebuildListWidget(*list, s);
            list->show();
        });
    }
    report("page opens with the queue", items, openOurs.timing(), openReference.timing());

    GoogleDriveView view;
    view.resize(1100, 800);
    view.apply(s);
    view.show();
    QListWidget list;
    list.resize(1100, 800);
    rebuildListWidget(list, s);
    list.show();
    QApplication::processEvents();
    Sampler ours;
    Sampler reference;
    int cursor = 0;
    for (int i = 0; i < steps; ++i) {
        advance(s, cursor);
        ours.measure([&] { view.apply(s); });
        reference.measure([&] { rebuildListWidget(list, s); });
    }
    report("queue: one published change", items, ours.timing(), reference.timing());
}

QList<GoogleDriveFolder> folderTree(int count)
{
    // Event folders at the top, each with day folders, each day with a few camera folders.
    QList<GoogleDriveFolder> folders;
    folders.reserve(count);
    int made = 0;
    for (int event = 0; made < count; ++event) {
        const QString eventID = QStringLiteral("e%1").arg(event);
        folders.append({eventID, QStringLiteral("Acara %1").arg(event), QStringList{"root"}});
        ++made;
        for (int day = 0; day < 5 && made < count; ++day) {
            const QString dayID = eventID + QStringLiteral("d%1").arg(day);
            folders.append({dayID, QStringLiteral("Hari %1 Acara %2").arg(day).arg(event), QStringList{eventID}});
            ++made;
            for (int cam = 0; cam < 3 && made < count; ++cam, ++made)
                folders.append({dayID + QStringLiteral("c%1").arg(cam), QStringLiteral("Kamera %1").arg(cam),
                                QStringList{dayID}});
        }
    }
    std::sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    return folders;
}

// The reference picker: every folder an item, filtered by hiding rows.
void filterListWidget(QListWidget &list, const QList<GoogleDriveFolder> &folders, const QString &search,
                      const QList<GoogleDriveFolder> &path)
{
    const std::vector<int> rows = DestinationFolderListing::filteredDestinationFolders(folders, search, path);
    std::vector<bool> shown(folders.size(), false);
    for (int r : rows)
        shown[r] = true;
    list.setUpdatesEnabled(false);
    for (int i = 0; i < list.count(); ++i)
        list.setRowHidden(i, !shown[i]);
    list.setUpdatesEnabled(true);
}

void pickerBenchmarks(int count, int steps)
{
    GoogleDriveScreenState s;
    s.isConnected = true;
    s.folders = folderTree(count);
    s.selectedFolderID = s.folders.first().id;
    DestinationFolderPicker picker;
    picker.resize(432, 442);
    picker.apply(s);
    picker.show();
    QListWidget list;
    list.resize(432, 442);
    for (const GoogleDriveFolder &folder : s.folders)
        list.addItem(folder.name);
    list.show();
    QApplication::processEvents();

    const QString typed[] = {QStringLiteral("a"), QStringLiteral("ac"), QStringLiteral("aca"), QStringLiteral("acara 1"),
                             QString()};
    Sampler ours;
    Sampler reference;
    for (int i = 0; i < steps; ++i) {
        const QString &text = typed[i % 5];
        ours.measure([&] { picker.setSearchText(text); });
        reference.measure([&] { filterListWidget(list, s.folders, text, {}); });
    }
    report("picker: one keystroke", count, ours.timing(), reference.timing());

    Sampler openOurs;
    Sampler openReference;
    const GoogleDriveFolder deep = s.folders.last();
    for (int i = 0; i < steps; ++i) {
        openOurs.measure([&] { picker.openFolder(deep); });
        openReference.measure([&] {
            filterListWidget(list, s.folders, QString(), DestinationFolderListing::navigationPathTo(deep, s.folders));
        });
        openOurs.measure([&] { picker.truncatePath(0); });
        openReference.measure([&] { filterListWidget(list, s.folders, QString(), {}); });
    }
    report("picker: open folder / back to top", count, openOurs.timing(), openReference.timing());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::printf("Drive page on the GUI thread; load average %s\n", qPrintable(loadAverage()));
    for (int items : {1'000, 10'000, 100'000})
        queueBenchmarks(items, items >= 100'000 ? 10 : 40);
    for (int folders : {1'000, 2'000, 20'000})
        pickerBenchmarks(folders, 30);
    std::printf("load average after %s\n", qPrintable(loadAverage()));
    return 0;
}
