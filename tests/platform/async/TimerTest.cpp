/*
 * Tests pool timers against a manual clock, where tick times are exact, and once against the
 * system clock. In the driven tests the clock is created before the first counter reading or
 * timer, and advancing it runs the due ticks before it returns, so results can be checked straight
 * afterwards. Ticks are timed with the performance counter, which follows the driven clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "platform/threading/ThreadPoolTimer.h"
#include "platform/threading/manual_clock.h"
#include "platform/threading/performance_counter.h"
#include "platform/threading/thread_pool.h"
#include "tests/support/HresultOf.h"

using namespace std::chrono_literals;
using Windows::Foundation::TimeSpan;
using Windows::System::Threading::ThreadPoolTimer;
using Windows::System::Threading::TimerElapsedHandler;

namespace {

// TimeSpan counts units of 100 ns, ten to the microsecond: 16 ms is 16,000 us and becomes 160,000.
TimeSpan span(std::chrono::microseconds value) { return TimeSpan{value.count() * 10}; }

std::int64_t counter() {
    LARGE_INTEGER now{};
    EXPECT_TRUE(QueryPerformanceCounter(&now));
    return now.QuadPart;
}

// Records the counter at every tick, and whether the tick ran on the pool.
struct tick_log {
    std::mutex lock;
    std::vector<std::int64_t> at;
    bool all_on_pool = true;
    // The returned handler points to this log, so the log must outlive the last tick. The lock is
    // there because ticks run on pool threads.
    TimerElapsedHandler handler() {
        return [this](const ThreadPoolTimer&) {
            std::lock_guard guard(lock);
            at.push_back(counter());
            all_on_pool = all_on_pool && rt::threading::thread_pool::is_worker_thread();
        };
    }
};

}  // namespace

TEST(ThreadPoolTimer, PeriodicTimerTicksOnTheDrivenClockUntilCancelled) {
    rt::threading::manual_clock clock;
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The expected times add TimeSpan units directly to counter values, which is right only at ten
    // million counts a second.
    ASSERT_EQ(frequency.QuadPart, 10'000'000);

    tick_log log;
    const std::int64_t start = counter();
    ThreadPoolTimer timer = ThreadPoolTimer::CreatePeriodicTimer(log.handler(), span(16ms));
    EXPECT_EQ(timer.Period().Duration, 160'000);
    EXPECT_EQ(timer.Delay().Duration, 0);

    clock.advance(15ms);
    EXPECT_TRUE(log.at.empty());
    clock.advance(35ms);  // to 50 ms: ticks at 16, 32 and 48
    // One advance delivers each due tick at its own time, not all at the end: the first reads
    // start + 160,000 although the clock stops at 500,000.
    EXPECT_EQ(log.at, (std::vector<std::int64_t>{start + 160'000, start + 320'000, start + 480'000}));
    EXPECT_TRUE(log.all_on_pool);
    EXPECT_EQ(counter(), start + 500'000);

    timer.Cancel();
    // Left running, the timer would tick six more times by 150 ms, from 64 to 144 ms.
    clock.advance(100ms);
    EXPECT_EQ(log.at.size(), 3u);
}

TEST(ThreadPoolTimer, OneShotTimersRunOnce) {
    rt::threading::manual_clock clock;
    struct Case {
        const char* name;
        ThreadPoolTimer (*make)(const TimerElapsedHandler&);
        std::int64_t due;
    };
    const Case cases[] = {
        {"CreateTimer", [](const TimerElapsedHandler& h) { return ThreadPoolTimer::CreateTimer(h, span(5ms)); },
         50'000},
        {"period below 1 ms",
         [](const TimerElapsedHandler& h) { return ThreadPoolTimer::CreatePeriodicTimer(h, span(500us)); }, 5'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tick_log log;
        const std::int64_t start = counter();
        ThreadPoolTimer timer = c.make(log.handler());
        EXPECT_EQ(timer.Period().Duration, 0);
        // One second is many times either interval, so a timer that repeated would log more than
        // one tick. The 500 us period is treated as a single delay, due at 5,000 units.
        clock.advance(1s);
        EXPECT_EQ(log.at, (std::vector<std::int64_t>{start + c.due}));
    }
}

TEST(ThreadPoolTimer, RefusesAMissingHandlerOrANegativeTime) {
    EXPECT_EQ(CodeOf([] { ThreadPoolTimer::CreatePeriodicTimer(nullptr, span(16ms)); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([] { ThreadPoolTimer::CreateTimer([](const ThreadPoolTimer&) {}, TimeSpan{-1}); }), E_INVALIDARG);
}

TEST(ThreadPoolTimer, HandlerMayCancelItsOwnTimer) {
    rt::threading::manual_clock clock;
    std::atomic<int> ticks{0};
    ThreadPoolTimer timer = ThreadPoolTimer::CreatePeriodicTimer(
        [&](const ThreadPoolTimer& self) {
            if (++ticks == 2) self.Cancel();
        },
        span(10ms));
    // Ten periods fit into this advance, but the second tick cancels the timer from inside its own
    // handler.
    clock.advance(100ms);
    EXPECT_EQ(ticks, 2);
}

TEST(ThreadPoolTimer, RunsOnTheSystemClock) {
    std::promise<void> ticked;
    std::atomic<int> ticks{0};
    ThreadPoolTimer timer = ThreadPoolTimer::CreatePeriodicTimer(
        [&](const ThreadPoolTimer&) {
            // The test is for exactly 3 because ticks may continue until Cancel, and setting the
            // promise twice would throw.
            if (++ticks == 3) ticked.set_value();
        },
        span(2ms));
    EXPECT_EQ(ticked.get_future().wait_for(5s), std::future_status::ready);
    timer.Cancel();
}
