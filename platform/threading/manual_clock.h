#pragma once
// For tests: while a manual_clock lives, the timers' clock and the performance counter stand
// still until advance moves them; every timer tick that falls due runs, in order, before advance
// returns.
#include <chrono>

#include "platform/threading/timer_queue.h"

namespace rt::threading {

class manual_clock {
public:
    manual_clock() { timer_queue::instance().use_manual_clock(); }
    ~manual_clock() { timer_queue::instance().use_system_clock(); }
    manual_clock(const manual_clock&) = delete;
    manual_clock& operator=(const manual_clock&) = delete;

    template <typename Rep, typename Period>
    void advance(std::chrono::duration<Rep, Period> amount) const {
        using tick = std::chrono::duration<timer_queue::ticks, std::ratio<1, timer_queue::ticks_per_second>>;
        timer_queue::instance().advance(std::chrono::duration_cast<tick>(amount).count());
    }
};

}  // namespace rt::threading
