// One Inkscape shell driven line by line: the real Inkscape for what it makes, small stand-ins that
// speak the same prompt for the ways a program can end, hang or talk.
#include "engine/error.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/render/batchrenderer.h"
#include "engine/render/inkscapeshell.h"
#include "engine/render/shellheadstart.h"
#include "engine/render/toolcommands.h"

#include "support/filechecks.h"
#include "support/standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString drawing = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");
const QString inkscape = QStringLiteral("/usr/bin/inkscape");

// Whether pred holds, waiting up to timeout_ms for it.
bool within(const std::function<bool()> &pred, int timeout_ms)
{
    for (int waited = 0; !pred() && waited < timeout_ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

// Whether the process has ended, soon: a dead helper stays a zombie until whoever inherits it reaps it.
bool gone(long pid)
{
    return pid > 0
           && within(
               [pid] {
                   const QByteArray stat = filechecks::read_file(QStringLiteral("/proc/%1/stat").arg(pid));
                   const int name_end = stat.lastIndexOf(')');
                   return stat.isEmpty() || (name_end > 0 && stat.mid(name_end + 2, 1) == "Z");
               },
               10000);
}

class InkscapeShellTest : public ::testing::Test
{
protected:
    QString log_path() const { return root.filePath(QStringLiteral("shell.log")); }
    QString log_text() const { return QString::fromUtf8(filechecks::read_file(log_path())); }
    QString path(const QString &name) const { return root.filePath(name); }

    // A stand-in shell: does before, then prompts with "> " and does body for every line it reads,
    // and after once its input has ended.
    QStringList standin(const QString &name, const QString &before, const QString &body,
                        const QString &after = QString()) const
    {
        const QString script = "#!/bin/sh\n" + before + "\nprintf '> '\nwhile IFS= read -r line; do\n:\n" + body
                               + "\n  printf '> '\ndone\n" + after + "\n";
        return {write_standin(path(name), script.toUtf8())};
    }

    // The pid a stand-in wrote to name, once it is there.
    long pid_from(const QString &name) const
    {
        within([&] { return !filechecks::read_file(path(name)).trimmed().isEmpty(); }, 10000);
        return filechecks::read_file(path(name)).trimmed().toLong();
    }

    QTemporaryDir root;
    ExportLog log{log_path()};
    ChildProcesses children;
};

TEST_F(InkscapeShellTest, TheRealShellMakesOneFilePerLineInOneProcess)
{
    InkscapeShell shell(toolcommands::inkscape_shell(inkscape, drawing), log, &children, 120000);
    shell.start();
    ASSERT_TRUE(shell.running());
    const long pid = shell.process_id();
    EXPECT_GT(shell.resident_at_start(), 0);
    EXPECT_GT(shell.resident_bytes(), 0);

    // A plain SVG export closes the drawing, so the line after it opens the drawing again.
    shell.run(toolcommands::inkscape_actions("png", "icon1", 96, path("icon1.png"), drawing, false));
    // The prompt comes after the actions are done: the file is whole when run() returns.
    const QImage icon1(path("icon1.png"));
    EXPECT_EQ(icon1.size(), QSize(64, 64));
    EXPECT_TRUE(filechecks::close_to(icon1.pixelColor(32, 40), 0xff, 0xff, 0xff, 8)) << "the white dot";
    EXPECT_TRUE(filechecks::close_to(icon1.pixelColor(32, 10), 0xb4, 0x2b, 0x6f, 8)) << "the rounded square";
    shell.run(toolcommands::inkscape_actions("svg", "icon2", 96, path("icon2.svg"), drawing, false));
    const QByteArray svg = filechecks::read_file(path("icon2.svg"));
    EXPECT_TRUE(svg.contains("id=\"icon2\""));
    EXPECT_FALSE(svg.contains("id=\"icon1\""));
    shell.run(toolcommands::inkscape_actions("png", "icon3", 96, path("icon3.png"), drawing, true));
    const QImage icon3(path("icon3.png"));
    EXPECT_EQ(icon3.size(), QSize(64, 64));
    EXPECT_TRUE(filechecks::close_to(icon3.pixelColor(32, 56), 0x2b, 0xb4, 0x6f, 8)) << "the triangle";
    EXPECT_EQ(shell.process_id(), pid);

    shell.quit();
    EXPECT_FALSE(shell.running());
    EXPECT_EQ(shell.process_id(), 0);
    EXPECT_EQ(shell.resident_bytes(), 0);
    EXPECT_TRUE(gone(pid));
    // No prompt reaches the log, and no line is cut at one.
    EXPECT_FALSE(log_text().contains(QStringLiteral("> "))) << log_text().toStdString();
}

TEST_F(InkscapeShellTest, WhatTheProgramSaysGoesToTheLogAndItRunsWithoutADisplay)
{
    InkscapeShell shell(standin("talker",
                                "echo \"display=${DISPLAY-none} wayland=${WAYLAND_DISPLAY-none} term=$TERM\" >&2\n"
                                "echo 'loading the drawing'",
                                "  echo \"did: $line\"\n  echo \"warned: $line\" >&2"),
                        log, &children, 10000);
    shell.start();
    shell.run(QStringLiteral("export-id:icon1; export-do"));
    shell.run(QStringLiteral("second line"));
    shell.quit();
    const QString text = log_text();
    for (const char *line :
         {"display=none wayland=none term=dumb\n", "loading the drawing\n", "did: export-id:icon1; export-do\n",
          "warned: export-id:icon1; export-do\n", "did: second line\n", "warned: second line\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << " not in:\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("> "))) << text.toStdString();
}

TEST_F(InkscapeShellTest, AProgramThatEndsOrStaysSilentFailsAndLeavesNothingRunning)
{
    // Each stand-in first starts a helper of its own, away from the pipes, and writes its pid: the
    // whole process group must go, not only the program.
    const QString helper = QStringLiteral("sleep 600 >/dev/null 2>&1 </dev/null & echo $! > %1\n");
    struct Case {
        const char *name;
        QString before;  // before the first prompt
        QString body;    // for every line
        bool fails_to_start;
        QString error;  // the end of the error's text
    };
    const Case cases[] = {
        {"ends before its prompt", "exit 3", "", true, "ended; exit status 3"},
        {"never prompts", "sleep 600", "", true, "gave no answer within 1.5 s; ended by signal 9"},
        {"dies on a line", "", "  kill -KILL $$", false, "ended; ended by signal 9"},
        {"hangs on a line", "", "  sleep 600", false, "gave no answer within 1.5 s; ended by signal 9"},
        {"quits on a line", "", "  exit 0", false, "ended; exit status 0"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pids = QStringLiteral("helper-%1").arg(++n);
        const QStringList args = standin(QStringLiteral("shell-%1").arg(n), helper.arg(path(pids)) + c.before, c.body);
        InkscapeShell shell(args, log, &children, 1500);
        try {
            shell.start();
            EXPECT_FALSE(c.fails_to_start) << "it started";
            shell.run(QStringLiteral("export-do"));
            ADD_FAILURE() << "the line went through";
        } catch (const TesviraToolExitError &error) {
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("Inkscape's shell (%1) ").arg(args.first())))
                << error.what();
            EXPECT_TRUE(error.text().endsWith(c.error)) << error.what();
        }
        EXPECT_FALSE(shell.running());
        EXPECT_EQ(shell.resident_bytes(), 0);
        EXPECT_TRUE(gone(pid_from(pids))) << "the helper still runs";
        // A line to a shell that is not running fails at once.
        EXPECT_THROW(shell.run(QStringLiteral("export-do")), TesviraToolExitError);
    }
}

TEST_F(InkscapeShellTest, KillAndQuitEndAShellThatIgnoresTermAndEndOfInput)
{
    // Deaf to TERM, and it goes on after its input ends; its helper likewise.
    const QString before = QStringLiteral("trap '' TERM\nsleep 600 >/dev/null 2>&1 </dev/null & echo $! > %1");
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quit" : "kill");
        const QString pids = quitting ? QStringLiteral("quit-helper") : QStringLiteral("kill-helper");
        InkscapeShell shell(standin(quitting ? "deaf-quit" : "deaf-kill", before.arg(path(pids)), "", "sleep 600"), log,
                            &children, 10000);
        shell.start();
        shell.run(QStringLiteral("export-do"));
        const long pid = shell.process_id();
        ASSERT_GT(pid, 0);
        if (quitting)
            shell.quit();
        else
            shell.kill();
        EXPECT_FALSE(shell.running());
        EXPECT_TRUE(gone(pid));
        EXPECT_TRUE(gone(pid_from(pids))) << "the helper still runs";
        // Ended is ended: another kill or quit does nothing.
        shell.kill();
        shell.quit();
        EXPECT_FALSE(shell.running());
    }
}

