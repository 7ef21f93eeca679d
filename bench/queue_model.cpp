// The queue screen's list at 1,000, 20,000 and 100,000 items: what one progress update (10 items
// moving, as the store publishes at most ten times a second), the same with one item changing
// status (its row moves), opening the list, a re-filter and a search cost, including the list
// view's repaint of what changed. The queue is the store's own (UploadQueue), changed through its
// edits as a run changes it.
#include "gui/design/lazy_list_view.h"
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/queue_list_model.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace trovara;

namespace {

struct Fixture
{
    const int count;
    UploadQueue queue;
    QueueListModel model{[this]() -> const UploadQueue & { return queue; }};
    LazyListView view;
    int cursor = 0;
    int nextToFinish;

    // Past the items in flight, among the waiting ones.
    static int firstToFinish(int n) { return n / 2 + inFlight(n) + 1; }

    explicit Fixture(int n)
        : count(n)
        , nextToFinish(firstToFinish(n))
    {
        QList<UploadItem> items;
        items.reserve(count);
        for (int i = 0; i < count; ++i) {
            UploadItem item = UploadItem::make(QStringLiteral("IMG_%1.JPG").arg(i), QStringLiteral("/shoot/IMG_%1.JPG").arg(i),
                                               8'000'000 + i);
            // A run in its middle: the first half done, a few failed and duplicates, the next
            // ones uploading.
            if (i < count / 2)
                item.status = i % 97 == 0 ? UploadStatus::failed : (i % 89 == 0 ? UploadStatus::duplicate : UploadStatus::completed);
            else if (i < count / 2 + inFlight(count))
                item.status = UploadStatus::uploading;
            items.append(item);
        }
        queue.assign(items);
        model.sync();
        view.setItemDelegate(new QueueItemDelegate(&view));
        view.setModel(&model);
        // As the screen sets it up: rows of their own heights, kept per item.
        view.setRowIdentity([this](int row) {
            return LazyListView::RowIdentity{model.queueIndexAt(row), model.revisionAt(row)};
        });
        view.resize(1100, 700);
        view.show();
        QApplication::processEvents();
    }

    static int inFlight(int n) { return std::min(200, n / 4); }

    // Ten uploads in flight move on, as one published progress step does.
    void progressStep()
    {
        for (int k = 0; k < 10; ++k) {
            queue.editAt(count / 2 + (cursor + k) % inFlight(count),
                         [](UploadItem &item) { item.progress = std::fmod(item.progress + 0.07, 1.0); });
        }
        ++cursor;
    }
};

// One list on screen at a time, as in the program.
std::unique_ptr<Fixture> &current()
{
    static std::unique_ptr<Fixture> fixture;
    return fixture;
}

Fixture &fixture(int count)
{
    if (!current() || current()->count != count) {
        current().reset();
        current() = std::make_unique<Fixture>(count);
    }
    return *current();
}

void BM_ProgressUpdate(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    f.model.setFilter(QueueFilter::all);
    f.model.setSearchText(QString());
    for (auto _ : state) {
        f.progressStep();
        f.model.sync();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProgressUpdate)->Arg(1000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ProgressUpdateWithFinishedItem(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const int first = Fixture::firstToFinish(f.count);
    for (auto _ : state) {
        f.progressStep();
        // One item finishes each step: it moves among the rows.
        f.queue.editAt(f.nextToFinish, [](UploadItem &item) { item.status = UploadStatus::completed; });
        f.nextToFinish = f.nextToFinish + 1 < f.count ? f.nextToFinish + 1 : first;
        f.model.sync();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProgressUpdateWithFinishedItem)->Arg(1000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Opening the queue screen: a new list over the queue as it stands, shown once.
void BM_OpenList(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        QueueListModel model([&f]() -> const UploadQueue & { return f.queue; });
        f.view.setModel(&model);
        f.view.setRowIdentity([&model](int row) {
            return LazyListView::RowIdentity{model.queueIndexAt(row), model.revisionAt(row)};
        });
        QApplication::processEvents();
        f.view.setModel(&f.model);
        f.view.setRowIdentity([&f](int row) {
            return LazyListView::RowIdentity{f.model.queueIndexAt(row), f.model.revisionAt(row)};
        });
    }
    QApplication::processEvents();
}
BENCHMARK(BM_OpenList)->Arg(1000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Refilter(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    bool waiting = false;
    for (auto _ : state) {
        waiting = !waiting;
        f.model.setFilter(waiting ? QueueFilter::waiting : QueueFilter::all);
        QApplication::processEvents();
    }
    f.model.setFilter(QueueFilter::all);
}
BENCHMARK(BM_Refilter)->Arg(1000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        f.model.setSearchText(typed ? QStringLiteral("img_19") : QString());
        QApplication::processEvents();
    }
    f.model.setSearchText(QString());
}
BENCHMARK(BM_Search)->Arg(1000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The list view goes before the application object.
    current().reset();
    return 0;
}
