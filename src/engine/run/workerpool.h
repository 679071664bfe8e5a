#pragma once
// A fixed set of worker threads taking tasks first in, first out: with one worker the tasks run in
// the order they were submitted.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool
{
public:
    // At least one worker, whatever threads says.
    explicit WorkerPool(int threads);
    // Runs every task still queued, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // task must not throw.
    void submit(std::function<void()> task);

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool closing = false;
    std::vector<std::thread> workers;
};
