#pragma once
// The high-resolution counter over the timers' monotonic clock, so that a test that drives the
// clock by hand drives the counter too.
#include "platform/runtime/api.h"
#include "platform/runtime/wintypes.h"

extern "C" {
RT_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept;
RT_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept;
}
