// Time per file and the shells' memory as the drawing grows: each object rendered by Tesvira from a
// document of its own, against Inkscape's own batches on the whole drawing.
//
// Run:  <build>/bench/bench_documents                 (generated drawings of 100, 500 and 1000 icons)
//       TESVIRA_BENCH_SIZES=100,2000 <build>/bench/bench_documents
//       TESVIRA_BENCH_DRAWING=/tmp/icons-100.svg,/tmp/icons-1000.svg TESVIRA_BENCH_PATTERN='^icon-' ...
//                                   (drawings from files instead, e.g. bench/make_icon_drawing.py's;
//                                    N is the number of objects the pattern selects)
//       TESVIRA_BENCH_SAMPLE=20 ...   (files timed per format and drawing; default 40)
//       TESVIRA_BENCH_WAYS=own,inkscape,whole ...   (default own,inkscape)
//       TESVIRA_BENCH_KEEP=/tmp/cells ...   (keeps every cell's files there, to look at them)
//
// A generated drawing holds N icons in a layer, each a group placed by its transform: a rounded
// square filled with a linear gradient of its own, a star, a stroked curve, a radial highlight of its
// own and a caption in DejaVu Sans; the gradients in one <defs>. For every drawing and format (png,
// pdf, eps, svg) a sample of objects spread over the drawing is exported by 2 workers, each way with
// 2 fresh shells:
//   own        Tesvira's batched renderer, each object from its document (written once per drawing,
//              timed as documents_ms_per_object);
//   inkscape   Inkscape's own batch: `inkscape --shell` started here, the drawing opened once with
//              file-open, then per object the line Tesvira would send (export-id, export-id-only,
//              export-dpi, export-type, export-plain-svg, export-area-*, export-filename, export-do);
//              plain SVG export prunes the open document, so an svg line opens the drawing and closes
//              it, as Tesvira's does;
//   whole      Tesvira's batched renderer on the whole drawing, as before documents existed.
// Counters: ms_per_file (wall time of the sample over its files once the shells are ready), start_ms
// (starting the 2 shells, the drawing opened where a way keeps it open, and for Tesvira its first
// file), peak_rss_mib (the highest sum of the resident memory of this process's children, sampled
// every 20 ms: the shells) and failed (files not made).
#include "engine/documents/objectdocuments.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/batchrenderer.h"
#include "engine/render/toolcommands.h"
#include "engine/selection/svgparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "memorysampler.h"

extern char **environ;

