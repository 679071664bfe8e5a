// What a shared cache folder and shards save: one run of every object against two shards at once
// (then the run that assembles them) and against a run that finds every file in the cache.
//
// Run:  <build>/bench/bench_cache                       (1000 generated objects)
//       TESVIRA_BENCH_OBJECTS=100 <build>/bench/bench_cache   (a quicker look)
//
// Every run exports PNG, PDF, ZIP and the booklet with 2 workers, as one CI job would.
// Counters (seconds of wall time): cold_s, a run into an empty cache; shards_s, two shards started
// at once into another empty cache, until both ended; assemble_s, the run without --shard after
// them; and shards_pct, the shards and the assembling run together as a share of the cold run;
// warm_s, a run into another output folder with the first cache, and warm_pct, its share of the
// cold run. Two shards on one machine share its processors: the shards pay off across machines.
#include "engine/run/exportrun.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "benchdrawing.h"

namespace {

double seconds_of(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

ExportRequest request_for(const QString &drawing, const QString &out, const QString &cache)
{
    ExportRequest request;
    request.inputfile = drawing;
    request.pattern = QStringLiteral("^obj\\d+$");
    request.outputdir = out;
    request.formats = FormatSet{Format::Png, Format::Pdf, Format::Booklet, Format::Zip};
    request.inkscape_path = QStringLiteral("/usr/bin/inkscape");
    request.ghostscript_path = QStringLiteral("/usr/bin/gs");
    request.threads = 2;
    request.cache_dir = cache;
    return request;
}

void check(const ExportResult &result, int *files = nullptr)
{
    if (!result.succeeded())
        throw std::runtime_error("a run failed");
    if (files)
        *files = result.files.size();
}

void BM_Cache(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("TESVIRA_BENCH_OBJECTS"))
        qputenv("TESVIRA_BENCH_OBJECTS", "1000");
    const benchdrawing::Drawing &drawing = benchdrawing::drawing();

    for (auto _ : state) {
        QTemporaryDir work;
        const auto folder = [&work](const char *name) { return work.filePath(QLatin1String(name)); };
        int cold_files = 0, warm_files = 0, assembled_files = 0;
        const double cold = seconds_of(
            [&] { check(ExportRun(request_for(drawing.path, folder("cold"), folder("cache"))).run(), &cold_files); });

        const double shards = seconds_of([&] {
            ExportRun *runs[2];
            std::unique_ptr<ExportRun> owned[2];
            ExportResult results[2];
            for (int s = 0; s < 2; ++s) {
                ExportRequest request = request_for(drawing.path, folder(s == 0 ? "shard1" : "shard2"),
                                                    folder("shared-cache"));
                request.shard = s + 1;
                request.shard_count = 2;
                owned[s] = std::make_unique<ExportRun>(request);
                runs[s] = owned[s].get();
                QObject::connect(runs[s], &ExportRun::finished,
                                 [&results, s](const ExportResult &r) { results[s] = r; });
                runs[s]->start();
            }
            for (int s = 0; s < 2; ++s) {
                runs[s]->wait();
                check(results[s]);
            }
        });
        const double assemble = seconds_of([&] {
            check(ExportRun(request_for(drawing.path, folder("assembled"), folder("shared-cache"))).run(),
                  &assembled_files);
        });
        const double warm = seconds_of(
            [&] { check(ExportRun(request_for(drawing.path, folder("warm"), folder("cache"))).run(), &warm_files); });
        if (warm_files != cold_files || assembled_files != cold_files)
            throw std::runtime_error("a run made another number of files");

        state.SetIterationTime(cold);
        state.counters["objects"] = drawing.ids.size();
        state.counters["files"] = cold_files;
        state.counters["cold_s"] = cold;
        state.counters["shards_s"] = shards;
        state.counters["assemble_s"] = assemble;
        state.counters["shards_pct"] = 100.0 * (shards + assemble) / cold;
        state.counters["warm_s"] = warm;
        state.counters["warm_pct"] = 100.0 * warm / cold;
    }
}
BENCHMARK(BM_Cache)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
