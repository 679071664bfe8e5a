/*
 * Runs one watch session inside an event loop of its own and turns the session's signals into
 * lines on standard error and an exit status. exec wires up the session and starts the loop; a
 * round then goes from round_started through progress updates to round_finished, or ends in
 * round_refused. These handlers set the status and at most ask the session to stop: the loop quits
 * only once the session reports its end.
 */
#include "cli/watchloop.h"

#include "cli/exitstatus.h"
#include "cli/runsummary.h"

#include "engine/process/stopsignals.h"
#include "engine/run/watchsession.h"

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
    session = new WatchSession(options.request(), this);
    connect(session, &WatchSession::round_started, this, &WatchLoop::round_started);
    connect(session, &WatchSession::progress, &progress, &TerminalProgress::update);
    connect(session, &WatchSession::round_finished, this, &WatchLoop::round_finished);
    connect(session, &WatchSession::round_refused, this, &WatchLoop::round_refused);
    connect(session, &WatchSession::ended, this, &WatchLoop::ended);
    // Queued so that begin runs inside the loop: a quit that came before loop.exec would be lost,
    // and exec would go on waiting.
    QTimer::singleShot(0, this, &WatchLoop::begin);
    loop.exec();
    return status;
}

void WatchLoop::say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    // The progress line goes straight to the descriptor, past stdio, so this text is flushed at
    // once to keep the two in order.
    std::fflush(stderr);
}

void WatchLoop::begin()
{
    // A signal that came before the loop ran is handled before anything starts.
    if (stops.received() != 0 || session->is_ended())
        return;
    session->start(WatchSession::Begin::WithRound);
}

void WatchLoop::round_started(int expected_outputs, const QStringList &warnings)
{
    for (const QString &warning : warnings)
        progress.note(QStringLiteral("tesvira: warning: %1").arg(warning));
    // Replaced each round, so round_finished drops a repeat within the same round but says the
    // warning again in a later one.
    warned = warnings;
    progress.start(expected_outputs);
}

void WatchLoop::round_finished(const ExportResult &result)
{
    // Clears the redrawn line first, since say writes wherever the cursor stands.
    progress.finish();
    // What the round's stages found as they went: a picture that came out blank.
    if (!options.quiet)
        for (const QString &warning : result.warnings)
            if (!warned.contains(warning))
                say(QStringLiteral("tesvira: warning: %1\n").arg(warning));
    const int signal_number = stops.received();
    say(runsummary::text(result, signal_number, options.quiet));
    if (signal_number != 0) {
        status = exitstatus::of_signal(signal_number);
        session->stop();
        return;
    }
    announce();
}

void WatchLoop::round_refused(Refusal refusal, const QString &message, bool waits)
{
    if (waits) {
        say(QStringLiteral("tesvira: not exported: %1; waiting for the next save\n").arg(message.simplified()));
        announce();
        return;
    }
    if (refusal == Refusal::BadPattern)
        say(QStringLiteral("tesvira: error: invalid pattern '%1': %2\n").arg(options.window.pattern, message));
    else
        say(QStringLiteral("tesvira: error: %1\n").arg(message));
    // No quit here: exec returns this status once the session emits ended.
    status = exitstatus::of_refusal(refusal);
}

void WatchLoop::announce()
{
    if (announced || options.quiet)
        return;
    announced = true;
    say(QStringLiteral("tesvira: watching %1: every save exports what changed; Ctrl-C ends\n").arg(session->path()));
}

void WatchLoop::stop_requested(int signal_number)
{
    // A session that has ended keeps the status it has, such as a refusal's, and nothing more is
    // printed.
    if (session->is_ended())
        return;
    status = exitstatus::of_signal(signal_number);
    if (session->is_exporting()) {
        // The round's summary says the rest, then the session ends.
        progress.note(QStringLiteral("tesvira: stopping: ending the running programs"));
        session->stop();
        return;
    }
    say(QStringLiteral("tesvira: %1: stopped watching %2\n")
            .arg(signal_number == SIGINT ? QStringLiteral("interrupted") : QStringLiteral("terminated"),
                 session->path()));
    session->stop();
}

void WatchLoop::ended() { loop.quit(); }
