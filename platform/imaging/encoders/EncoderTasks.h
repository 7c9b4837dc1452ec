#pragma once
// Work an encoder hands out to all cores: oneTBB's tasks, joining whatever arena the caller is in
// (the encoder may not reach the renderer's), or plain threads where ThreadSanitizer must see the
// hand-offs (Debian's oneTBB is not instrumented).
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <thread>
#include <vector>
#else
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

#include "platform/threading/processor_count.h"

namespace imaging::encoders {

inline int encoderConcurrency() {
#if defined(__SANITIZE_THREAD__)
    return int(rt::processor_count());
#else
    return tbb::this_task_arena::max_concurrency();
#endif
}

struct EncoderTasks {
#if defined(__SANITIZE_THREAD__)
    std::vector<std::thread> threads;
    template <typename F>
    void run(F f) {
        threads.emplace_back(std::move(f));
    }
    void wait() {
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
#else
    tbb::task_group group;
    template <typename F>
    void run(F f) {
        group.run(std::move(f));
    }
    void wait() { group.wait(); }
#endif
};

}  // namespace imaging::encoders
