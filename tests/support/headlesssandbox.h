#pragma once
// The headless command run as a user runs it, each run in a sandbox of its own: a working folder,
// a private temporary folder and settings folder, and stand-in programs where a failure or a hang
// has to be provoked.

#include "support/filechecks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

namespace headless {

// The stop signals the command answers, with its exit status and the word its summary says.
struct StopSignal {
    int signal_number;
    int status;
    const char *said;
};
inline const StopSignal stop_signals[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "terminated"}};

struct Outcome {
    int status = -1;  // -1: crashed or did not end
    QString out;
    QString err;
};

// Every path under folder, relative to it, folders marked with a trailing "/".
inline QStringList entries(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(folder).relativeFilePath(path) + (QFileInfo(path).isDir() ? QStringLiteral("/") : QString());
    }
    found.sort();
    return found;
}

inline void write_file(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A working folder (the command's current folder), a private temporary folder and a private
// settings folder for each run, so that what a run leaves behind can be seen.
class Sandbox
{
public:
    Sandbox()
    {
        QDir(root.path()).mkpath(QStringLiteral("work"));
        QDir(root.path()).mkpath(QStringLiteral("tmp"));
        QDir(root.path()).mkpath(QStringLiteral("config"));
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        environment.insert(QStringLiteral("TMPDIR"), tmp());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        environment.insert(QStringLiteral("STANDIN_PIDS"), root.path() + QStringLiteral("/pids"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }

    QString work() const { return root.path() + QStringLiteral("/work"); }
    QString tmp() const { return root.path() + QStringLiteral("/tmp"); }
    QString config() const { return root.path() + QStringLiteral("/config"); }
    QString bin() const { return root.path() + QStringLiteral("/bin"); }

    // Inkscape that fails for one object (the per-object call names it) and is the real one otherwise.
    QString failing_inkscape(const QString &id) const
    {
        const QString path = bin() + QStringLiteral("/failing-inkscape");
        write_file(path,
                   QStringLiteral(
                       "#!/bin/sh\n"
                       "case \"$*\" in *--export-id=%1\\ *|*--export-id=%1) echo refused >&2; exit 1;; esac\n"
                       "exec /usr/bin/inkscape \"$@\"\n")
                       .arg(id)
                       .toUtf8(),
                   true);
        return path;
    }

    // Inkscape that answers the probe, then notes its pid, notes every TERM it gets, and never ends.
    QString hanging_inkscape() const
    {
        const QString path = bin() + QStringLiteral("/hanging-inkscape");
        write_file(path,
                   "#!/bin/sh\n"
                   "case \"$*\" in *--version*) exec /usr/bin/inkscape \"$@\";; esac\n"
                   "trap 'echo TERM >> \"$STANDIN_PIDS.term\"' TERM\n"
                   "echo $$ >> \"$STANDIN_PIDS\"\n"
                   "while :; do sleep 0.1; done\n",
                   true);
        return path;
    }

    // The real Inkscape until stall() is called; from then on the hanging one.
    QString stalling_inkscape() const
    {
        const QString path = bin() + QStringLiteral("/stalling-inkscape");
        write_file(path,
                   QStringLiteral("#!/bin/sh\n"
                                  "[ -e \"$STANDIN_PIDS.stall\" ] && exec '%1' \"$@\"\n"
                                  "exec /usr/bin/inkscape \"$@\"\n")
                       .arg(hanging_inkscape())
                       .toUtf8(),
                   true);
        return path;
    }
    void stall() const { write_file(root.path() + QStringLiteral("/pids.stall"), "stall\n"); }

    QStringList standin_pids() const
    {
        const QString text = QString::fromUtf8(filechecks::read_file(root.path() + QStringLiteral("/pids")));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QProcess *start(const QStringList &arguments)
    {
        auto *process = new QProcess;
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(work());
        process->start(QStringLiteral(TESVIRA_CLI_BINARY), arguments);
        process->waitForStarted();
        return process;
    }

    Outcome run(const QStringList &arguments)
    {
        std::unique_ptr<QProcess> process(start(arguments));
        return finish(*process);
    }

    static Outcome finish(QProcess &process)
    {
        Outcome outcome;
        // A guard against a hang, not a measure of speed.
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            outcome.status = process.exitCode();
        }
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

private:
    QTemporaryDir root;
};

inline bool process_gone(const QString &pid)
{
    // A zombie has ended; only its parent's bookkeeping is left.
    const QByteArray stat = filechecks::read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

}  // namespace headless