namespace {

const QString inkscape = QStringLiteral("/usr/bin/inkscape");
const int workers = 2;
const int dpi = 96;

using benchmemory::MemorySampler;

int sample_size()
{
    const int asked = qEnvironmentVariableIntValue("TESVIRA_BENCH_SAMPLE");
    return asked > 0 ? asked : 40;
}

// One drawing, its objects' documents and the sample that is timed.
struct Drawing {
    // A generated drawing of n icons.
    explicit Drawing(int n) : label(QStringLiteral("generated")), path(dir.filePath(QStringLiteral("objects.svg")))
    {
        QString defs, body;
        for (int i = 1; i <= n; ++i) {
            const int x = ((i - 1) % 20) * 110;
            const int y = ((i - 1) / 20) * 130;
            const QString hue = QStringLiteral("%1").arg((i * 2654435) % 0xffffff, 6, 16, QLatin1Char('0'));
            defs += QStringLiteral(
                        "<linearGradient id=\"bg%1\" x1=\"0\" y1=\"0\" x2=\"0.4\" y2=\"1\"><stop offset=\"0\" "
                        "stop-color=\"#%2\"/><stop offset=\"1\" stop-color=\"#203040\"/></linearGradient>\n"
                        "<radialGradient id=\"shine%1\" cx=\"0.3\" cy=\"0.25\" r=\"0.7\"><stop offset=\"0\" "
                        "stop-color=\"#ffffff\" stop-opacity=\"0.6\"/><stop offset=\"1\" stop-color=\"#ffffff\" "
                        "stop-opacity=\"0\"/></radialGradient>\n")
                        .arg(i)
                        .arg(hue);
            body += QStringLiteral(
                        "<g id=\"obj%1\" transform=\"translate(%2,%3)\">"
                        "<rect width=\"96\" height=\"96\" rx=\"18\" fill=\"url(#bg%1)\"/>"
                        "<path d=\"M48 16l9.4 19 21 3-15.2 14.8 3.6 20.9L48 63.9l-18.8 9.8 3.6-20.9L17.6 38l21-3z\" "
                        "transform=\"rotate(%4 48 48)\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>"
                        "<path d=\"M18 82c14-12 30 8 44-4s16-6 16-6\" fill=\"none\" stroke=\"#ffe08a\" "
                        "stroke-width=\"4\" stroke-linecap=\"round\"/>"
                        "<circle cx=\"48\" cy=\"48\" r=\"46\" fill=\"url(#shine%1)\"/>"
                        "<text x=\"48\" y=\"116\" style=\"font-family:'DejaVu Sans';font-size:14px;"
                        "text-anchor:middle;fill:#333333\">Icon %1</text></g>\n")
                        .arg(i)
                        .arg(x)
                        .arg(y)
                        .arg((i * 17) % 72);
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"2220\" "
                                  "height=\"%1\">\n<defs>%2</defs><g id=\"layer1\" inkscape:groupmode=\"layer\" "
                                  "inkscape:label=\"Icons\" transform=\"translate(10,10)\">%3</g></svg>\n")
                       .arg(((n + 19) / 20) * 130 + 20)
                       .arg(defs, body)
                       .toUtf8());
        file.close();
        prepare(QStringLiteral("^obj"));
    }

    // A drawing from a file, its objects those whose id matches pattern.
    Drawing(const QString &file, const QString &pattern)
        : label(QFileInfo(file).completeBaseName()), path(QFileInfo(file).absoluteFilePath())
    {
        prepare(pattern);
    }

    void prepare(const QString &pattern)
    {
        QElapsedTimer clock;
        clock.start();
        const SVGParser parser(path);
        ids = parser.get_objects_by_id(pattern);
        const ObjectDocuments::Written written =
            ObjectDocuments(parser.drawing(), path).write_all(ids, dir.filePath(QStringLiteral("documents")));
        documents = written.documents;
        documents_ms_per_object = static_cast<double>(clock.nsecsElapsed()) / 1e6 / std::max(1, ids.size());
        for (const auto &[id, reason] : written.whole_drawing)
            qWarning("%s: %s is rendered from the whole drawing: %s", qPrintable(label), qPrintable(id),
                     qPrintable(reason));

        // Two objects outside the sample start the shells, one each.
        const int wanted = std::min(static_cast<int>(ids.size()) - workers, sample_size());
        for (int k = 0; k < wanted; ++k)
            sample << ids[static_cast<int>(static_cast<qint64>(k) * ids.size() / wanted)];
        for (int k = ids.size() - 1; k >= 0 && warmup.size() < workers; --k)
            if (!sample.contains(ids[k]))
                warmup << ids[k];
    }

    QTemporaryDir dir;
    const QString label;
    const QString path;
    QStringList ids;
    QStringList sample;
    QStringList warmup;
    QHash<QString, QString> documents;
    double documents_ms_per_object = 0;
};

