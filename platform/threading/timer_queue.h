#pragma once
// Due times of the thread-pool timers, on the process's monotonic clock in 100-ns ticks. The
// clock is the system's steady clock, or a manual clock that only moves when a test advances it:
// advancing runs every tick that falls due, in time order, each on the pool, and returns once
// they have finished.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/runtime/api.h"

namespace rt::threading {

class RT_API timer_queue {
public:
    using ticks = std::int64_t;  // 100-ns units
    static constexpr ticks ticks_per_second = 10'000'000;

    static timer_queue& instance();

    ticks now() const;

    // Runs callback after delay, then every period when period is positive. Returns the timer's key.
    std::uint64_t schedule(ticks delay, ticks period, std::function<void()> callback);

    // Drops the timer: no tick starts after this returns; a tick that is running finishes.
    void cancel(std::uint64_t key);

    // The manual clock, for tests: starts where the clock stands.
    void use_manual_clock();
    void use_system_clock();
    void advance(ticks amount);

    timer_queue(const timer_queue&) = delete;
    timer_queue& operator=(const timer_queue&) = delete;

private:
    struct timer {
        ticks due;
        ticks period;
        std::function<void()> callback;
    };

    timer_queue();
    ~timer_queue();
    ticks system_now() const;
    ticks now_locked() const;
    // The key of the earliest timer due at or before limit, or 0.
    std::uint64_t earliest_due(ticks limit) const;
    // Takes the tick of a due timer: its callback, with the timer moved to its next due time or
    // removed.
    std::function<void()> take_tick(std::uint64_t key);
    void run_system_clock();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::uint64_t, timer> m_timers;
    std::uint64_t m_next_key = 1;
    bool m_manual = false;
    ticks m_manual_now = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace rt::threading
