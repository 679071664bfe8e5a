#include "engine/process/stopsignals.h"

#include "engine/error.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// The handler may only write to a pipe: everything else happens on the event loop. The instance
// owns the pipe; the handler finds its end here.
volatile sig_atomic_t wake_fd = -1;
struct sigaction saved_int;
struct sigaction saved_term;

void on_signal(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &byte, 1);
    errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw TesviraFileError(
            QStringLiteral("Cannot watch for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    wake_read.reset(ends[0]);
    wake_write.reset(ends[1]);
    wake_fd = wake_write.get();
    notifier = new QSocketNotifier(wake_read.get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::drain);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &saved_int);
    ::sigaction(SIGTERM, &action, &saved_term);
}

StopSignals::~StopSignals()
{
    ::sigaction(SIGINT, &saved_int, nullptr);
    ::sigaction(SIGTERM, &saved_term, nullptr);
    delete notifier;
    // The handlers are gone; the pipe closes with its owners.
    wake_fd = -1;
}

int StopSignals::received()
{
    drain();
    return first;
}

void StopSignals::drain()
{
    unsigned char byte = 0;
    while (::read(wake_read.get(), &byte, 1) == 1) {
        const int signal_number = byte;
        if (first == 0)
            first = signal_number;
        emit stop_requested(signal_number);
    }
}

#else

// Windows stops console programs through its own console events; the window closes normally.
StopSignals::StopSignals(QObject *parent) : QObject(parent) {}
StopSignals::~StopSignals() = default;
int StopSignals::received() { return 0; }
void StopSignals::drain() {}

#endif