TEST_F(InkscapeShellTest, CancelEndsAShellThatIgnoresTermAndNoNewOneStarts)
{
    InkscapeShell shell(standin("deaf", "trap '' TERM", "  touch " + path("stuck") + "\n  sleep 600"), log, &children,
                        600000);
    shell.start();
    const long pid = shell.process_id();
    std::thread canceller([&] {
        if (within([&] { return QFileInfo::exists(path("stuck")); }, 60000))
            children.terminate_all();
    });
    // Only the KILL after the grace time reaches it; the wait for its prompt ends with it.
    try {
        shell.run(QStringLiteral("export-do"));
        ADD_FAILURE() << "the line went through";
    } catch (const TesviraToolExitError &error) {
        EXPECT_TRUE(error.text().endsWith(QStringLiteral("ended; ended by signal 9"))) << error.what();
    }
    canceller.join();
    EXPECT_FALSE(shell.running());
    EXPECT_TRUE(gone(pid));

    try {
        shell.start();
        ADD_FAILURE() << "a shell started after the cancel";
    } catch (const TesviraLaunchError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cannot start %1: the run is ending").arg(path("deaf")));
    }
    EXPECT_FALSE(shell.running());
}

}  // namespace

namespace {

TEST_F(InkscapeShellTest, AHeadStartIsHandedOverOnceOrEndedWhileStillLoading)
{
    // Taken: the shell that prompted, now ended by the taker's cancel; nobody gets it twice.
    {
        ShellHeadStart head(standin("ready", "echo $$ > " + path("ready-pid"), "").first(), log, 10000);
        const long pid = pid_from(QStringLiteral("ready-pid"));
        EXPECT_TRUE(head.usable());
        std::unique_ptr<InkscapeShell> shell = head.take(&children);
        ASSERT_TRUE(shell);
        EXPECT_FALSE(head.usable());
        EXPECT_EQ(shell->process_id(), pid);
        shell->run(QStringLiteral("export-do"));
        EXPECT_FALSE(head.take(&children));
        children.terminate_all();
        EXPECT_TRUE(gone(pid)) << "the run's cancel did not reach the shell it took";
    }
    // Still loading when nobody needs it: ended at once, not awaited (it would load for ten minutes).
    {
        ShellHeadStart head(standin("slow", "echo $$ > " + path("slow-pid") + "\nsleep 600", "").first(), log, 600000);
        const long pid = pid_from(QStringLiteral("slow-pid"));
        head.discard();
        EXPECT_TRUE(gone(pid));
        EXPECT_FALSE(head.take(&children));
    }
    // The run's cancel while a task waits for it: the wait ends, and so does the program.
    {
        ShellHeadStart head(
            standin("stuck", "trap '' TERM\necho $$ > " + path("stuck-pid") + "\nsleep 600", "").first(), log, 600000);
        const long pid = pid_from(QStringLiteral("stuck-pid"));
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Another worker meanwhile is not kept waiting: it starts a shell of its own.
            EXPECT_FALSE(head.take(&children));
            head.stop();
        });
        EXPECT_THROW(head.take(&children), TesviraToolExitError);
        canceller.join();
        EXPECT_TRUE(gone(pid));
    }
    // Stopped before anyone asked: not to be handed to a run any more.
    {
        ShellHeadStart head(standin("stopped", "echo $$ > " + path("stopped-pid"), "").first(), log, 10000, true);
        const long pid = pid_from(QStringLiteral("stopped-pid"));
        head.stop();
        EXPECT_FALSE(head.usable());
        EXPECT_TRUE(gone(pid));
    }
    // A renderer that took nothing ends a head start of its run's own, but leaves a standby loaded
    // for its owner's next run.
    for (const bool standby : {false, true}) {
        SCOPED_TRACE(standby ? "standby" : "the run's own");
        const QString pids = standby ? QStringLiteral("standby-pid") : QStringLiteral("own-pid");
        ShellHeadStart head(standin(pids + "-shell", "echo $$ > " + path(pids), "").first(), log, 10000, standby);
        const long pid = pid_from(pids);
        // A run of its own: the cancel above ended the fixture's.
        ChildProcesses run_children;
        {
            Renderer::Setup setup;
            setup.log = &log;
            setup.children = &run_children;
            setup.head_start = &head;
            BatchRenderer renderer(setup, 2);
        }
        EXPECT_EQ(head.usable(), standby);
        if (!standby) {
            EXPECT_TRUE(gone(pid));
        } else {
            // Still the same program, still answering.
            std::unique_ptr<InkscapeShell> shell = head.take(&run_children);
            ASSERT_TRUE(shell);
            EXPECT_EQ(shell->process_id(), pid);
            shell->run(QStringLiteral("export-do"));
            shell->quit();
            EXPECT_TRUE(gone(pid));
        }
    }
    // A program that cannot be a shell: the taker learns why, as from a start of its own.
    {
        ShellHeadStart head(write_standin(path("broken"), "#!/bin/sh\nexit 3\n"), log, 10000);
        try {
            head.take(&children);
            ADD_FAILURE() << "a shell was handed over";
        } catch (const TesviraToolExitError &error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("exit status 3"))) << error.what();
        }
        EXPECT_FALSE(head.take(&children));
    }
}

}  // namespace
