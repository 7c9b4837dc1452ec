#pragma once
// Replaces the process's operator new and delete to count what it allocates: include it in one
// file of a test binary of its own. In sanitizer builds the sanitizer keeps the allocator and
// nothing is counted (ORV_COUNTS_ALLOCATIONS is 0).
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace counting_allocator {

inline std::atomic<std::size_t> g_allocations{0};
inline std::atomic<std::int64_t> g_liveBytes{0};
inline std::atomic<std::int64_t> g_peakBytes{0};

inline void addLive(std::int64_t bytes) noexcept {
    const std::int64_t now = g_liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    for (std::int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
         now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed);) {
    }
}

// Starts a new peak from the bytes live now, and returns them.
inline std::int64_t restartPeak() noexcept {
    const std::int64_t now = g_liveBytes.load();
    g_peakBytes.store(now);
    return now;
}

}  // namespace counting_allocator

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_COUNTS_ALLOCATIONS 0
#else
#define ORV_COUNTS_ALLOCATIONS 1
// The replaced operators pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    counting_allocator::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        counting_allocator::addLive(std::int64_t(malloc_usable_size(p)));
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p) counting_allocator::addLive(-std::int64_t(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#endif
