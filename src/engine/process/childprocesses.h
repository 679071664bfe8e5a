#pragma once
// The outside programs one run has started and not yet reaped, so that a cancel, a closed window or
// a signal can end them all.

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

class ChildProcesses
{
public:
    // Time a program gets to end after SIGTERM before it gets SIGKILL.
    static constexpr int grace_ms = 2000;

    ChildProcesses() = default;
    // Waits for a KILL still pending, so no process outlives its run.
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;

    // pid leads its own process group. Once terminate_all() was called, a program that still got
    // started is ended at once (SIGKILL).
    void add(long pid);
    // Called before the process is reaped: a pid never names a process that is not ours.
    void remove(long pid);
    // SIGTERM to every process group now, SIGKILL to those still there after grace_ms. Returns at once.
    void terminate_all();
    bool terminating() const;

private:
    void kill_after_grace();
    static void signal_group(long pid, int signal);

    mutable std::mutex mutex;
    std::condition_variable emptied;
    std::set<long> running;
    bool stopping = false;
    std::thread killer;
};
