// Reading and ranking a Canopy search reply at the 2 MiB cap.
#include "core/lumora/canopy_reply_reader.h"
#include "core/lumora/lumora_tree_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace trovara;

namespace {

// Entries are added until the next one would pass maxBytes, so the reply ends just under the cap
// rather than exactly on it. A cap too small for one entry still gives a well-formed reply with an
// empty data array.
QByteArray syntheticReply(qsizetype maxBytes)
{
    const QStringList cities{QStringLiteral("Jakarta"), QStringLiteral("Bandung"), QStringLiteral("Surabaya"),
                             QStringLiteral("Denpasar"), QStringLiteral("Yogyakarta"), QStringLiteral("Medan")};
    const QStringList kinds{QStringLiteral("Marathon"), QStringLiteral("Fun Run"), QStringLiteral("Trail Run"),
                            QStringLiteral("Half Marathon"), QStringLiteral("Festival Lari"), QStringLiteral("Café Ride")};
    // The fixed seed gives the same cities, kinds and years on every run, so timings from separate
    // runs compare the same bytes.
    QRandomGenerator random(42);
    const QByteArray head = R"({"result":{"data":[)";
    const QByteArray tail = "]}}";
    QByteArray body = head;
    for (int i = 0;; ++i) {
        const QString city = cities.at(random.bounded(int(cities.size())));
        const QString kind = kinds.at(random.bounded(int(kinds.size())));
        // The date stays valid for every i: months run 01 to 09 and days 10 to 19, so i = 12 gives
        // 2025-04-12.
        const QJsonObject entry{
            {QStringLiteral("tag_id"), QStringLiteral("tree-%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("%1 %2 %3").arg(city, kind).arg(2015 + random.bounded(11))},
            {QStringLiteral("location"), QJsonObject{{QStringLiteral("name"), QString(QStringLiteral("Stadion ") + city)},
                                                     {QStringLiteral("city"), city},
                                                     {QStringLiteral("bio"), QStringLiteral("Start pukul 05.00\nRute 42 km")}}},
            {QStringLiteral("event_start_date"), QStringLiteral("2025-0%1-1%2T05:00:00+07:00").arg(1 + i % 9).arg(i % 10)},
            {QStringLiteral("creator"), QJsonObject{{QStringLiteral("username"), QStringLiteral("fotografer%1").arg(i % 50)}}},
            {QStringLiteral("tree_photo_url"), QStringLiteral("https://cdn.lumora.example/covers/%1.jpg").arg(i)},
        };
        // Compact UTF-8, so the size checked below counts bytes, not characters: the é of "Café
        // Ride" takes two.
        const QByteArray item = QJsonDocument(entry).toJson(QJsonDocument::Compact);
        // Tested before appending, with the closing brackets counted in, so the finished reply
        // cannot pass the cap. The 1 is the separating comma, counted for the first entry too
        // although it has none.
        if (body.size() + 1 + item.size() + tail.size() > maxBytes)
            break;
        if (i > 0)
            body.append(',');
        body.append(item);
    }
    return body + tail;
}

// Built once, on the first call, and kept until the process ends, so the benchmarks share
// identical input and the reference stays valid.
const QByteArray &reply()
{
    static const QByteArray bytes = syntheticReply(LumoraTreeService::maximumReplyBytes);
    return bytes;
}

void BM_ReadAndRank(benchmark::State &state)
{
    // Fetched ahead of the loop to keep building the reply out of the measured time.
    const QByteArray &body = reply();
    qsizetype found = 0;
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const QList<Canopy> ranked =
            LumoraTreeService::rankMatches(CanopyReplyReader::canopies(doc.object()), QStringLiteral("jakarta marathon"));
        found = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    // Total bytes over all iterations, from which the library reports throughput.
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["reply_bytes"] = double(body.size());
    state.counters["ranked"] = double(found);
}
BENCHMARK(BM_ReadAndRank)->Unit(benchmark::kMillisecond);

// The JSON parse alone; set against BM_ReadAndRank, it shows what reading the entries and ranking
// them add.
void BM_ParseOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(reply()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_RankOnly(benchmark::State &state)
{
    // Parsed and read once, outside the timing. The list is const, so each iteration ranks the
    // same input in the same order.
    const QList<Canopy> canopies = CanopyReplyReader::canopies(QJsonDocument::fromJson(reply()).object());
    for (auto _ : state)
        benchmark::DoNotOptimize(LumoraTreeService::rankMatches(canopies, QStringLiteral("jakarta marathon")));
    state.counters["canopies"] = double(canopies.size());
}
BENCHMARK(BM_RankOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before the run, since it takes the --benchmark_ options, such as the filter, out
    // of argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
