#pragma once
// One Inkscape shell for objects' own documents, started while the run still gets ready (writing
// the documents, comparing the manifest): the program takes about half a second to load, which a
// run that makes a handful of files would otherwise wait for before its first file.

#include "engine/process/childprocesses.h"

#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

class ExportLog;
class InkscapeShell;

class ShellHeadStart
{
public:
    // Starts inkscape's shell at once, in the background; its output goes to log. A standby outlives
    // the runs it is handed to until one takes it: the renderer of a run that takes nothing leaves
    // it loaded, for its owner to hand to the next.
    ShellHeadStart(const QString &inkscape, ExportLog &log, int limit_ms, bool standby = false);
    // Ends a shell nobody took.
    ~ShellHeadStart();
    ShellHeadStart(const ShellHeadStart &) = delete;
    ShellHeadStart &operator=(const ShellHeadStart &) = delete;

    // The shell, once it has prompted, now one of children's programs (so that the run's cancel
    // ends it); the start's error (BaseTesviraException) when it could not start: the same program
    // would fail a second start the same way, after the same wait. Null when it was taken or
    // discarded already. The one caller that gets it waits for the start to end; any other gets null
    // at once, so that a second worker starts a shell of its own meanwhile.
    std::unique_ptr<InkscapeShell> take(ChildProcesses *children);
    // Ends a shell nobody took, without waiting for it to finish loading.
    void discard();
    // The run's cancel: ends a shell nobody took yet, and a take() waiting for it returns at once.
    // Callable from any thread.
    void stop()
    {
        stopped = true;
        own.terminate_all();
    }

    bool is_standby() const { return standby; }
    // Neither taken, discarded nor stopped: a take() may still get the shell (unless it failed to
    // start, which the taker learns).
    bool usable() const { return !handed && !stopped; }

private:
    // Its program until taken: discarding ends it without touching the run's.
    ChildProcesses own;
    std::unique_ptr<InkscapeShell> shell;
    std::thread starting;
    std::exception_ptr failure;  // written by starting, read after it is joined
    const bool standby;

    // Taken or discarded, by one caller only; the others go on at once (to start shells of their own).
    std::atomic<bool> handed{false};
    std::atomic<bool> stopped{false};
};
