// The launcher every task uses: no shell, both output channels into the log, the exit status
// returned, and every program ended when its run ends.
#include "engine/error.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/process/launcher.h"

#include "support/filechecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Launcher, ReturnsTheExitStatus)
{
    struct Case {
        const char *name;
        QStringList args;
        int expected;
    };
    // A program ended by a signal is reported as a shell does it, as 128 plus the signal number,
    // so kill -9 gives 137. In the last row cat meets the end of input at once and prints nothing,
    // which makes test -z succeed.
    const Case cases[] = {
        {"success", {"/bin/sh", "-c", "exit 0"}, 0},
        {"failure", {"/bin/sh", "-c", "exit 3"}, 3},
        {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, 128 + 9},
        {"found on the search path", {"true"}, 0},
        {"standard input is empty, not inherited", {"/bin/sh", "-c", "test -z \"$(cat)\""}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launch_and_wait(c.args, 1), c.expected) << c.name;
}

TEST(Launcher, BothChannelsGoToTheLogAndTheDisplayStaysOut)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tesvira.log"));
    // Both are set in the parent so that the empty brackets in the log prove their removal; they
    // might otherwise have been unset from the start.
    qputenv("DISPLAY", ":99");
    qputenv("WAYLAND_DISPLAY", "wayland-9");
    {
        const ExportLog export_log(log);
        launch_and_wait({"/bin/sh", "-c", "echo to-out; echo to-err >&2; echo \"[$DISPLAY$WAYLAND_DISPLAY]\""},
                        export_log.child_output());
    }
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(filechecks::read_file(log), QByteArray("to-out\nto-err\n[]\n"));
}

TEST(Launcher, EndingTheRunEndsTheProgramAndRefusesNewOnes)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tesvira.log"));
    const ExportLog export_log(log);
    ChildProcesses children;
    int status = -1;
    // launch_and_wait blocks until the program ends, so it runs in a thread of its own while this
    // one cancels. The status is read after the join, when the other thread's write is complete.
    std::thread waiter([&] {
        status = launch_and_wait({"/bin/sh", "-c", "trap '' TERM; sleep 60"}, export_log.child_output(), &children);
    });
    // Give the shell time to set its trap: it must outlive the TERM and fall to the KILL.
    QThread::msleep(300);
    children.terminate_all();
    waiter.join();
    EXPECT_EQ(status, 128 + SIGKILL);
    // The cancelled ChildProcesses stays cancelled, so a later launch through it throws instead of
    // returning a status.
    EXPECT_THROW(launch_and_wait({"/bin/true"}, export_log.child_output(), &children), TesviraLaunchError);
}

TEST(Launcher, ArgumentsAreNotReadByAShell)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tesvira.log"));
    const QString tricky = QStringLiteral("$(echo hi); *  'x' \"y\" > z");
    {
        const ExportLog export_log(log);
        // A shell would expand, split or unquote the text and so change what printf writes, and
        // its > z would leave a file in the current folder.
        EXPECT_EQ(
            launch_and_wait({"/usr/bin/printf", "%s|%s", tricky, QStringLiteral("ünï")}, export_log.child_output()), 0);
    }
    EXPECT_EQ(QString::fromUtf8(filechecks::read_file(log)), tricky + QStringLiteral("|ünï"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("z")));
}

TEST(Launcher, AProgramThatCannotStartIsALaunchError)
{
    QTemporaryDir dir;
    const QString not_executable = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(not_executable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo no\n");
    file.close();

    // In order: a path that does not exist, a folder, a file without execute permission, a name
    // not on the search path, and an empty name. Each must throw, so that a failed start is not
    // taken for an exit status.
    const QStringList programs{dir.filePath(QStringLiteral("missing")), dir.path(), not_executable,
                               QStringLiteral("no-such-program-anywhere"), QString()};
    for (const QString &program : programs)
        EXPECT_THROW(launch_and_wait({program, QStringLiteral("--version")}, 1), TesviraLaunchError)
            << program.toStdString();
}

}  // namespace
