// Object selection on a large drawing: libxml2's bare parse, the parser's construction, one
// typical query, and the window's look at a pattern (first look and a new pattern). The query should add at most half
// of the parse time, and the peak memory of parse plus query should stay within twice the document's size in memory.
#include "engine/selection/matchpreview.h"
#include "engine/selection/svgparser.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int element_count = 100000;
constexpr int icon_every = 10;  // one element in ten is an "icon<n>": 10 000 selected
const QString pattern = QStringLiteral("^icon\\d+$");

QString drawing_path;

// A drawing shaped like a designer's: layers of groups of shapes with a few attributes each.
QByteArray make_drawing()
{
    QByteArray svg;
    svg.reserve(element_count * 110);
    svg +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
        "width=\"10000\" height=\"10000\" id=\"svg-root\">\n";
    int made = 1;
    for (int layer = 0; made < element_count; ++layer) {
        svg += "<g id=\"layer" + QByteArray::number(layer) + "\" inkscape:groupmode=\"layer\">\n";
        ++made;
        for (int group = 0; group < 10 && made < element_count; ++group) {
            svg += " <g id=\"group" + QByteArray::number(layer) + "-" + QByteArray::number(group) + "\">\n";
            ++made;
            for (int shape = 0; shape < 98 && made < element_count; ++shape, ++made) {
                const QByteArray n = QByteArray::number(made);
                const QByteArray id = made % icon_every == 0 ? "icon" + n : "rect" + n;
                svg += "  <rect id=\"" + id + "\" x=\"" + QByteArray::number(made % 1000) + "\" y=\""
                       + QByteArray::number(made / 1000) + "\" width=\"8\" height=\"8\" fill=\"#b42b6f\"/>\n";
            }
            svg += " </g>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

size_t heap_in_use()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Measured once, before any benchmark has raised the process's peak: one parse and one query in a
// fresh process, as in an export.
void report_first_run()
{
    const long rss_before = peak_rss_kib();
    const size_t heap_before = heap_in_use();
    const double start = thread_cpu_ms();
    auto parser = std::make_unique<SVGParser>(drawing_path);
    const double parsed = thread_cpu_ms();
    const size_t document_bytes = heap_in_use() - heap_before;
    const long rss_parsed = peak_rss_kib();
    const QStringList ids = parser->get_objects_by_id(pattern);
    const double queried = thread_cpu_ms();
    const long rss_queried = peak_rss_kib();
    const double document_mib = document_bytes / 1048576.0;
    std::printf("drawing: %d elements, %.1f MiB on disk, %.1f MiB in memory (heap held by the parsed document)\n",
                element_count, QFile(drawing_path).size() / 1048576.0, document_mib);
    std::printf("selected: %lld ids\n", static_cast<long long>(ids.size()));
    std::printf("first run in a fresh process (CPU time): parse %.1f ms, query %.1f ms (%.2f x the parse)\n",
                parsed - start, queried - parsed, (queried - parsed) / (parsed - start));
    std::printf("peak RSS growth: %.1f MiB after parse, %.1f MiB after query (%.2f x the document)\n",
                (rss_parsed - rss_before) / 1024.0, (rss_queried - rss_before) / 1024.0,
                (rss_queried - rss_before) / 1024.0 / document_mib);
    std::fflush(stdout);
}

void BM_LibxmlParse(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(drawing_path);
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(path.constData(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_LibxmlParse)->Unit(benchmark::kMillisecond);

void BM_SVGParserConstruct(benchmark::State &state)
{
    for (auto _ : state) {
        SVGParser parser(drawing_path);
        benchmark::DoNotOptimize(parser);
    }
}
BENCHMARK(BM_SVGParserConstruct)->Unit(benchmark::kMillisecond);

void BM_SelectIcons(benchmark::State &state)
{
    const SVGParser parser(drawing_path);
    qsizetype selected = 0;
    for (auto _ : state) {
        const QStringList ids = parser.get_objects_by_id(pattern);
        selected = ids.size();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_SelectIcons)->Unit(benchmark::kMillisecond);

// Parse and query timed in turn within each iteration, on this thread's CPU clock: on a shared
// machine the two then see the same conditions, and the ratio is what the goal is about.
void BM_QueryAgainstParse(benchmark::State &state)
{
    double parse_ms = 0;
    double query_ms = 0;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        const SVGParser parser(drawing_path);
        const double parsed = thread_cpu_ms();
        const QStringList ids = parser.get_objects_by_id(pattern);
        const double queried = thread_cpu_ms();
        benchmark::DoNotOptimize(ids);
        parse_ms += parsed - start;
        query_ms += queried - parsed;
    }
    state.counters["parse_ms"] = parse_ms / state.iterations();
    state.counters["query_ms"] = query_ms / state.iterations();
    state.counters["query_per_parse"] = query_ms / parse_ms;
}
BENCHMARK(BM_QueryAgainstParse)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's look at a pattern: the first look reads the drawing, a new pattern on the same
// drawing only selects again.
void BM_PreviewFirstLook(benchmark::State &state)
{
    for (auto _ : state) {
        MatchPreview preview;
        const MatchPreview::Result result = preview.preview(drawing_path, pattern, 50);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PreviewFirstLook)->Unit(benchmark::kMillisecond);

void BM_PreviewNewPattern(benchmark::State &state)
{
    MatchPreview preview;
    preview.preview(drawing_path, pattern, 50);
    int n = 0;
    for (auto _ : state) {
        // A different pattern each time, as typing gives.
        const MatchPreview::Result result = preview.preview(drawing_path, QStringLiteral("^icon%1").arg(++n % 10), 50);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PreviewNewPattern)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    drawing_path = folder.filePath("large.svg");
    QFile file(drawing_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(make_drawing()) < 0)
        return 1;
    file.close();

    xmlInitParser();
    report_first_run();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
