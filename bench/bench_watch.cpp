// How soon a save is exported by the watch, against the full run it follows.
//
// Run:  <build>/bench/bench_watch                      (400 generated objects)
//       TESVIRA_BENCH_OBJECTS=100 <build>/bench/bench_watch   (a quicker look)
//
// BM_WatchSave exports every object of the drawing to PNG and PDF with 2 workers (the full run), then
// starts a watch session on the output folder and, once its shell has loaded, saves the drawing
// several times, each save recolouring one object in place as an editor writes it (one open, one
// write, one close). For each save it times, from the moment the file was closed, when the object's
// PNG and PDF had both been replaced and when the round had finished.
// Counters (seconds of wall time): full_s; save_to_file_s, the median over the saves of the time to
// both new files, and its share of the full run (save_to_file_pct); save_to_round_end_s, the median
// time to the round's end; and round_s, the round's own clock.
#include "engine/run/exportrun.h"
#include "engine/run/watchsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include "benchdrawing.h"

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The file's inode and time: a file replaced whole gets another of either.
QByteArray stamp_of(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArray();
    return QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ':'
           + QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.'
           + QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec));
}

void recolour(const QString &path, int object, int edit)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray svg = file.readAll();
    file.close();
    const QByteArray id = QStringLiteral("id=\"obj%1\">").arg(object).toUtf8();
    const int at = svg.indexOf("fill=\"#", svg.indexOf(id));
    svg.replace(at, 14, QStringLiteral("fill=\"#%1%1%1\"").arg(edit % 200 + 30, 2, 16, QLatin1Char('0')).toUtf8());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(svg);
    file.close();
}

void BM_WatchSave(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("TESVIRA_BENCH_OBJECTS"))
        qputenv("TESVIRA_BENCH_OBJECTS", "400");
    const benchdrawing::Drawing &drawing = benchdrawing::drawing();
    const int saves = 5;

    for (auto _ : state) {
        QTemporaryDir out;
        ExportRequest request;
        request.inputfile = drawing.path;
        request.pattern = QStringLiteral("^obj\\d+$");
        request.outputdir = out.path();
        request.formats = FormatSet{Format::Png, Format::Pdf};
        request.inkscape_path = QStringLiteral("/usr/bin/inkscape");
        request.ghostscript_path = QStringLiteral("/usr/bin/gs");
        request.threads = 2;

        QElapsedTimer clock;
        clock.start();
        if (!ExportRun(request).run().succeeded())
            throw std::runtime_error("the full run failed");
        const double full = clock.nsecsElapsed() / 1e9;

        WatchSession session(request);
        ExportResult last;
        bool round_over = false;
        QObject::connect(&session, &WatchSession::round_finished, [&](const ExportResult &result) {
            last = result;
            round_over = true;
        });
        session.start(WatchSession::Begin::OnNextSave);

        std::vector<double> to_file, to_end, rounds;
        for (int save = 1; save <= saves; ++save) {
            // A designer's pause between saves: the shell loads meanwhile.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const int object = save * drawing.ids.size() / (saves + 1);
            const QString png = out.filePath(QStringLiteral("PNG/obj%1.png").arg(object));
            const QString pdf = out.filePath(QStringLiteral("PDF/obj%1.pdf").arg(object));
            const QByteArray png_before = stamp_of(png), pdf_before = stamp_of(pdf);
            round_over = false;
            recolour(drawing.path, object, save);
            clock.restart();
            double made = -1;
            // Looked at every millisecond, asleep in between: a busy wait would take a processor
            // from the programs it times.
            QTimer tick;
            tick.start(1);
            while (!round_over || made < 0) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (made < 0 && stamp_of(png) != png_before && stamp_of(pdf) != pdf_before)
                    made = clock.nsecsElapsed() / 1e9;
                if (clock.elapsed() > 60000)
                    throw std::runtime_error("no round after a save");
            }
            to_end.push_back(clock.nsecsElapsed() / 1e9);
            to_file.push_back(made);
            rounds.push_back(last.seconds);
            if (last.files.size() != 2)
                throw std::runtime_error("a round made another number of files than two");
        }
        session.stop();

        state.SetIterationTime(full);
        state.counters["objects"] = drawing.ids.size();
        state.counters["full_s"] = full;
        state.counters["save_to_file_s"] = median(to_file);
        state.counters["save_to_file_pct"] = 100.0 * median(to_file) / full;
        state.counters["save_to_round_end_s"] = median(to_end);
        state.counters["round_s"] = median(rounds);
    }
}
BENCHMARK(BM_WatchSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
