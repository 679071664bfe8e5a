#include "cli/watchloop.h"

#include "cli/exitstatus.h"
#include "cli/runsummary.h"

#include "engine/error.h"
#include "engine/process/stopsignals.h"
#include "engine/render/renderer.h"
#include "engine/render/shellheadstart.h"
#include "engine/run/exportrun.h"
#include "engine/run/runfolder.h"
#include "engine/watch/drawingwatcher.h"

#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

WatchLoop::WatchLoop(const HeadlessOptions &options, StopSignals &stops, QObject *parent)
    : QObject(parent), options(options), stops(stops), progress(STDERR_FILENO, options.quiet)
{
    connect(&stops, &StopSignals::stop_requested, this, &WatchLoop::stop_requested);
}

WatchLoop::~WatchLoop() = default;

int WatchLoop::exec()
{
    // Watched before the first round starts, so that a save during it is not missed.
    watcher = new DrawingWatcher(options.window.inputfile, DrawingWatcher::default_settle_ms, this);
    connect(watcher, &DrawingWatcher::saved, this, &WatchLoop::saved);
    load_standby();
    QTimer::singleShot(0, this, &WatchLoop::start_round);
    loop.exec();
    return status;
}

void WatchLoop::say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void WatchLoop::start_round()
{
    // A signal that came while the loop was busy (or before it ran) is handled before anything starts.
    if (ended || stops.received() != 0)
        return;
    save_pending = false;
    ++rounds;
    if (!prepare_round())
        return;
    for (const QString &warning : run->warnings())
        progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
    connect(run.get(), &ExportRun::progress, &progress, &TerminalProgress::update);
    connect(run.get(), &ExportRun::finished, this, &WatchLoop::round_finished);
    if (standby && standby->usable())
        run->use_head_start(standby.get());
    try {
        run->start();
    } catch (const BaseTesviraException &error) {
        run.reset();
        round_refused(error);
        return;
    }
    progress.start(run->expected_outputs());
}

bool WatchLoop::prepare_round()
{
    run = std::make_unique<ExportRun>(options.request());
    try {
        run->prepare();
        return true;
    } catch (const BaseTesviraException &error) {
        if (error.refusal() == Refusal::BadPattern) {
            run.reset();
            say(QStringLiteral("tesvira: error: invalid pattern '%1': %2\n").arg(options.window.pattern, error.text()));
            end(exitstatus::CouldNotStart);
            return false;
        }
        run.reset();
        round_refused(error);
    }
    return false;
}

void WatchLoop::round_refused(const BaseTesviraException &error)
{
    // What the next save can mend waits for it: a drawing saved half-way, one whose objects no longer
    // match or clash by name, one the editor has deleted to write anew. A missing drawing at the start
    // is most likely a mistyped name, and a missing program or an unusable folder no save mends.
    const Refusal refusal = error.refusal();
    const bool drawing_problem = refusal == Refusal::Unreadable || refusal == Refusal::NoMatch
                                 || refusal == Refusal::NameClash
                                 || (rounds > 1
                                     && (refusal == Refusal::InputMissing || refusal == Refusal::InputNotFile));
    if (!drawing_problem) {
        say(QStringLiteral("tesvira: error: %1\n").arg(error.text()));
        end(exitstatus::CouldNotStart);
        return;
    }
    say(QStringLiteral("tesvira: not exported: %1; waiting for the next save\n").arg(error.text().simplified()));
    announce();
}

void WatchLoop::announce()
{
    if (announced || options.quiet)
        return;
    announced = true;
    say(QStringLiteral("tesvira: watching %1: every save exports what changed; Ctrl-C ends\n").arg(watcher->path()));
}

void WatchLoop::round_finished(const ExportResult &result)
{
    progress.finish();
    say(runsummary::text(*run, result, stops.received(), options.quiet));
    // The run is still sending this signal: it goes once the loop is back.
    QTimer::singleShot(0, this, &WatchLoop::round_ended);
}

void WatchLoop::round_ended()
{
    run.reset();
    const int signal_number = stops.received();
    if (signal_number != 0) {
        end(exitstatus::of_signal(signal_number));
        return;
    }
    announce();
    if (save_pending)
        start_round();
    else
        load_standby();
}

void WatchLoop::load_standby()
{
    // Loading Inkscape is most of a round that makes one object's files, and a shell with no drawing
    // open, the kind objects' own documents are rendered by, does not depend on the drawing: the
    // next round's is started while the watch waits. The price: a loaded program (some 80 MB
    // resident) waits between saves, and what it says on standard error goes to the watch's own
    // log, not the round's. Should it fail to make a file, the file is made again on its own, by a
    // program whose messages do reach the round's log.
    if (options.request().render_mode != RenderMode::Batch || (standby && standby->usable()))
        return;
    standby.reset();
    try {
        if (!standby_folder)
            standby_folder = std::make_unique<RunFolder>();
    } catch (const BaseTesviraException &) {
        return;  // each round then starts its shell itself
    }
    standby = std::make_unique<ShellHeadStart>(options.request().inkscape_path, standby_folder->log(),
                                               Renderer::Setup().command_limit_ms, true);
}

void WatchLoop::saved()
{
    if (ended)
        return;
    // Saves during a round give one more round once it is over: it reads the drawing as it is then.
    if (run) {
        save_pending = true;
        return;
    }
    start_round();
}

void WatchLoop::stop_requested(int signal_number)
{
    if (ended)
        return;
    if (run && run->is_running()) {
        progress.note(QStringLiteral("tesvira: stopping: ending the running programs"));
        run->cancel();
        return;
    }
    // A round that has just finished ends the watch itself, once its summary is out.
    if (run)
        return;
    say(QStringLiteral("tesvira: %1: stopped watching %2\n")
            .arg(signal_number == SIGINT ? QStringLiteral("interrupted") : QStringLiteral("terminated"),
                 watcher->path()));
    end(exitstatus::of_signal(signal_number));
}

void WatchLoop::end(int exit_status)
{
    ended = true;
    status = exit_status;
    loop.quit();
}
