#include "engine/process/childprocesses.h"

#include <chrono>

#ifndef _WIN32
#include <csignal>
#include <sys/types.h>
#endif

ChildProcesses::~ChildProcesses()
{
    if (killer.joinable())
        killer.join();
}

void ChildProcesses::signal_group(long pid, int signal)
{
#ifndef _WIN32
    ::kill(-static_cast<pid_t>(pid), signal);
#else
    (void)pid;
    (void)signal;
#endif
}

void ChildProcesses::add(long pid)
{
    std::lock_guard<std::mutex> lock(mutex);
    running.insert(pid);
#ifndef _WIN32
    // Started between a task's last look at the cancel and the cancel itself: it has no work worth
    // finishing, and the grace time's KILL may already have been given, so it ends at once. A TERM
    // alone would leave a program that ignores it running for good.
    if (stopping)
        signal_group(pid, SIGKILL);
#endif
}

void ChildProcesses::remove(long pid)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        running.erase(pid);
    }
    emptied.notify_all();
}

bool ChildProcesses::terminating() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}

void ChildProcesses::terminate_all()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
        return;
    stopping = true;
#ifndef _WIN32
    for (const long pid : running)
        signal_group(pid, SIGTERM);
#endif
    killer = std::thread([this] { kill_after_grace(); });
}

void ChildProcesses::kill_after_grace()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Programs started after the TERM (a task that was already past its cancel check) count too.
    emptied.wait_for(lock, std::chrono::milliseconds(grace_ms), [this] { return running.empty(); });
#ifndef _WIN32
    for (const long pid : running)
        signal_group(pid, SIGKILL);
#endif
}
