// What a run of changed objects only costs against the full run it follows.
//
// Run:  <build>/bench/bench_incremental                    (500 generated objects)
//       TESVIRA_BENCH_OBJECTS=100 <build>/bench/bench_incremental   (a quicker look)
//
// BM_Incremental/<booklet> exports every object of the drawing to PNG, JPG, PDF, SVG and ZIP (and,
// with /1, the booklet) with 2 workers; then changes the colour of one object in the middle of the
// drawing and runs again with changed objects only; then runs once more with nothing changed; then
// changes the object again and runs with an Inkscape shell loaded beforehand, as the watch mode
// keeps one between saves.
// Counters (seconds of wall time): full_s, one_changed_s and its share of the full run
// (one_changed_pct), unchanged_s, one_changed_loaded_s and its share (one_changed_loaded_pct), and
// parse_s, the time to read the drawing and select its objects, which every run pays before it can
// know what changed.
#include "engine/process/exportlog.h"
#include "engine/render/renderer.h"
#include "engine/render/shellheadstart.h"
#include "engine/run/exportrun.h"
#include "engine/selection/svgparser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "benchdrawing.h"

namespace {

double seconds_of(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

void BM_Incremental(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("TESVIRA_BENCH_OBJECTS"))
        qputenv("TESVIRA_BENCH_OBJECTS", "500");
    const benchdrawing::Drawing &drawing = benchdrawing::drawing();
    const bool booklet = state.range(0) != 0;

    for (auto _ : state) {
        QTemporaryDir out;
        ExportRequest request;
        request.inputfile = drawing.path;
        request.pattern = QStringLiteral("^obj\\d+$");
        request.outputdir = out.path();
        request.formats = FormatSet{Format::Png, Format::Jpg, Format::Pdf, Format::Svg, Format::Zip};
        request.formats.set(Format::Booklet, booklet);
        request.inkscape_path = QStringLiteral("/usr/bin/inkscape");
        request.ghostscript_path = QStringLiteral("/usr/bin/gs");
        request.threads = 2;

        const auto export_all = [&request](bool changed_only, int *made, ShellHeadStart *loaded = nullptr) {
            ExportRequest r = request;
            r.changed_only = changed_only;
            ExportRun run(r);
            if (loaded)
                run.use_head_start(loaded);
            const ExportResult result = run.run();
            if (!result.succeeded())
                throw std::runtime_error("a run failed");
            *made = result.files.size();
        };
        int full_files = 0, changed_files = 0, unchanged_files = 0;
        const double full = seconds_of([&] { export_all(false, &full_files); });

        // One object in the middle takes another colour, as a designer's edit would.
        const auto recolour = [&drawing] {
            QFile file(drawing.path);
            file.open(QIODevice::ReadOnly);
            QByteArray svg = file.readAll();
            file.close();
            const QByteArray object = QStringLiteral("id=\"obj%1\">").arg(drawing.ids.size() / 2).toUtf8();
            const int at = svg.indexOf("fill=\"#", svg.indexOf(object));
            static int edits = 0;
            svg.replace(at, 14,
                        QStringLiteral("fill=\"#12%1ab\"").arg(++edits % 100, 2, 10, QLatin1Char('0')).toUtf8());
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(svg);
            file.close();
        };

        recolour();
        const double one_changed = seconds_of([&] { export_all(true, &changed_files); });
        const double unchanged = seconds_of([&] { export_all(true, &unchanged_files); });

        // The watch's way: the shell was loaded while it waited for the save.
        int loaded_files = 0;
        QTemporaryDir standby_folder;
        ExportLog standby_log(standby_folder.filePath(QStringLiteral("standby.log")));
        ShellHeadStart standby(request.inkscape_path, standby_log, Renderer::Setup().command_limit_ms, true);
        QThread::sleep(2);
        recolour();
        const double one_changed_loaded = seconds_of([&] { export_all(true, &loaded_files, &standby); });
        if (loaded_files != changed_files)
            throw std::runtime_error("the run with a loaded shell made another number of files");
        const double parse = seconds_of([&] {
            SVGParser parser(drawing.path);
            benchmark::DoNotOptimize(parser.get_objects_by_id(request.pattern));
        });

        state.SetIterationTime(full);
        state.counters["objects"] = drawing.ids.size();
        state.counters["full_s"] = full;
        state.counters["full_files"] = full_files;
        state.counters["one_changed_s"] = one_changed;
        state.counters["one_changed_files"] = changed_files;
        state.counters["one_changed_pct"] = 100.0 * one_changed / full;
        state.counters["unchanged_s"] = unchanged;
        state.counters["one_changed_loaded_s"] = one_changed_loaded;
        state.counters["one_changed_loaded_pct"] = 100.0 * one_changed_loaded / full;
        state.counters["unchanged_files"] = unchanged_files;
        state.counters["parse_s"] = parse;
    }
}
BENCHMARK(BM_Incremental)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
