#pragma once
// A queue of work items shared by the threads that take from it, closed once for good.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace rt::threading {

class work_queue {
public:
    using item = std::function<void()>;

    // False once the queue is closed; the work is then dropped.
    bool push(item work) {
        // Notified under the lock: once the item is taken, the queue may be gone.
        std::lock_guard lock(m_lock);
        if (m_closed) return false;
        m_items.push_back(std::move(work));
        m_wake.notify_one();
        return true;
    }

    // Waits for the next item; nothing once the queue is closed.
    std::optional<item> pop() {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_closed) return std::nullopt;
        item next = std::move(m_items.front());
        m_items.pop_front();
        return next;
    }

    std::deque<item> take_all() {
        std::lock_guard lock(m_lock);
        return std::exchange(m_items, {});
    }

    // Refuses further work and wakes every waiting pop; work still queued is dropped.
    void close() {
        std::deque<item> dropped;
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            dropped.swap(m_items);
        }
        m_wake.notify_all();
    }

    // Runs an item; its failure stays with it.
    static void run(item& work) noexcept {
        try {
            work();
        } catch (...) {
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<item> m_items;
    bool m_closed = false;
};

}  // namespace rt::threading
