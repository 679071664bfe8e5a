// The run's children end with the run, including one registered just after the cancel.
#include "engine/process/childprocesses.h"
#include "engine/process/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program that ignores SIGTERM, as a hung outside program may; started outside any run.
pid_t start_deaf_program()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const long pid = start_program({"/bin/sh", "-c", "trap '' TERM; sleep 600"}, -1, null, null, nullptr);
    ::close(null);
    return static_cast<pid_t>(pid);
}

// Reaps pid if it ends within ms; false if it is still running then.
bool ends_within(pid_t pid, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(ChildProcesses, AProgramThatIgnoresTermIsKilledAfterTheGraceTime)
{
    ChildProcesses children;
    const pid_t pid = start_deaf_program();
    children.add(pid);
    // Give the shell time to set its trap, so the TERM really is ignored.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    children.terminate_all();
    EXPECT_FALSE(ends_within(pid, ChildProcesses::grace_ms / 2));
    ASSERT_TRUE(ends_within(pid, ChildProcesses::grace_ms + 3000));
    children.remove(pid);
}

TEST(ChildProcesses, AProgramRegisteredAfterTheCancelEndsAtOnce)
{
    // A task can start its program just as the cancel arrives: the killer has then nothing to wait
    // for and is gone before the program is registered.
    ChildProcesses children;
    children.terminate_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const pid_t pid = start_deaf_program();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    children.add(pid);
    const bool ended = ends_within(pid, ChildProcesses::grace_ms + 3000);
    if (!ended)
        ::kill(-pid, SIGKILL);
    EXPECT_TRUE(ended);
    children.remove(pid);
}
