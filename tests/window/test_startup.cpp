// The real program under a virtual X display: it starts, shows its window, and when the window is
// closed as a user closes it, or the program is told to stop by a signal, writes its settings and
// ends: with status 0 after a close, 128 + the signal's number after a signal.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Startup, ClosingOrStoppingTheProgramSavesTheSettings)
{
    struct Case {
        const char *name;
        const char *ending;  // shell lines run once the window is there
        const char *status;
    };
    const Case cases[] = {
        {"closed", "\"$2\" 'Tesvira - More Export, Less Effort' || { kill $pid; exit 9; }\n", "status=0"},
        {"SIGTERM",
         "\"$2\" --wait-only 'Tesvira - More Export, Less Effort' || { kill $pid; exit 9; }\nkill -TERM $pid\n",
         "status=143"},
        {"SIGINT",
         "\"$2\" --wait-only 'Tesvira - More Export, Less Effort' || { kill $pid; exit 9; }\nkill -INT $pid\n",
         "status=130"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        const QString outputdir = config.filePath(QStringLiteral("out")) + QLatin1Char('/');

        // The program and the closer share one virtual display; the shell reports the program's status.
        const QString script = QStringLiteral("\"$1\" --dpi 150 -o \"$3\" & pid=$!\n") + QLatin1String(c.ending)
                               + QStringLiteral("wait $pid\necho \"status=$?\"\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The window draws with the raster engine; no GL driver need be loaded for it.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::SeparateChannels);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x700x24"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                   QStringLiteral(TESVIRA_BINARY), QStringLiteral(TESVIRA_CLOSE_WINDOW), outputdir});
        ASSERT_TRUE(run.waitForFinished(120000)) << "the program did not end after its window was closed";
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(c.status))) << out.toStdString();

        QFile settings(QDir(config.path()).filePath(QStringLiteral("tesvira-qt/tesvira.conf")));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(settings.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("dpi = 150\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("lastoutputdir = ") + outputdir + QLatin1Char('\n')))
            << text.toStdString();
    }
}

}  // namespace
