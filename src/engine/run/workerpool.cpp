/*
 * Workers share one queue under one mutex: submit() adds a task and wakes one worker, and the
 * destructor sets closing and wakes them all.
 */
#include "engine/run/workerpool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads)
{
    const int count = std::max(1, threads);
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        workers.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        // Without the lock, a worker between its check of closing and its sleep could miss the
        // wake-up, and join() would hang.
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    wake.notify_all();
    for (std::thread &worker : workers)
        worker.join();
}

void WorkerPool::submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(task));
    }
    wake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return closing || !queue.empty(); });
            // An empty queue here means closing; while tasks remain, closing ends no worker.
            if (queue.empty())
                return;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
}
