#include "engine/run/watchsession.h"

#include "engine/render/renderer.h"
#include "engine/render/shellheadstart.h"
#include "engine/run/exportrun.h"
#include "engine/run/runfolder.h"
#include "engine/watch/drawingwatcher.h"

#include <QFileInfo>
#include <QTimer>

WatchSession::WatchSession(const ExportRequest &request, QObject *parent)
    : QObject(parent), req(request), drawing(QFileInfo(request.inputfile).absoluteFilePath())
{
    qRegisterMetaType<Refusal>("Refusal");
    qRegisterMetaType<ExportProgress>("ExportProgress");
    qRegisterMetaType<ExportResult>("ExportResult");
    // Every round after the first would otherwise make everything again for one change; the
    // manifest alone tells which files are up to date.
    req.changed_only = true;
    req.manifest = true;
}

// The run goes first (it may still use the standby shell), then the shell, then its folder.
WatchSession::~WatchSession() { run.reset(); }

bool WatchSession::is_exporting() const { return run && run->is_running(); }

bool WatchSession::waits_for_save(const BaseTesviraException &error, bool first_round)
{
    switch (error.refusal()) {
    case Refusal::Unreadable:
    case Refusal::NoMatch:
    case Refusal::NameClash:
    case Refusal::NameTooLong: return true;
    // An editor that deletes the drawing to write it anew leaves it missing for a moment; at the
    // start it is most likely a mistyped name.
    case Refusal::InputMissing:
    case Refusal::InputNotFile: return !first_round;
    default: return false;
    }
}

void WatchSession::start(Begin begin)
{
    if (state != State::Idle)
        return;
    state = State::Watching;
    first = begin;
    // Watched before the first round starts, so that a save during it is not missed.
    watcher = new DrawingWatcher(req.inputfile, DrawingWatcher::default_settle_ms, this);
    connect(watcher, &DrawingWatcher::saved, this, &WatchSession::saved);
    load_standby();
    if (begin == Begin::WithRound)
        start_round();
}

void WatchSession::saved()
{
    if (state != State::Watching)
        return;
    // Saves during a round give one more round once it is over: it reads the drawing as it is then.
    if (run) {
        save_pending = true;
        return;
    }
    start_round();
}

void WatchSession::start_round()
{
    save_pending = false;
    ++begun;
    run = std::make_unique<ExportRun>(req);
    try {
        run->prepare();
        if (standby && standby->usable())
            run->use_head_start(standby.get());
        connect(run.get(), &ExportRun::progress, this, &WatchSession::progress);
        connect(run.get(), &ExportRun::finished, this, &WatchSession::run_finished);
        run->start();
    } catch (const BaseTesviraException &error) {
        run.reset();
        refused(error);
        return;
    }
    emit round_started(run->expected_outputs(), run->warnings());
}

void WatchSession::refused(const BaseTesviraException &error)
{
    const bool first_round = first == Begin::WithRound && begun == 1;
    const bool waits = waits_for_save(error, first_round);
    emit round_refused(error.refusal(), error.text(), waits);
    if (!waits)
        stop();
    else
        load_standby();
}

void WatchSession::run_finished(const ExportResult &result)
{
    emit round_finished(result);
    // The run is still sending this signal: it goes once the event loop is back.
    QTimer::singleShot(0, this, &WatchSession::round_ended);
}

void WatchSession::round_ended()
{
    run.reset();
    if (state == State::Stopping) {
        finish();
        return;
    }
    if (state != State::Watching)
        return;
    if (save_pending)
        start_round();
    else
        load_standby();
}

void WatchSession::load_standby()
{
    // Loading Inkscape is most of a round that makes one object's files, and a shell with no drawing
    // open, the kind objects' own documents are rendered by, does not depend on the drawing: the
    // next round's is started while the session waits. The price: a loaded program (some 80 MB
    // resident) waits between saves, and what it says on standard error goes to the session's own
    // log, not the round's. Should it fail to make a file, the file is made again on its own, by a
    // program whose messages do reach the round's log.
    if (state != State::Watching || req.render_mode != RenderMode::Batch || (standby && standby->usable()))
        return;
    standby.reset();
    try {
        if (!standby_folder)
            standby_folder = std::make_unique<RunFolder>();
    } catch (const BaseTesviraException &) {
        return;  // each round then starts its shell itself
    }
    standby = std::make_unique<ShellHeadStart>(req.inkscape_path, standby_folder->log(),
                                               Renderer::Setup().command_limit_ms, true);
}

void WatchSession::stop()
{
    if (state == State::Stopping || state == State::Ended)
        return;
    state = State::Stopping;
    save_pending = false;
    // Not deleted here: stop() may be answering its own signal.
    if (watcher) {
        watcher->disconnect(this);
        watcher->deleteLater();
        watcher = nullptr;
    }
    if (run && run->is_running()) {
        run->cancel();
        return;  // finished once the run has ended
    }
    // A round that has just finished ends the session once it is let go.
    if (run)
        return;
    finish();
}

void WatchSession::finish()
{
    state = State::Ended;
    standby.reset();
    standby_folder.reset();
    emit ended();
}
