// Time per file and the shells' memory as the drawing grows, each object rendered from a document of
// its own against the whole drawing, through the batched renderer (one Inkscape shell per worker).
//
// Run:  <build>/bench/bench_documents                 (drawings of 100, 500 and 1000 objects)
//       TESVIRA_BENCH_SIZES=100,2000 <build>/bench/bench_documents
//       TESVIRA_BENCH_SAMPLE=20 ...   (files timed per format and drawing; default 40)
//
// Each drawing holds N icons, each a gradient-filled rounded square with a caption, the gradients in
// one <defs>, the icons in a layer. For every N and format (png, pdf, eps, svg) a sample of objects
// spread over the drawing is exported by 2 workers, with fresh shells, in two ways:
//   own        each object from its document (written once per N, timed as documents_ms_per_object);
//   whole      each object from the whole drawing, as before documents existed.
// Counters: ms_per_file (wall time of the sample over its files, shells' start included), and
// peak_rss_mib (the highest sum of the resident memory of this process's children, sampled every
// 20 ms: the shells).
#include "engine/documents/objectdocuments.h"
#include "engine/process/childprocesses.h"
#include "engine/render/batchrenderer.h"
#include "engine/run/exportlog.h"
#include "engine/selection/svgparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include "memorysampler.h"

namespace {

const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const int workers = 2;

using benchmemory::MemorySampler;

// One drawing of n icons, its objects' documents and the sample that is timed.
struct Drawing {
    explicit Drawing(int n)
    {
        QString defs, body;
        for (int i = 1; i <= n; ++i) {
            const int x = ((i - 1) % 20) * 110;
            const int y = ((i - 1) / 20) * 130;
            defs += QStringLiteral(
                        "<linearGradient id=\"g%1\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop offset=\"0\" "
                        "stop-color=\"#%2\"/><stop offset=\"1\" stop-color=\"#203040\"/></linearGradient>\n")
                        .arg(i)
                        .arg((i * 2654435) % 0xffffff, 6, 16, QLatin1Char('0'));
            body += QStringLiteral(
                        "<g id=\"obj%1\"><rect x=\"%2\" y=\"%3\" width=\"96\" height=\"96\" rx=\"12\" "
                        "fill=\"url(#g%1)\"/><text x=\"%4\" y=\"%5\" style=\"font-family:'DejaVu "
                        "Sans';font-size:14px;text-anchor:middle\">Icon %1</text></g>\n")
                        .arg(i)
                        .arg(x)
                        .arg(y)
                        .arg(x + 48)
                        .arg(y + 116);
            ids << QStringLiteral("obj%1").arg(i);
        }
        path = dir.filePath(QStringLiteral("objects.svg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"2200\" "
                                  "height=\"%1\">\n<defs>%2</defs><g id=\"layer1\" inkscape:groupmode=\"layer\">%3</g>"
                                  "</svg>\n")
                       .arg(((n + 19) / 20) * 130)
                       .arg(defs, body)
                       .toUtf8());
        file.close();

        const int wanted = std::min(n, std::max(1, qEnvironmentVariableIntValue("TESVIRA_BENCH_SAMPLE") > 0
                                                       ? qEnvironmentVariableIntValue("TESVIRA_BENCH_SAMPLE")
                                                       : 40));
        for (int k = 0; k < wanted; ++k)
            sample << ids[static_cast<int>(static_cast<qint64>(k) * n / wanted)];

        QElapsedTimer clock;
        clock.start();
        const SVGParser parser(path);
        parser.get_objects_by_id(QStringLiteral("^obj"));
        documents =
            ObjectDocuments(parser.drawing(), path).write_all(ids, dir.filePath(QStringLiteral("documents"))).documents;
        documents_ms_per_object = static_cast<double>(clock.nsecsElapsed()) / 1e6 / n;
    }

    QTemporaryDir dir;
    QString path;
    QStringList ids;
    QStringList sample;
    QHash<QString, QString> documents;
    double documents_ms_per_object = 0;
};

Drawing &drawing_of(int n)
{
    static std::map<int, std::unique_ptr<Drawing>> made;
    std::unique_ptr<Drawing> &slot = made[n];
    if (!slot)
        slot = std::make_unique<Drawing>(n);
    return *slot;
}

void BM_Documents(benchmark::State &state, int n, QString type, bool own)
{
    Drawing &drawing = drawing_of(n);
    for (auto _ : state) {
        QTemporaryDir out;
        ExportLog log(out.filePath(QStringLiteral("tesvira.log")));
        ChildProcesses children;
        Renderer::Setup setup;
        setup.inkscape = inkscape;
        setup.inputfile = drawing.path;
        setup.log = &log;
        setup.children = &children;
        setup.command_limit_ms = 600000;
        if (own)
            setup.documents = drawing.documents;
        MemorySampler memory;
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> next{0};
        std::atomic<int> failed{0};
        {
            BatchRenderer renderer(setup, workers);
            std::vector<std::thread> threads;
            for (int w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    for (int k = next++; k < drawing.sample.size(); k = next++) {
                        const QString &id = drawing.sample[k];
                        try {
                            renderer.render(type, id, out.filePath(id + QLatin1Char('.') + type));
                        } catch (const std::exception &) {
                            ++failed;
                        }
                    }
                });
            }
            for (std::thread &t : threads)
                t.join();
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["ms_per_file"] = seconds * 1000 / drawing.sample.size();
        state.counters["peak_rss_mib"] = memory.finish();
        state.counters["failed"] = failed.load();
        state.counters["documents_ms_per_object"] = drawing.documents_ms_per_object;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    const QString asked = qEnvironmentVariable("TESVIRA_BENCH_SIZES", QStringLiteral("100,500,1000"));
    for (const QString &size : asked.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << size.toInt();
    for (const int n : sizes)
        for (const char *type : {"png", "pdf", "eps", "svg"})
            for (const bool own : {true, false})
                benchmark::RegisterBenchmark(
                    QStringLiteral("BM_Documents/%1/%2/%3").arg(n).arg(type).arg(own ? "own" : "whole").toUtf8(),
                    BM_Documents, n, QString::fromLatin1(type), own)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
