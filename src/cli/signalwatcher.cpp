/*
 * Turns SIGINT and SIGTERM into Qt signals by way of a pipe shared, through file-level
 * descriptors, by the handler and the watcher.
 */
#include "cli/signalwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

int pipe_fds[2] = {-1, -1};
const int watched[] = {SIGINT, SIGTERM};

extern "C" void on_signal(int signal_number)
{
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds a signal waiting to be read: losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // The pipe must exist before the handlers do. Non-blocking ends keep the handler from hanging
    // on a full pipe and let drain() stop at an empty one.
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    notifier = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : watched)
        ::sigaction(signal_number, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    // Handlers go first, then the notifier, then the descriptors, so that neither uses a closed
    // pipe.
    for (int signal_number : watched)
        ::signal(signal_number, SIG_DFL);
    delete notifier;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    pipe_fds[0] = pipe_fds[1] = -1;
}

int SignalWatcher::received()
{
    drain();
    return first;
}

void SignalWatcher::drain()
{
    unsigned char byte = 0;
    while (::read(pipe_fds[0], &byte, 1) == 1) {
        // SIGINT followed by SIGTERM leaves first at SIGINT, yet both are emitted.
        if (first == 0)
            first = byte;
        emit signalled(byte);
    }
}
