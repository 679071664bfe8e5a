#pragma once
// Finished tasks in the order they finish, handed from the workers to the thread that waits for them.

#include <condition_variable>
#include <deque>
#include <mutex>

template <typename T>
class CompletionQueue
{
public:
    void push(T item)
    {
        // Signalled under the lock: the stage may end and destroy the queue as soon as it has popped
        // the last item, so no worker may still be signalling it by then.
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(std::move(item));
        ready.notify_one();
    }

    T pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return !items.empty(); });
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
};
