/*
 * Answers the two performance-counter calls from the timer queue's clock, in 100-ns ticks; a null
 * pointer yields FALSE and nothing is written.
 */
#include "platform/threading/performance_counter.h"

#include "platform/threading/timer_queue.h"

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept {
    if (!count) return FALSE;
    count->QuadPart = rt::threading::timer_queue::instance().now();
    return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept {
    if (!frequency) return FALSE;
    frequency->QuadPart = rt::threading::timer_queue::ticks_per_second;
    return TRUE;
}
