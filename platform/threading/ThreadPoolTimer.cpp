#include "platform/threading/ThreadPoolTimer.h"

#include "platform/threading/timer_queue.h"

namespace Windows::System::Threading::implementation {
namespace {
constexpr std::int64_t one_millisecond = 10'000;
}

ThreadPoolTimer::ThreadPoolTimer(TimerElapsedHandler handler, Foundation::TimeSpan period, Foundation::TimeSpan delay)
    : m_handler(std::move(handler)), m_period(period), m_delay(delay) {}

Threading::ThreadPoolTimer ThreadPoolTimer::CreatePeriodicTimer(const TimerElapsedHandler& handler, const Foundation::TimeSpan& period) {
    if (period.Duration < one_millisecond) return start(handler, {}, period);
    return start(handler, period, {});
}

Threading::ThreadPoolTimer ThreadPoolTimer::CreateTimer(const TimerElapsedHandler& handler, const Foundation::TimeSpan& delay) {
    return start(handler, {}, delay);
}

Threading::ThreadPoolTimer ThreadPoolTimer::start(const TimerElapsedHandler& handler, Foundation::TimeSpan period, Foundation::TimeSpan delay) {
    if (!handler || period.Duration < 0 || delay.Duration < 0) rt::throw_hresult(E_INVALIDARG, {}, rt::error_origin::here());
    auto timer = rt::make_self<ThreadPoolTimer>(handler, period, delay);
    const auto first = period.Duration > 0 ? period.Duration : delay.Duration;
    // The queue's callback holds the timer until the timer is cancelled or has run once.
    timer->m_key = rt::threading::timer_queue::instance().schedule(first, period.Duration, [timer] { timer->elapsed(); });
    // A handler may cancel its timer before the key above was stored.
    if (timer->m_cancelled) timer->Cancel();
    return rt::as_projected<Threading::ThreadPoolTimer>(timer);
}

void ThreadPoolTimer::Cancel() {
    m_cancelled = true;
    if (const auto key = m_key.exchange(0)) rt::threading::timer_queue::instance().cancel(key);
}

void ThreadPoolTimer::elapsed() {
    // Ticks already handed to the pool are dropped once the timer is cancelled.
    if (m_cancelled) return;
    try {
        m_handler(rt::as_projected<Threading::ThreadPoolTimer>(this));
    } catch (...) {
        // The handler's failure does not stop the timer.
    }
}

}  // namespace Windows::System::Threading::implementation
