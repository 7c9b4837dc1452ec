#pragma once
// How many processors this process may run on: its affinity mask, which taskset, cpusets and
// containers narrow, rather than every processor of the machine. Pools sized past it only queue
// up on the same cores (and oneTBB warns when asked for more workers than it will start).
#include <sched.h>

#include <algorithm>
#include <thread>

namespace rt {

inline unsigned processor_count() noexcept {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int n = CPU_COUNT(&set); n > 0) return unsigned(n);
    return std::max(1u, std::thread::hardware_concurrency());  // a mask wider than cpu_set_t
}

}  // namespace rt
