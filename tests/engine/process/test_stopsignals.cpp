// Real signals sent to this very process: the watcher must hand each one to the event loop, and
// give the process its earlier handlers back when it goes.
#include "engine/process/stopsignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

// The signal numbers the watcher told of, in order, once count have come or the time is up.
QList<int> told(QSignalSpy &spy, int count)
{
    QDeadlineTimer deadline(10000);
    while (spy.count() < count && !deadline.hasExpired())
        spy.wait(100);
    QList<int> numbers;
    for (const QList<QVariant> &arguments : spy)
        numbers << arguments.at(0).toInt();
    return numbers;
}

TEST(StopSignals, EverySignalReachesTheEventLoopInOrder)
{
    struct Case {
        const char *name;
        QList<int> sent;
    };
    const Case cases[] = {
        {"TERM", {SIGTERM}},
        {"INT", {SIGINT}},
        {"two at once", {SIGINT, SIGTERM}},
        {"the same twice", {SIGTERM, SIGTERM}},
        {"three", {SIGTERM, SIGINT, SIGTERM}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StopSignals watcher;
        QSignalSpy spy(&watcher, &StopSignals::stop_requested);
        // Sent to the process from its main thread, each is handled before kill() returns: all
        // have arrived, one after the other, before the event loop runs again.
        for (const int signal_number : c.sent)
            ::kill(::getpid(), signal_number);
        EXPECT_EQ(told(spy, c.sent.size()), c.sent);
        EXPECT_EQ(watcher.received(), c.sent.first());
        // Nothing more comes than was sent.
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), c.sent.size());
    }
}

TEST(StopSignals, ASignalHandledOnAnotherThreadStillReachesTheEventLoop)
{
    StopSignals watcher;
    QSignalSpy spy(&watcher, &StopSignals::stop_requested);
    // The sender's own thread handles a signal it sends to itself.
    std::thread([] { ::pthread_kill(::pthread_self(), SIGTERM); }).join();
    EXPECT_EQ(told(spy, 1), QList<int>{SIGTERM});
    EXPECT_EQ(watcher.received(), SIGTERM);
}

TEST(StopSignals, ASignalBeforeTheEventLoopRunsStillCounts)
{
    StopSignals watcher;
    EXPECT_EQ(watcher.received(), 0);
    QSignalSpy spy(&watcher, &StopSignals::stop_requested);
    ::kill(::getpid(), SIGINT);
    ::kill(::getpid(), SIGTERM);
    // No event was handled in between: received() reads what is waiting itself.
    EXPECT_EQ(watcher.received(), SIGINT);
    EXPECT_EQ(told(spy, 2), (QList<int>{SIGINT, SIGTERM}));
    EXPECT_EQ(watcher.received(), SIGINT) << "the first signal stays the first";
}

volatile std::sig_atomic_t earlier_handler_saw = 0;

void earlier_handler(int signal_number) { earlier_handler_saw = signal_number; }

TEST(StopSignals, TheEarlierHandlersComeBackWhenTheWatcherGoes)
{
    struct sigaction mine {};
    mine.sa_handler = earlier_handler;
    sigemptyset(&mine.sa_mask);
    struct sigaction before_int {};
    struct sigaction before_term {};
    ASSERT_EQ(::sigaction(SIGINT, &mine, &before_int), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &before_term), 0);

    for (const int signal_number : {SIGINT, SIGTERM}) {
        earlier_handler_saw = 0;
        {
            StopSignals watcher;
            QSignalSpy spy(&watcher, &StopSignals::stop_requested);
            ::kill(::getpid(), signal_number);
            EXPECT_EQ(told(spy, 1), QList<int>{signal_number});
            EXPECT_EQ(earlier_handler_saw, 0) << "the watcher's handler stands in for the earlier one";
        }
        ::kill(::getpid(), signal_number);
        EXPECT_EQ(earlier_handler_saw, signal_number);
    }

    ::sigaction(SIGINT, &before_int, nullptr);
    ::sigaction(SIGTERM, &before_term, nullptr);
}

}  // namespace
