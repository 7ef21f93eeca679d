// The home dashboard during an upload run: 500 finished items archived for the dashboard and
// 1,000, 10,000, 20,000 or 100,000 live queue items, of which a run uploads four at a time.
// Measured per recompute: the page's whole redraw from the stores (today's counters, the recent
// activity of 24 hours newest first, the recap of the period and the activity list's model), as
// the page does it once per coalesced change. Also counted: how many store changes one recompute
// covers while the run goes on (the coalescing), and the time of the model's snapshot alone.
//
// No other program computes this page, so there is no outside tool to compare with; the figure to
// hold against is the 16 ms of one frame at 60 Hz.
#include "private_home.h"

#include "core/dashboard/dashboard_home_model.h"
#include "core/upload/upload_store.h"
#include "gui/dashboard/dashboard_home_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace trovara;

namespace {

QList<QUrl> makeFiles(const QTemporaryDir &dir, const QString &prefix, int count)
{
    QList<QUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1_%2.JPG").arg(prefix).arg(i, 6, 10, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(path.toUtf8());
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

void settle(UploadStore &store)
{
    while (store.isDiscoveringFiles()
           || std::any_of(store.items().cbegin(), store.items().cend(), [](const UploadItem &item) {
                  return item.status == UploadStatus::pending && !item.fingerprint;
              }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A store with 500 archived items and `live` queued ones, and the page shown on it.
struct Fixture
{
    QTemporaryDir dir;
    UploadStore store;
    std::unique_ptr<DashboardHomeView> view;
    QList<QUuid> waiting;
    qsizetype next = 0;

    explicit Fixture(int live)
    {
        QCoro::waitFor(store.addFilesBatch(makeFiles(dir, QStringLiteral("DONE"), 500)));
        settle(store);
        for (const UploadItem &item : store.items())
            store.markCompleted(item.id, QStringLiteral("https://lumora.example/p/") + item.fileName, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        store.clearAll();
        QCoro::waitFor(store.addFilesBatch(makeFiles(dir, QStringLiteral("IMG"), live)));
        settle(store);
        for (const UploadItem &item : store.items())
            waiting.append(item.id);
        view = std::make_unique<DashboardHomeView>(&store, nullptr);
        view->resize(1100, 720);
        view->show();
        view->model()->setUploadHistoryRange(UploadHistoryRange::all);
        QCoreApplication::processEvents();
    }

    // One step of a run: the next four items start, and the four before them finish.
    void step()
    {
        for (int i = 0; i < 4 && next < waiting.size(); ++i, ++next) {
            store.markUploading(waiting.at(next), 0.1);
            if (next >= 4) {
                const QUuid &done = waiting.at(next - 4);
                if (next % 97 == 0)
                    store.markFailed(done, QStringLiteral("Koneksi ke Lumora terputus."));
                else
                    store.markCompleted(done, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
            }
        }
    }
};

void Recompute(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    int recomputes = 0;
    int storeChanges = 0;
    QObject::connect(fixture.view->model(), &DashboardHomeModel::changed, [&] { ++recomputes; });
    QObject::connect(&fixture.store, &UploadStore::itemsChanged, [&] { ++storeChanges; });
    QElapsedTimer timer;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.step();
        fixture.step();
        state.ResumeTiming();
        timer.start();
        // The coalesced change of the two steps reaches the page here: one redraw.
        QCoreApplication::processEvents();
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    state.counters["store_changes_per_recompute"] = recomputes > 0 ? double(storeChanges) / recomputes : 0;
    state.counters["worst_ms"] = worst;
    state.counters["visible_items"] = double(fixture.store.dashboardVisibleItems().size());
}

void Snapshot(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        fixture.step();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture.view->model()->snapshot());
    }
}

BENCHMARK(Recompute)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(Snapshot)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
