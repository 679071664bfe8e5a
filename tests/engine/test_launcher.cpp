// The launcher every task uses: no shell, both output channels into fd 1, the exit status returned.
#include "engine/error.h"
#include "engine/launcher.h"

#include "support/filechecks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Launcher, ReturnsTheExitStatus)
{
    struct Case {
        const char *name;
        QStringList args;
        int expected;
    };
    // A program ended by a signal is reported as a shell would do it, 128 plus the signal's
    // number: signal 9 gives 137. In the last case cat reads to the end of standard input, and
    // test -z returns 0 only if nothing came.
    const Case cases[] = {
        {"success", {"/bin/sh", "-c", "exit 0"}, 0},
        {"failure", {"/bin/sh", "-c", "exit 3"}, 3},
        {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, 128 + 9},
        {"found on the search path", {"true"}, 0},
        {"standard input is empty, not inherited", {"/bin/sh", "-c", "test -z \"$(cat)\""}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launch_and_wait(c.args), c.expected) << c.name;
}

TEST(Launcher, BothChannelsGoToFileDescriptorOne)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tesvira.log"));
    {
        // The inner block ends the redirection before the log is read and before a failure message
        // is printed.
        filechecks::StdoutToFile redirect(log);
        launch_and_wait({"/bin/sh", "-c", "echo to-out; echo to-err >&2; echo again-out"});
    }
    // The order matters as well as the text: the error line has to stand between the two output
    // lines, as it was written.
    EXPECT_EQ(filechecks::read_file(log), QByteArray("to-out\nto-err\nagain-out\n"));
}

TEST(Launcher, ArgumentsAreNotReadByAShell)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tesvira.log"));
    // A shell would run the echo, split at the semicolon, expand the star, strip the quotes and
    // write a file named z.
    const QString tricky = QStringLiteral("$(echo hi); *  'x' \"y\" > z");
    {
        filechecks::StdoutToFile redirect(log);
        EXPECT_EQ(launch_and_wait({"/usr/bin/printf", "%s|%s", tricky, QStringLiteral("ünï")}), 0);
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

    // In order: a path that does not exist, a folder, a file without execute permission, a bare
    // name that the search path lacks, and an empty name. Each must throw, so that a program that
    // never ran is not mistaken for one that returned a status.
    const QStringList programs{dir.filePath(QStringLiteral("missing")), dir.path(), not_executable,
                               QStringLiteral("no-such-program-anywhere"), QString()};
    for (const QString &program : programs)
        EXPECT_THROW(launch_and_wait({program, QStringLiteral("--version")}), TesviraLaunchError) << program.toStdString();
}

}  // namespace
