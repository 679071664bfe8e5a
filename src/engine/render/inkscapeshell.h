#pragma once
// One long-lived Inkscape process in its interactive shell, driven through pipes: a line of actions
// in, the output up to the next prompt back. Its standard error and every output other than the
// prompt go to the export log.

#include "engine/process/filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ChildProcesses;
class ExportLog;

class InkscapeShell
{
public:
    // args: the program and its arguments (toolcommands::inkscape_shell()). Every wait for the
    // program, its start included, ends after limit_ms.
    InkscapeShell(const QStringList &args, ExportLog &log, ChildProcesses *children, int limit_ms);
    // Lets a running program quit.
    ~InkscapeShell();
    InkscapeShell(const InkscapeShell &) = delete;
    InkscapeShell &operator=(const InkscapeShell &) = delete;

    // Starts the program, in its own process group and registered with children, without DISPLAY
    // and WAYLAND_DISPLAY, and waits for its first prompt. TesviraLaunchError when it cannot start
    // or the run is ending; TesviraToolExitError when it ends or stays silent instead of prompting.
    // The program is not running after an error.
    void start();
    bool running() const { return pid > 0; }

    // Sends line (one line, no line break) and waits for the prompt that follows its actions.
    // TesviraToolExitError when the program ends or does not prompt within the limit; it is then
    // ended and no longer running.
    void run(const QString &line);

    // Ends the program and its process group at once (SIGKILL) and reaps it.
    void kill();
    // Closes its input so it quits; kills it when it has not ended within a short grace time.
    void quit();

    // Makes the running program one of other's instead of the list it was started on.
    void move_to(ChildProcesses *other);

    // The process id while running (the leader of its process group), else 0.
    long process_id() const { return pid; }

    // Its resident memory in bytes now, and at its first prompt (the drawing loaded); 0 when not
    // running or where the system does not tell.
    qint64 resident_bytes() const;
    qint64 resident_at_start() const { return started_resident; }

private:
    // Ends the program and throws TesviraToolExitError; closed: it closed its output itself.
    [[noreturn]] void fail(const QString &what, bool closed = false);
    void wait_for_prompt();
    void to_log(const QByteArray &bytes) const;
    // Waits until the program has ended or grace_ms passed; whether it ended.
    bool ended_within(int grace_ms) const;
    // Kills what is left of the process group, takes it off the run's list, reaps it and closes the
    // pipes; returns the wait status text ("exit status 1", "signal 9").
    QString reap();

    const QStringList args;
    ExportLog &log;
    ChildProcesses *children;
    const int limit_ms;

    long pid = 0;
    FileDescriptor input;   // our end of its standard input
    FileDescriptor output;  // our end of its standard output
    QByteArray pending;
    qint64 started_resident = 0;
};
