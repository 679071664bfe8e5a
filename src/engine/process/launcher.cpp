#include "engine/process/launcher.h"

#include "engine/error.h"
#include "engine/files/sourcedate.h"
#include "engine/process/childprocesses.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#include <QProcess>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;
#endif

namespace {

[[noreturn]] void fail_to_start(const QStringList &args, const QString &reason)
{
    throw TesviraLaunchError(QStringLiteral("Cannot start %1: %2").arg(args.value(0), reason));
}

#ifndef Q_OS_WIN

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
};

// The environment of this process less the display variables and the names extra sets, then the
// run's source date (the files' dates then never depend on when or where they were made), then extra.
std::vector<std::string> environment_for_child(const QStringList &given)
{
    const QStringList extra = QStringList{sourcedate::environment_entry()} + given;
    std::vector<std::string> dropped{"DISPLAY=", "WAYLAND_DISPLAY="};
    for (const QString &entry : extra)
        dropped.push_back(entry.left(entry.indexOf(QLatin1Char('=')) + 1).toStdString());
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        bool keep = true;
        for (const std::string &name : dropped)
            keep = keep && std::strncmp(*entry, name.c_str(), name.size()) != 0;
        if (keep)
            env.emplace_back(*entry);
    }
    for (const QString &entry : extra)
        env.push_back(QFile::encodeName(entry).toStdString());
    return env;
}

#endif

}  // namespace

#ifndef Q_OS_WIN

long start_program(const QStringList &args, int input, int output, int error, ChildProcesses *children,
                   const QStringList &extra_environment)
{
    if (args.isEmpty() || args.first().isEmpty())
        fail_to_start(args, QStringLiteral("no program given"));

    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(args.size()));
    for (const QString &arg : args)
        encoded.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : encoded)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment_for_child(extra_environment);
    std::vector<char *> env;
    for (std::string &entry : env_text)
        env.push_back(&entry[0]);
    env.push_back(nullptr);

    SpawnActions files;
    if (input < 0)
        posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&files.actions, input, 0);
    posix_spawn_file_actions_adddup2(&files.actions, output, 1);
    posix_spawn_file_actions_adddup2(&files.actions, error, 2);

    // Worker threads may block signals for their own reasons; the child starts clean.
    SpawnAttributes attributes;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
    // Its own process group: a Ctrl-C on the terminal reaches only us, and ending the run ends the
    // program together with whatever it started itself.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    if (children && children->terminating())
        fail_to_start(args, QStringLiteral("the run is ending"));
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files.actions, &attributes.attributes, argv.data(), env.data());
    if (spawned != 0)
        fail_to_start(args, QString::fromStdString(std::generic_category().message(spawned)));
    if (children)
        children->add(pid);
    return pid;
}

int launch_and_wait(const QStringList &args, int output, ChildProcesses *children)
{
    // QProcess cannot give a child one file for both channels (ForwardedChannels sends its standard
    // error to our fd 2), and the log must hold both.
    const pid_t pid = static_cast<pid_t>(start_program(args, -1, output, output, children));

    // Wait without reaping, take the pid off the list, then reap: a signal sent by the run can never
    // reach another process that got the same pid.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            const int error = errno;
            if (children)
                children->remove(pid);
            throw TesviraToolExitError(
                QStringLiteral("Lost track of %1: %2")
                    .arg(args.first(), QString::fromStdString(std::generic_category().message(error))));
        }
    }
    if (children)
        children->remove(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
}

#else

int launch_and_wait(const QStringList &args, int output, ChildProcesses *children)
{
    if (args.isEmpty() || args.first().isEmpty())
        fail_to_start(args, QStringLiteral("no program given"));
    if (children && children->terminating())
        fail_to_start(args, QStringLiteral("the run is ending"));

    // Both channels go to the log: QProcess would send standard error to fd 2.
    const HANDLE log = reinterpret_cast<HANDLE>(_get_osfhandle(output));
    if (log != INVALID_HANDLE_VALUE)
        SetHandleInformation(log, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    QProcess process;
    process.setProgram(args.first());
    process.setArguments(args.mid(1));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    process.setCreateProcessArgumentsModifier([log](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NO_WINDOW;
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = SW_HIDE;
        if (log != INVALID_HANDLE_VALUE) {
            arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
            arguments->startupInfo->hStdOutput = log;
            arguments->startupInfo->hStdError = log;
            arguments->inheritHandles = TRUE;
        }
    });
    process.start();
    if (!process.waitForStarted(-1))
        fail_to_start(args, process.errorString());
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return 128;
    return process.exitCode();
}

#endif
