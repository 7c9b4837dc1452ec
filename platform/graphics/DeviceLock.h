#pragma once
// The lock of one device: recursive for the thread that holds it, and releasable by a CanvasLock
// closed on another thread (a std::recursive_mutex would not allow that).
#include <condition_variable>
#include <mutex>
#include <thread>

namespace graphics {

class DeviceLock {
public:
    void lock() {
        std::unique_lock guard(m_mutex);
        const auto me = std::this_thread::get_id();
        m_released.wait(guard, [&] { return m_depth == 0 || m_owner == me; });
        m_owner = me;
        ++m_depth;
    }

    void unlock() {
        {
            std::lock_guard guard(m_mutex);
            if (m_depth == 0) return;
            if (--m_depth == 0) m_owner = {};
        }
        m_released.notify_all();
    }

    int depth() const {
        std::lock_guard guard(m_mutex);
        return m_depth;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner;
    int m_depth = 0;
};

}  // namespace graphics
