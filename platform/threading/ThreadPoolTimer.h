#pragma once
// Windows.System.Threading.ThreadPoolTimer: runs its handler on the thread pool after a delay,
// or every period, until cancelled. A timer that is running keeps itself alive.
#include <atomic>

#include "platform/threading/Windows.System.Threading.g.h"

namespace Windows::System::Threading::implementation {

class ThreadPoolTimer : public ThreadPoolTimerT<ThreadPoolTimer> {
public:
    ThreadPoolTimer(TimerElapsedHandler handler, Foundation::TimeSpan period, Foundation::TimeSpan delay);

    // A period below one millisecond makes a timer that runs once.
    static Threading::ThreadPoolTimer CreatePeriodicTimer(const TimerElapsedHandler& handler, const Foundation::TimeSpan& period);
    static Threading::ThreadPoolTimer CreateTimer(const TimerElapsedHandler& handler, const Foundation::TimeSpan& delay);

    Foundation::TimeSpan Period() const noexcept { return m_period; }
    Foundation::TimeSpan Delay() const noexcept { return m_delay; }
    void Cancel();

private:
    static Threading::ThreadPoolTimer start(const TimerElapsedHandler& handler, Foundation::TimeSpan period, Foundation::TimeSpan delay);
    void elapsed();

    const TimerElapsedHandler m_handler;
    const Foundation::TimeSpan m_period;
    const Foundation::TimeSpan m_delay;
    std::atomic<std::uint64_t> m_key{0};
    std::atomic<bool> m_cancelled{false};
};

}  // namespace Windows::System::Threading::implementation
