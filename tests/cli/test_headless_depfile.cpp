// The examples' Makefile and build.ninja, run by the real make and ninja with the built command: a
// second build does nothing, a change to the drawing or to an image it links to exports again.
#include "support/filechecks.h"
#include "support/headlesssandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace headless;

// A status of -1 with empty output means the tool did not start or did not finish in time, so a
// check for status 0 fails in both cases.
struct BuildRun {
    int status = -1;
    QString out;
};

// The parameter is the build tool's program name: build() starts it by that name and picks its
// arguments from it.
class ExampleBuildTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        const QDir example(QStringLiteral(TESVIRA_SOURCE_DIR "/examples/ci"));
        for (const char *file : {"artwork.svg", "Makefile", "build.ninja", "images/mark.png"}) {
            const QString name = QLatin1String(file);
            // QFile::copy makes no folders, so "images" has to exist before images/mark.png is
            // copied; for a plain name the path is "." and nothing is made.
            QDir(sandbox.work()).mkpath(QFileInfo(name).path());
            ASSERT_TRUE(QFile::copy(example.filePath(name), sandbox.work() + QLatin1Char('/') + name))
                << name.toStdString();
        }
        sandbox.environment.insert(QStringLiteral("TESVIRA"), QStringLiteral(TESVIRA_CLI_BINARY));
    }

    BuildRun build()
    {
        QProcess tool;
        tool.setProcessEnvironment(sandbox.environment);
        tool.setWorkingDirectory(sandbox.work());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        const bool make = QLatin1String(GetParam()) == QLatin1String("make");
        // Make gets the command as an argument too, because a variable given there overrides an
        // assignment in the Makefile, which one from the environment does not.
        tool.start(QLatin1String(GetParam()),
                   make ? QStringList{QStringLiteral("TESVIRA=" TESVIRA_CLI_BINARY)} : QStringList{});
        BuildRun run;
        // Waits up to five minutes; on the early return the QProcess destructor kills a tool that
        // still runs.
        if (!tool.waitForFinished(300000))
            return run;
        run.status = tool.exitCode();
        run.out = QString::fromLocal8Bit(tool.readAll());
        return run;
    }

    // The file's time now, later than any output's, as an editor's save gives it.
    void touch(const QString &name)
    {
        QFile file(sandbox.work() + QLatin1Char('/') + name);
        // ReadWrite keeps the contents, where WriteOnly alone would truncate them: only the
        // modification time changes.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    }

    bool exported(const BuildRun &run) const
    {
        // Looks for traces of an export in the merged output, so it does not matter which stream
        // carried them.
        return run.out.contains(QLatin1String("artwork.svg -p")) || run.out.contains(QLatin1String("Exporting"));
    }

    Sandbox sandbox;
};

TEST_P(ExampleBuildTest, RunsAgainExactlyWhenSomethingTheExportReadChanged)
{
    const BuildRun first = build();
    ASSERT_EQ(first.status, 0) << first.out.toStdString();
    EXPECT_TRUE(exported(first)) << first.out.toStdString();
    EXPECT_TRUE(QFile::exists(sandbox.work() + QStringLiteral("/out/PNG/badge-square.png")));

    const BuildRun second = build();
    EXPECT_EQ(second.status, 0);
    EXPECT_FALSE(exported(second)) << second.out.toStdString();

    for (const char *input : {"artwork.svg", "images/mark.png"}) {
        touch(QLatin1String(input));
        const BuildRun again = build();
        EXPECT_EQ(again.status, 0) << again.out.toStdString();
        EXPECT_TRUE(exported(again)) << input << ": " << again.out.toStdString();
        // A build with nothing touched since must be quiet again: the rebuild left its outputs up
        // to date, and an export after the next touch is due to that input alone.
        const BuildRun settled = build();
        EXPECT_FALSE(exported(settled)) << input << ": " << settled.out.toStdString();
    }
}

// Each tool gets a fixture, and so a sandbox, of its own.
INSTANTIATE_TEST_SUITE_P(BuildTools, ExampleBuildTest, ::testing::Values("make", "ninja"));

}  // namespace
