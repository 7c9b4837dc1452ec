#pragma once
// Holds the mutexes of two objects at once without a fixed order between objects: lock one, try
// the other, and on failure let go, yield and start from the other side. It never waits while
// holding a lock, so a.Load(b) on one thread and b.Load(a) on another cannot deadlock. The
// mutexes are recursive, so an object paired with itself locks its mutex twice and goes on.
#include <mutex>
#include <thread>

namespace OrvinellComponent::ImageProcessingCore {

class PairLock {
public:
    PairLock(std::recursive_mutex& first, std::recursive_mutex& second) : m_first(first), m_second(second) {
        for (;;) {
            if (Try(m_first, m_second)) return;
            if (Try(m_second, m_first)) return;
        }
    }
    ~PairLock() {
        m_second.unlock();
        m_first.unlock();
    }
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;

private:
    static bool Try(std::recursive_mutex& wait, std::recursive_mutex& attempt) {
        wait.lock();
        if (attempt.try_lock()) return true;
        wait.unlock();
        std::this_thread::yield();
        return false;
    }

    std::recursive_mutex& m_first;
    std::recursive_mutex& m_second;
};

}  // namespace OrvinellComponent::ImageProcessingCore
