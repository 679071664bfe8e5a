#include "engine/render/inkscapeshell.h"

#include "engine/error.h"
#include "engine/process/childprocesses.h"
#include "engine/process/exportlog.h"
#include "engine/process/launcher.h"

#include <QFile>

#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#endif

namespace {

QString system_message(int error) { return QString::fromStdString(std::generic_category().message(error)); }

#ifndef Q_OS_WIN

using Clock = std::chrono::steady_clock;

bool ends_with_prompt(const QByteArray &bytes)
{
    // The prompt starts a line; the echo of the command and any output before it end with a line
    // break, and no line the shell gets holds one.
    return bytes.endsWith("> ") && (bytes.size() == 2 || bytes.at(bytes.size() - 3) == '\n');
}

#endif

}  // namespace

InkscapeShell::InkscapeShell(const QStringList &args, ExportLog &log, ChildProcesses *children, int limit_ms)
    : args(args), log(log), children(children), limit_ms(limit_ms)
{
}

InkscapeShell::~InkscapeShell()
{
    if (running())
        quit();
}

void InkscapeShell::move_to(ChildProcesses *other)
{
    // On the new list first: a run ending meanwhile kills it at once rather than missing it.
    if (other && running())
        other->add(pid);
    if (children && running())
        children->remove(pid);
    children = other;
}

#ifndef Q_OS_WIN

void InkscapeShell::start()
{
    if (running())
        return;
    if (args.isEmpty() || args.first().isEmpty())
        throw TesviraLaunchError(QStringLiteral("Cannot start Inkscape's shell: no program given"));
    if (children && children->terminating())
        throw TesviraLaunchError(QStringLiteral("Cannot start %1: the run is ending").arg(args.first()));

    // Its input is a socket, so that a write after the program died fails with EPIPE instead of
    // raising SIGPIPE in this process. Our ends are closed on exec: a program another worker starts
    // at the same moment must not hold them open.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw TesviraLaunchError(QStringLiteral("Cannot start %1: %2").arg(args.first(), system_message(errno)));
    FileDescriptor ours_in(ends[0]);
    FileDescriptor theirs_in(ends[1]);
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw TesviraLaunchError(QStringLiteral("Cannot start %1: %2").arg(args.first(), system_message(errno)));
    FileDescriptor ours_out(ends[0]);
    FileDescriptor theirs_out(ends[1]);

    // The shell reads its input through a line editor: a plain terminal type and no key bindings
    // file keep it from sending escape sequences or reading keys its own way.
    pid = start_program(args, theirs_in.get(), theirs_out.get(), log.child_output(), nullptr,
                        {QStringLiteral("TERM=dumb"), QStringLiteral("INPUTRC=/dev/null")});
    // The child holds its own copies now: ours must go, or its output would not end when it does.
    theirs_in.reset();
    theirs_out.reset();
    input = std::move(ours_in);
    output = std::move(ours_out);
    pending.clear();
    if (children)
        children->add(pid);
    wait_for_prompt();
    started_resident = resident_bytes();
}

qint64 InkscapeShell::resident_bytes() const
{
    if (!running())
        return 0;
    // The second field of statm: resident pages.
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toLongLong() * static_cast<qint64>(::sysconf(_SC_PAGESIZE));
}

void InkscapeShell::run(const QString &line)
{
    if (!running())
        throw TesviraToolExitError(QStringLiteral("Inkscape's shell is not running"));
    const QByteArray bytes = line.toUtf8() + '\n';
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(input.get(), bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("stopped reading its commands (%1)").arg(system_message(errno)));
        }
        sent += n;
    }
    wait_for_prompt();
}

void InkscapeShell::wait_for_prompt()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            fail(QStringLiteral("gave no answer within %1 s").arg(limit_ms / 1000.0));
        pollfd ready{output.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot be read (%1)").arg(system_message(errno)));
        }
        if (polled == 0)
            continue;
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(QStringLiteral("cannot be read (%1)").arg(system_message(errno)));
        }
        if (n == 0)
            fail(QStringLiteral("ended"), true);
        pending.append(buffer, static_cast<int>(n));
        if (ends_with_prompt(pending)) {
            pending.chop(2);
            to_log(pending);
            pending.clear();
            return;
        }
        // A long output goes on to the log line by line; the prompt is only ever at the end.
        const int line_end = pending.lastIndexOf('\n');
        if (pending.size() > 65536 && line_end >= 0) {
            to_log(pending.left(line_end + 1));
            pending.remove(0, line_end + 1);
        }
    }
}

void InkscapeShell::to_log(const QByteArray &bytes) const { log.write(bytes); }

void InkscapeShell::fail(const QString &what, bool closed)
{
    to_log(pending);
    pending.clear();
    // A program that closed its output is given a moment to end by itself, so its own status is told.
    if (closed)
        ended_within(1000);
    const QString status = reap();
    throw TesviraToolExitError(QStringLiteral("Inkscape's shell (%1) %2; %3").arg(args.first(), what, status));
}

bool InkscapeShell::ended_within(int grace_ms) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QString InkscapeShell::reap()
{
    // The group's leader is not reaped yet, so the group still names our processes only.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // Off the list before reaping: a cancel's signal never reaches a process that got the same pid.
    if (children)
        children->remove(pid);
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    input.reset();
    output.reset();
    pid = 0;
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

void InkscapeShell::kill()
{
    if (running())
        reap();
}

void InkscapeShell::quit()
{
    if (!running())
        return;
    // End of input is the shell's quit.
    ::shutdown(input.get(), SHUT_WR);
    ended_within(2000);
    reap();
}

#else

void InkscapeShell::start()
{
    throw TesviraLaunchError(QStringLiteral("Cannot start %1: no interactive shell on this system").arg(args.value(0)));
}

void InkscapeShell::run(const QString &)
{
    throw TesviraToolExitError(QStringLiteral("Inkscape's shell is not running"));
}

qint64 InkscapeShell::resident_bytes() const { return 0; }
void InkscapeShell::kill() {}
void InkscapeShell::quit() {}
void InkscapeShell::fail(const QString &what, bool) { throw TesviraToolExitError(what); }
void InkscapeShell::wait_for_prompt() {}
void InkscapeShell::to_log(const QByteArray &) const {}
bool InkscapeShell::ended_within(int) const { return true; }
QString InkscapeShell::reap() { return QString(); }

#endif
