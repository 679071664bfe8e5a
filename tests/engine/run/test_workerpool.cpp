// The pool on its own: which tasks run, on how many threads at once, in what order, and what its
// end waits for.
#include "engine/run/workerpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, EveryTaskRunsExactlyOnceBeforeThePoolIsGone)
{
    // Fewer than one thread asked for still makes a worker.
    for (const int threads : {-1, 0, 1, 4}) {
        SCOPED_TRACE(threads);
        const int tasks = 300;
        std::vector<std::atomic<int>> runs(tasks);
        {
            WorkerPool pool(threads);
            for (int i = 0; i < tasks; ++i)
                pool.submit([&runs, i] {
                    // Some tasks take a while, so the queue is still full when the pool goes.
                    if (i % 50 == 0)
                        std::this_thread::sleep_for(20ms);
                    ++runs[static_cast<size_t>(i)];
                });
        }
        for (int i = 0; i < tasks; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
    }
}

TEST(WorkerPool, TasksRunOnAtMostTheGivenNumberOfThreadsAndOnAllOfThem)
{
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int most = 0;
        bool all_were_running = false;
        std::set<std::thread::id> seen;
        {
            WorkerPool pool(threads);
            for (int i = 0; i < 40; ++i)
                pool.submit([&] {
                    std::unique_lock<std::mutex> lock(mutex);
                    seen.insert(std::this_thread::get_id());
                    most = std::max(most, ++running);
                    all_were_running = all_were_running || running == threads;
                    changed.notify_all();
                    // Holds its thread until that many tasks run at once: a pool with fewer
                    // threads never gets there (and the wait times out), one with more lets in
                    // more tasks meanwhile.
                    changed.wait_for(lock, 10s, [&] { return all_were_running; });
                    lock.unlock();
                    std::this_thread::sleep_for(1ms);
                    lock.lock();
                    --running;
                });
        }
        EXPECT_TRUE(all_were_running);
        EXPECT_EQ(most, threads);
        EXPECT_EQ(static_cast<int>(seen.size()), threads);
        EXPECT_EQ(running, 0);
    }
}

TEST(WorkerPool, OneWorkerRunsTheTasksInTheOrderTheyCame)
{
    for (const int threads : {0, 1}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::vector<int> order;
        std::vector<int> expected;
        {
            WorkerPool pool(threads);
            for (int i = 0; i < 100; ++i) {
                expected.push_back(i);
                pool.submit([&, i] {
                    // The first task lags, so the rest are queued behind it.
                    if (i == 0)
                        std::this_thread::sleep_for(20ms);
                    std::lock_guard<std::mutex> lock(mutex);
                    order.push_back(i);
                });
            }
        }
        EXPECT_EQ(order, expected);
    }
}

TEST(WorkerPool, ThePoolsEndWaitsForARunningTaskAndThoseQueuedBehindIt)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    std::atomic<int> finished{0};
    auto pool = std::make_unique<WorkerPool>(1);
    pool->submit([&] {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        ++finished;
    });
    for (int i = 0; i < 5; ++i)
        pool->submit([&] { ++finished; });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Not an assertion that returns: the task must still be released below.
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return started; }));
    }

    std::atomic<bool> gone{false};
    std::thread ender([&] {
        pool.reset();
        gone = true;
    });
    // The end is under way but cannot be over while the first task still runs.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(gone.load());
    EXPECT_EQ(finished.load(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    ender.join();
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(finished.load(), 6);
}

}  // namespace
