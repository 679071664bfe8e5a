// Batched rendering against one Inkscape process per file and against Inkscape's own batches.
//
// Run:  <build>/bench/bench_render            (100 generated objects, 2 workers)
//       TESVIRA_BENCH_OBJECTS=20 <build>/bench/bench_render   (a quicker look)
//
// BM_Render exports every object to PNG, PDF, EPS and plain SVG (RGB, 400 files for 100 objects)
// three ways, with 2 at a time each:
//   batch_s       a whole export run with RenderMode::Batch (one Inkscape shell per worker);
//   per_object_s  the same run with RenderMode::PerObject (one Inkscape process per file);
//   inkscape_s    Inkscape alone: per format one process with all the objects' exports in its
//                 --actions, two such processes at a time (plain SVG reopens the drawing per object,
//                 as its export prunes the open document).
// The ratios: batch_vs_inkscape (target at most 1.5) and per_object_vs_batch (target at least 10).
// peak_rss_mib_*: the highest sum of the resident memory of this process's child processes, sampled
// every 20 ms during the run (the outside programs only, not this process).
//
// BM_BatchMemory: the batched run alone, for drawings too large to export one process per file
// (TESVIRA_BENCH_OBJECTS=2000): its peak against that of one Inkscape process exporting one object
// of the same drawing. Shells that grew with every object exported would show far above two such
// processes (shells_vs_one_each).
#include "engine/process/launcher.h"
#include "engine/run/exportrun.h"
#include "engine/run/workerpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "benchdrawing.h"
#include "memorysampler.h"

namespace {

using benchdrawing::drawing;
using benchdrawing::quiet_output;
using benchmemory::MemorySampler;

const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const int dpi = 96;
const int workers = 2;

struct Timed {
    double seconds = 0;
    double peak_mib = 0;
    bool complete = false;
};

QString fresh_folder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

Timed run_export(RenderMode mode, const QString &outputdir)
{
    ExportRequest request;
    request.inputfile = drawing().path;
    request.inkscape_path = inkscape;
    request.ghostscript_path = QStringLiteral("/usr/bin/gs");
    request.outputdir = outputdir;
    request.pattern = QStringLiteral("obj");
    request.dpi = dpi;
    request.threads = workers;
    request.formats.set(Format::Png);
    request.formats.set(Format::Pdf);
    request.formats.set(Format::Eps);
    request.formats.set(Format::Svg);
    request.render_mode = mode;
    request.probe_tools = false;

    ExportRun run(request);
    MemorySampler memory;
    QElapsedTimer clock;
    clock.start();
    const ExportResult result = run.run();
    Timed timed;
    timed.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.peak_mib = memory.finish();
    timed.complete = result.failures.isEmpty() && result.files.size() == 4 * drawing().ids.size();
    return timed;
}

// Inkscape's own batches: one process per format with every object's export, two at a time.
Timed run_inkscape(const QString &outputdir)
{
    std::atomic<int> failed{0};
    MemorySampler memory;
    QElapsedTimer clock;
    clock.start();
    {
        WorkerPool pool(workers);
        for (const QString type : {"png", "pdf", "eps", "svg"}) {
            QStringList actions;
            const bool svg = type == QLatin1String("svg");
            for (const QString &id : drawing().ids) {
                if (svg)
                    actions << QStringLiteral("file-open:") + drawing().path;
                actions << QStringLiteral("export-id:") + id << QStringLiteral("export-id-only")
                        << QStringLiteral("export-dpi:%1").arg(dpi) << QStringLiteral("export-type:") + type;
                if (svg)
                    actions << QStringLiteral("export-plain-svg");
                actions << QStringLiteral("export-filename:%1/%2.%3").arg(outputdir, id, type)
                        << QStringLiteral("export-do");
                if (svg)
                    actions << QStringLiteral("file-close");
            }
            const QStringList args{inkscape, QStringLiteral("--actions=") + actions.join(QLatin1Char(';')),
                                   drawing().path};
            pool.submit([args, &failed] {
                try {
                    if (launch_and_wait(args, quiet_output()) != 0)
                        ++failed;
                } catch (...) {
                    ++failed;
                }
            });
        }
    }
    Timed timed;
    timed.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.peak_mib = memory.finish();
    timed.complete = failed == 0 && QDir(outputdir).entryList(QDir::Files).size() == 4 * drawing().ids.size();
    return timed;
}

QString bench_root()
{
    static QTemporaryDir root;
    return root.path();
}

void BM_Render(benchmark::State &state)
{
    Timed batch;
    Timed per_object;
    Timed own;
    for (auto _ : state) {
        own = run_inkscape(fresh_folder(bench_root() + QStringLiteral("/inkscape")));
        batch = run_export(RenderMode::Batch, fresh_folder(bench_root() + QStringLiteral("/batch")));
        per_object = run_export(RenderMode::PerObject, fresh_folder(bench_root() + QStringLiteral("/per-object")));
        if (!batch.complete || !per_object.complete || !own.complete) {
            state.SkipWithError("a run did not make every file");
            return;
        }
        state.SetIterationTime(batch.seconds);
    }
    state.counters["objects"] = drawing().ids.size();
    state.counters["batch_s"] = batch.seconds;
    state.counters["per_object_s"] = per_object.seconds;
    state.counters["inkscape_s"] = own.seconds;
    state.counters["batch_vs_inkscape"] = batch.seconds / own.seconds;
    state.counters["per_object_vs_batch"] = per_object.seconds / batch.seconds;
    state.counters["peak_rss_mib_batch"] = batch.peak_mib;
    state.counters["peak_rss_mib_per_object"] = per_object.peak_mib;
    state.counters["peak_rss_mib_inkscape"] = own.peak_mib;
}
BENCHMARK(BM_Render)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One Inkscape process exporting the first object: what holding the drawing costs.
Timed run_one_export(const QString &outputdir)
{
    MemorySampler memory;
    QElapsedTimer clock;
    clock.start();
    const QStringList args{inkscape,
                           QStringLiteral("--export-id=") + drawing().ids.first(),
                           QStringLiteral("--export-id-only"),
                           QStringLiteral("--export-type=png"),
                           QStringLiteral("--export-filename=") + outputdir + QStringLiteral("/one.png"),
                           drawing().path};
    Timed timed;
    timed.complete = launch_and_wait(args, quiet_output()) == 0;
    timed.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.peak_mib = memory.finish();
    return timed;
}

void BM_BatchMemory(benchmark::State &state)
{
    Timed batch;
    Timed one;
    for (auto _ : state) {
        one = run_one_export(fresh_folder(bench_root() + QStringLiteral("/one")));
        batch = run_export(RenderMode::Batch, fresh_folder(bench_root() + QStringLiteral("/batch")));
        if (!batch.complete || !one.complete) {
            state.SkipWithError("a run did not make every file");
            return;
        }
        state.SetIterationTime(batch.seconds);
    }
    state.counters["objects"] = drawing().ids.size();
    state.counters["batch_s"] = batch.seconds;
    state.counters["peak_rss_mib_batch"] = batch.peak_mib;
    state.counters["peak_rss_mib_one_inkscape"] = one.peak_mib;
    state.counters["shells_vs_one_each"] = batch.peak_mib / (workers * one.peak_mib);
}
BENCHMARK(BM_BatchMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
