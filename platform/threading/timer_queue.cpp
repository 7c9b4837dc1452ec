/*
 * Keeps timers in a map by key and hands each due callback to the thread pool. Two drivers share
 * the map under m_lock: a thread that sleeps until the next due time on the system clock, and
 * advance, which steps the manual clock. Both pick a timer with earliest_due, claim its callback
 * with take_tick and release the lock before submitting. Scheduling, cancelling, switching clocks
 * and stopping notify m_changed, so that the sleeping thread works out its wait anew.
 */
#include "platform/threading/timer_queue.h"

#include <chrono>
#include <future>

#include "platform/threading/thread_pool.h"

namespace rt::threading {

timer_queue& timer_queue::instance() {
    // The pool is made first, so that it is still there when the queue stops at exit.
    thread_pool::instance();
    static timer_queue queue;
    return queue;
}

// The new thread uses the other members at once, so m_thread must stay the last one declared.
timer_queue::timer_queue() : m_thread([this] { run_system_clock(); }) {}

timer_queue::~timer_queue() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

timer_queue::ticks timer_queue::system_now() const {
    using namespace std::chrono;
    return duration_cast<duration<ticks, std::ratio<1, ticks_per_second>>>(steady_clock::now().time_since_epoch()).count();
}

timer_queue::ticks timer_queue::now_locked() const { return m_manual ? m_manual_now : system_now(); }

timer_queue::ticks timer_queue::now() const {
    std::lock_guard lock(m_lock);
    return now_locked();
}

std::uint64_t timer_queue::schedule(ticks delay, ticks period, std::function<void()> callback) {
    std::uint64_t key;
    {
        std::lock_guard lock(m_lock);
        // Keys start at 1, which leaves 0 free for earliest_due to mean that no timer is due.
        key = m_next_key++;
        // A negative delay counts as due now, and a negative period as 0, which makes a one-shot
        // timer.
        m_timers.emplace(key, timer{now_locked() + std::max<ticks>(delay, 0), std::max<ticks>(period, 0), std::move(callback)});
    }
    m_changed.notify_all();
    return key;
}

void timer_queue::cancel(std::uint64_t key) {
    // Declared outside the locked block, so the callback is destroyed after the lock is released:
    // destructors of what it captured may call into this queue.
    std::function<void()> released;
    {
        std::lock_guard lock(m_lock);
        auto found = m_timers.find(key);
        if (found == m_timers.end()) return;
        released = std::move(found->second.callback);
        m_timers.erase(found);
    }
    m_changed.notify_all();
}

void timer_queue::use_manual_clock() {
    {
        std::lock_guard lock(m_lock);
        // Read only when switching over; a repeated call keeps the manual time already reached.
        if (!m_manual) m_manual_now = system_now();
        m_manual = true;
    }
    m_changed.notify_all();
}

void timer_queue::use_system_clock() {
    {
        std::lock_guard lock(m_lock);
        // Timers keep their distance to the clock.
        if (m_manual) {
            // With the manual clock at 500 and the system clock at 800 the shift is 300, so a
            // timer due at 600 moves to 900 and is still 100 away.
            const ticks shift = system_now() - m_manual_now;
            for (auto& [key, t] : m_timers) t.due += shift;
        }
        m_manual = false;
    }
    m_changed.notify_all();
}

std::uint64_t timer_queue::earliest_due(ticks limit) const {
    std::uint64_t best = 0;
    // With a limit of 50, a timer due at 50 is accepted while best is still 0; a second one due at
    // 50 is passed over, and one due at 40 takes its place.
    ticks best_due = limit;
    for (const auto& [key, t] : m_timers) {
        // Equal due times go in the order the timers were made.
        if (t.due < best_due || (t.due == best_due && best == 0)) {
            best = key;
            best_due = t.due;
        }
    }
    return best;
}

std::function<void()> timer_queue::take_tick(std::uint64_t key) {
    auto& t = m_timers.at(key);
    if (t.period == 0) {
        // Moved out before the erase, which destroys the timer that t refers to.
        auto callback = std::move(t.callback);
        m_timers.erase(key);
        return callback;
    }
    t.due += t.period;
    return t.callback;
}

void timer_queue::advance(ticks amount) {
    std::unique_lock lock(m_lock);
    if (!m_manual) return;
    const ticks target = m_manual_now + std::max<ticks>(amount, 0);
    // Searched afresh each round, so one call can run a periodic timer several times: first due in
    // 10 with period 10, an advance of 35 gives ticks at 10, 20 and 30.
    while (const std::uint64_t key = earliest_due(target)) {
        // The callback sees its own due time as the current time; max keeps an overdue timer from
        // turning the clock back.
        m_manual_now = std::max(m_manual_now, m_timers.at(key).due);
        auto tick = take_tick(key);
        // The callback may itself read the clock or schedule and cancel timers, which would
        // deadlock if the lock were held during the wait.
        lock.unlock();
        std::promise<void> done;
        auto finished = done.get_future();
        if (thread_pool::instance().submit([&tick, &done] {
                tick();
                done.set_value();
            }))
            finished.wait();
        // Destroys the callback while the lock is still free, as cancel does.
        tick = nullptr;
        lock.lock();
    }
    m_manual_now = target;
}

void timer_queue::run_system_clock() {
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (m_manual || m_timers.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const ticks now = system_now();
        if (const std::uint64_t key = earliest_due(now)) {
            auto tick = take_tick(key);
            // A timer that fell behind waits a whole period rather than firing in a burst.
            if (auto left = m_timers.find(key); left != m_timers.end() && left->second.due <= now)
                left->second.due = now + left->second.period;
            lock.unlock();
            thread_pool::instance().submit(std::move(tick));
            lock.lock();
            continue;
        }
        ticks next = INT64_MAX;
        for (const auto& [key, t] : m_timers) next = std::min(next, t.due);
        m_changed.wait_for(lock, std::chrono::nanoseconds((next - now) * 100));
    }
}

}  // namespace rt::threading