// `inkscape --shell` driven through pipes, as one would by hand: a line of actions in, the prompt
// that follows it out.
class PlainShell
{
public:
    PlainShell()
    {
        int to_shell[2], from_shell[2];
        if (::pipe2(to_shell, O_CLOEXEC) != 0 || ::pipe2(from_shell, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_shell[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_shell[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // No display, a plain terminal and no key bindings: the shell's line editor then reads lines.
        std::vector<std::string> env{"TERM=dumb", "INPUTRC=/dev/null"};
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0
                && entry.rfind("TERM=", 0) != 0 && entry.rfind("INPUTRC=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const QByteArray program = inkscape.toLocal8Bit();
        char shell_flag[] = "--shell";
        char *argv[] = {const_cast<char *>(program.constData()), shell_flag, nullptr};
        const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_shell[0]);
        ::close(from_shell[1]);
        input = to_shell[1];
        output = from_shell[0];
        if (spawned != 0) {
            pid = 0;
            throw std::runtime_error("cannot start inkscape");
        }
        if (!wait_for_prompt())
            throw std::runtime_error("inkscape --shell gave no prompt");
    }

    ~PlainShell()
    {
        // End of input is the shell's quit.
        ::close(input);
        if (pid > 0) {
            if (!prompt_or_end(10000))
                ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(output);
    }
    PlainShell(const PlainShell &) = delete;
    PlainShell &operator=(const PlainShell &) = delete;

    // Sends one line and waits for the shell's next prompt; false when it ended or hung.
    bool run(const QString &line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        for (qint64 sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(input, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
            if (n < 0)
                return false;
            sent += n;
        }
        return wait_for_prompt();
    }

private:
    bool wait_for_prompt() { return prompt_or_end(600000) && pending.isEmpty(); }

    // Reads until a prompt ends the output (true, pending emptied), the output ends (true, pending
    // kept) or limit_ms passed (false).
    bool prompt_or_end(int limit_ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now())
                                  .count();
            pollfd ready{output, POLLIN, 0};
            if (left <= 0)
                return false;
            if (::poll(&ready, 1, static_cast<int>(left)) <= 0)
                continue;
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) {
                pending = "ended";
                return true;
            }
            pending.append(buffer, static_cast<int>(n));
            // The prompt starts a line; the command's echo and any output before it end with one.
            if (pending.endsWith("> ") && (pending.size() == 2 || pending.at(pending.size() - 3) == '\n')) {
                pending.clear();
                return true;
            }
        }
    }

    pid_t pid = 0;
    int input = -1;
    int output = -1;
    QByteArray pending;
};

// Runs work(id, worker) for every id on 2 threads that take the next id as they are free.
void share(const QStringList &ids, const std::function<void(const QString &, int)> &work)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int k = next++; k < ids.size(); k = next++)
                work(ids[k], w);
        });
    for (std::thread &t : threads)
        t.join();
}

