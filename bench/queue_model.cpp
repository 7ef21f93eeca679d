// The queue screen's list with 20,000 items: what one progress update (10 items moving, as the
// store publishes at most ten times a second) and one re-filter or search cost, including the
// list view's repaint of what changed.
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/queue_list_model.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

using namespace trovara;

namespace {

constexpr int kItems = 20'000;

struct Fixture
{
    QList<UploadItem> items;
    QueueListModel model{[this]() -> const QList<UploadItem> & { return items; }};
    QListView view;
    int cursor = 0;

    Fixture()
    {
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            UploadItem item = UploadItem::make(QStringLiteral("IMG_%1.JPG").arg(i), QStringLiteral("/shoot/IMG_%1.JPG").arg(i),
                                               8'000'000 + i);
            // A run in its middle: the first half done, a few failed and duplicates.
            if (i < kItems / 2)
                item.status = i % 97 == 0 ? UploadStatus::failed : (i % 89 == 0 ? UploadStatus::duplicate : UploadStatus::completed);
            items.append(item);
        }
        model.sync();
        view.setUniformItemSizes(true);
        view.setItemDelegate(new QueueItemDelegate(&view));
        view.setModel(&model);
        view.resize(1100, 700);
        view.show();
        QApplication::processEvents();
    }

    // Ten uploads in flight move on, as one published progress step does.
    void progressStep()
    {
        for (int k = 0; k < 10; ++k) {
            UploadItem &item = items[kItems / 2 + (cursor + k) % 200];
            item.status = UploadStatus::uploading;
            item.progress = std::fmod(item.progress + 0.07, 1.0);
        }
        ++cursor;
    }
};

std::unique_ptr<Fixture> &fixtureHolder()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture &fixture()
{
    if (!fixtureHolder())
        fixtureHolder() = std::make_unique<Fixture>();
    return *fixtureHolder();
}

void BM_ProgressUpdate(benchmark::State &state)
{
    Fixture &f = fixture();
    f.model.setFilter(QueueFilter::all);
    f.model.setSearchText(QString());
    for (auto _ : state) {
        f.progressStep();
        f.model.sync();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProgressUpdate)->Unit(benchmark::kMillisecond);

void BM_ProgressUpdateWithFinishedItem(benchmark::State &state)
{
    Fixture &f = fixture();
    int next = kItems / 2 + 300;
    for (auto _ : state) {
        f.progressStep();
        // One item finishes each step: the order changes.
        f.items[next].status = UploadStatus::completed;
        next = next + 1 < kItems ? next + 1 : kItems / 2 + 300;
        f.model.sync();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProgressUpdateWithFinishedItem)->Unit(benchmark::kMillisecond);

void BM_Refilter(benchmark::State &state)
{
    Fixture &f = fixture();
    bool waiting = false;
    for (auto _ : state) {
        waiting = !waiting;
        f.model.setFilter(waiting ? QueueFilter::waiting : QueueFilter::all);
        QApplication::processEvents();
    }
    f.model.setFilter(QueueFilter::all);
}
BENCHMARK(BM_Refilter)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State &state)
{
    Fixture &f = fixture();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        f.model.setSearchText(typed ? QStringLiteral("img_19") : QString());
        QApplication::processEvents();
    }
    f.model.setSearchText(QString());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The list view goes before the application object.
    fixtureHolder().reset();
    return 0;
}
