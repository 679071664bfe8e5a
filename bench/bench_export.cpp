// What the export job adds to the outside programs it drives.
//
// Run:  <build>/bench/bench_export            (100 generated objects)
//       TESVIRA_BENCH_OBJECTS=20 <build>/bench/bench_export   (a quicker look)
//
// BM_Export/<workers> exports every object to PNG, JPG, WebP, PDF, EPS and SVG (RGB) with the job,
// and also runs the very same Inkscape command lines directly, stage after stage with the same
// number of parallel runs and the same launcher. Its time is the job's wall time; the counters give
// both wall times and the share the job adds, and, since wall times move with whatever else the
// machine runs, the processor time of this process (the job and its threads, or the bare launcher)
// beside that of the outside programs it waited for. BM_ImageConversions times reading the rendered PNGs
// and writing JPEG and WebP for all objects, as the raster task does.
#include "engine/files/rasterimage.h"
#include "engine/process/launcher.h"
#include "engine/render/toolcommands.h"
#include "engine/run/exportrun.h"
#include "engine/run/workerpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "benchdrawing.h"

namespace {

using benchdrawing::drawing;
using benchdrawing::quiet_output;

const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const QString ghostscript = QStringLiteral("/usr/bin/gs");
const int dpi = 192;
const int quality = 90;
const QStringList folders{"PNG", "JPG", "WEBP", "PDF", "EPS", "SVG"};

// Wall time, processor time of this process and of the children it waited for, in seconds.
struct Times {
    double wall = 0;
    double own_cpu = 0;
    double programs_cpu = 0;
    bool complete = false;
};

class Stopwatch
{
public:
    Stopwatch()
    {
        own_start = cpu_seconds(RUSAGE_SELF);
        programs_start = cpu_seconds(RUSAGE_CHILDREN);
        clock.start();
    }

    Times read(bool complete) const
    {
        Times times;
        times.wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        times.own_cpu = cpu_seconds(RUSAGE_SELF) - own_start;
        times.programs_cpu = cpu_seconds(RUSAGE_CHILDREN) - programs_start;
        times.complete = complete;
        return times;
    }

private:
    static double cpu_seconds(int who)
    {
        rusage usage{};
        getrusage(who, &usage);
        auto seconds = [](const timeval &t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

    QElapsedTimer clock;
    double own_start = 0;
    double programs_start = 0;
};

QString fresh_folder(const QString &path)
{
    QDir(path).removeRecursively();
    for (const QString &folder : folders)
        QDir().mkpath(path + QLatin1Char('/') + folder);
    return path;
}

// A whole run, as the window or the command line starts it (the tools' probes left out).
Times run_export(int workers, const QString &outputdir)
{
    ExportRequest request;
    request.inputfile = drawing().path;
    request.inkscape_path = inkscape;
    request.ghostscript_path = ghostscript;
    request.outputdir = outputdir;
    request.pattern = QStringLiteral("obj");
    request.dpi = dpi;
    request.quality = quality;
    request.threads = workers;
    request.formats.set(Format::Png);
    request.formats.set(Format::Jpg);
    request.formats.set(Format::Webp);
    request.formats.set(Format::Pdf);
    request.formats.set(Format::Eps);
    request.formats.set(Format::Svg);
    request.probe_tools = false;

    ExportRun run(request);
    const Stopwatch watch;
    const ExportResult result = run.run();
    return watch.read(result.failures.isEmpty() && result.files.size() == 6 * drawing().ids.size());
}

// The same Inkscape command lines, stage after stage, with the same parallelism and launcher.
Times run_direct(int workers, const QString &outputdir, const QString &tempdir)
{
    struct Stage {
        QString type;
        QString folder;  // empty: the temporary folder
    };
    const Stage stages[] = {{"png", ""}, {"pdf", ""}, {"eps", "EPS"}, {"svg", "SVG"}};
    std::atomic<int> failed{0};
    const Stopwatch watch;
    {
        for (const Stage &stage : stages) {
            WorkerPool pool(workers);
            for (const QString &id : drawing().ids) {
                const QString target = (stage.folder.isEmpty() ? tempdir : outputdir + QLatin1Char('/') + stage.folder)
                                       + QLatin1Char('/') + id + QLatin1Char('.') + stage.type;
                const QStringList args = toolcommands::inkscape_render(inkscape, stage.type, id, dpi, target,
                                                                       drawing().path);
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
    }
    return watch.read(failed == 0);
}

QString bench_root()
{
    static QTemporaryDir root;
    return root.path();
}

void BM_Export(benchmark::State &state)
{
    const int workers = static_cast<int>(state.range(0));
    Times job;
    Times direct;
    for (auto _ : state) {
        const QString base = bench_root() + QStringLiteral("/w%1").arg(workers);
        direct = run_direct(workers, fresh_folder(base + QStringLiteral("-direct")),
                            fresh_folder(base + QStringLiteral("-direct-temp")));
        job = run_export(workers, fresh_folder(base + QStringLiteral("-job")));
        if (!job.complete || !direct.complete) {
            state.SkipWithError("a run did not make every file");
            return;
        }
        state.SetIterationTime(job.wall);
    }
    state.counters["objects"] = drawing().ids.size();
    state.counters["job_s"] = job.wall;
    state.counters["direct_s"] = direct.wall;
    state.counters["added_pct"] = (job.wall / direct.wall - 1.0) * 100.0;
    // Processor time: the job's own (threads, conversions, copies, launches) against the programs'.
    state.counters["job_cpu_s"] = job.own_cpu;
    state.counters["direct_cpu_s"] = direct.own_cpu;
    state.counters["programs_cpu_s"] = job.programs_cpu;
    state.counters["added_cpu_pct"] = job.own_cpu / job.programs_cpu * 100.0;
}
BENCHMARK(BM_Export)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The rendered PNGs of every object, made once.
const QStringList &rendered_pngs()
{
    static const QStringList pngs = [] {
        const QString folder = bench_root() + QStringLiteral("/pngs");
        QDir().mkpath(folder);
        QStringList made;
        WorkerPool pool(2);
        for (const QString &id : drawing().ids) {
            const QString target = folder + QLatin1Char('/') + id + QStringLiteral(".png");
            made << target;
            pool.submit([target, id] {
                try {
                    launch_and_wait(toolcommands::inkscape_render(inkscape, QStringLiteral("png"), id, dpi, target,
                                                                  drawing().path),
                                    quiet_output());
                } catch (...) {
                }
            });
        }
        return made;
    }();
    return pngs;
}

// Per iteration: every object's PNG read once, written as JPEG and as WebP.
void BM_ImageConversions(benchmark::State &state)
{
    const auto model = state.range(0) ? RasterImage::ColourModel::CMYK : RasterImage::ColourModel::RGB;
    const QStringList &pngs = rendered_pngs();
    for (const QString &png : pngs)
        if (!QFileInfo(png).size()) {
            state.SkipWithError("Inkscape did not render every object");
            return;
        }
    QTemporaryDir out;
    int pixels = 0;
    for (auto _ : state) {
        int index = 0;
        for (const QString &png : pngs) {
            const RasterImage image = RasterImage::from_png(png);
            image.save_jpeg(out.filePath(QStringLiteral("%1.jpg").arg(index)), quality, model, 96);
            image.save_webp(out.filePath(QStringLiteral("%1.webp").arg(index)), quality, 96);
            pixels = image.width() * image.height();
            ++index;
        }
    }
    state.counters["objects"] = pngs.size();
    state.counters["pixels_each"] = pixels;
}
BENCHMARK(BM_ImageConversions)->ArgName("cmyk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