// Where a cell's files go: a folder kept under TESVIRA_BENCH_KEEP, else one that goes with the cell.
struct Output {
    explicit Output(const QString &cell)
    {
        const QString keep = qEnvironmentVariable("TESVIRA_BENCH_KEEP");
        if (keep.isEmpty()) {
            folder = temporary.path();
        } else {
            folder = keep + QLatin1Char('/') + QString(cell).replace(QLatin1Char('/'), QLatin1Char('-'));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    }
    QString file(const QString &id, const QString &type) const
    {
        return folder + QLatin1Char('/') + id + QLatin1Char('.') + type;
    }
    QTemporaryDir temporary;
    QString folder;
};

struct Timed {
    double start_s = 0;
    double run_s = 0;
    int failed = 0;
};

// Tesvira's batched renderer, from the objects' documents (own) or the whole drawing.
Timed run_tesvira(const Drawing &drawing, const QString &type, bool own, const Output &out)
{
    ExportLog log(out.temporary.filePath(QStringLiteral("tesvira.log")));
    ChildProcesses children;
    Renderer::Setup setup;
    setup.inkscape = inkscape;
    setup.inputfile = drawing.path;
    setup.dpi = dpi;
    setup.log = &log;
    setup.children = &children;
    setup.command_limit_ms = 600000;
    if (own)
        setup.documents = drawing.documents;
    Timed timed;
    std::atomic<int> failed{0};
    BatchRenderer renderer(setup, workers);
    const auto render = [&](const QString &id, int) {
        try {
            renderer.render(type, id, out.file(id, type));
        } catch (const std::exception &) {
            ++failed;
        }
    };
    QElapsedTimer clock;
    clock.start();
    // The renderer starts a shell for the first file it is given while the other shell is busy.
    share(drawing.warmup, render);
    timed.start_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    share(drawing.sample, render);
    timed.run_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.failed = failed;
    return timed;
}

// Inkscape's own batch: a shell per worker on the whole drawing, fed the export lines directly.
Timed run_inkscape(const Drawing &drawing, const QString &type, const Output &out)
{
    const bool svg = type == QLatin1String("svg");
    Timed timed;
    std::atomic<int> failed{0};
    std::vector<std::unique_ptr<PlainShell>> shells(workers);
    QElapsedTimer clock;
    clock.start();
    {
        std::vector<std::thread> starting;
        for (int w = 0; w < workers; ++w)
            starting.emplace_back([&, w] {
                shells[w] = std::make_unique<PlainShell>();
                // An svg line opens the drawing itself.
                if (!svg && !shells[w]->run(QStringLiteral("file-open:") + drawing.path))
                    ++failed;
            });
        for (std::thread &t : starting)
            t.join();
    }
    timed.start_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    share(drawing.sample, [&](const QString &id, int w) {
        const QString target = out.file(id, type);
        // The same actions, in the same order, as the line Tesvira sends for the whole drawing.
        const QString line = toolcommands::inkscape_actions(type, id, dpi, target, drawing.path, false);
        if (!shells[w]->run(line) || QFileInfo(target).size() == 0)
            ++failed;
    });
    timed.run_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    timed.failed = failed;
    shells.clear();
    return timed;
}

std::map<QString, std::unique_ptr<Drawing>> &drawings()
{
    static std::map<QString, std::unique_ptr<Drawing>> made;
    return made;
}

void BM_Documents(benchmark::State &state, const QString &cell, const Drawing *drawing, QString type, QString way)
{
    for (auto _ : state) {
        const Output out(cell);
        MemorySampler memory;
        const Timed timed = way == QLatin1String("inkscape")
                                ? run_inkscape(*drawing, type, out)
                                : run_tesvira(*drawing, type, way == QLatin1String("own"), out);
        state.SetIterationTime(timed.run_s);
        state.counters["ms_per_file"] = timed.run_s * 1000 / drawing->sample.size();
        state.counters["start_ms"] = timed.start_s * 1000;
        state.counters["peak_rss_mib"] = memory.finish();
        state.counters["failed"] = timed.failed;
        state.counters["documents"] = drawing->documents.size();
        state.counters["documents_ms_per_object"] = drawing->documents_ms_per_object;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A shell that ends while its line is written must not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<const Drawing *> chosen;
    const QString files = qEnvironmentVariable("TESVIRA_BENCH_DRAWING");
    const QString pattern = qEnvironmentVariable("TESVIRA_BENCH_PATTERN", QStringLiteral("^obj"));
    if (!files.isEmpty()) {
        for (const QString &file : files.split(QLatin1Char(','), Qt::SkipEmptyParts))
            chosen.push_back((drawings()[file] = std::make_unique<Drawing>(file, pattern)).get());
    } else {
        const QString asked = qEnvironmentVariable("TESVIRA_BENCH_SIZES", QStringLiteral("100,500,1000"));
        for (const QString &size : asked.split(QLatin1Char(','), Qt::SkipEmptyParts))
            chosen.push_back((drawings()[size] = std::make_unique<Drawing>(size.toInt())).get());
    }
    const QStringList ways =
        qEnvironmentVariable("TESVIRA_BENCH_WAYS", QStringLiteral("own,inkscape")).split(QLatin1Char(','));
    for (const Drawing *drawing : chosen)
        for (const char *type : {"png", "pdf", "eps", "svg"})
            for (const QString &way : ways) {
                const QString cell = QStringLiteral("BM_Documents/%1/%2/%3/%4")
                                         .arg(drawing->label)
                                         .arg(drawing->ids.size())
                                         .arg(type, way);
                benchmark::RegisterBenchmark(cell.toUtf8(), BM_Documents, cell, drawing, QString::fromLatin1(type), way)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
