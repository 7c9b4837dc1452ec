#pragma once
// The process's thread pool: workers sized to the hardware, started on first use, stopped and
// joined at process exit. TrySubmitThreadpoolCallback is its public entry.
#include <functional>
#include <thread>
#include <vector>

#include "platform/runtime/api.h"
#include "platform/runtime/wintypes.h"
#include "platform/threading/work_queue.h"

namespace rt::threading {

class RT_API thread_pool {
public:
    static thread_pool& instance();

    // False once the pool is shutting down; the work is then dropped.
    bool submit(std::function<void()> work);

    std::size_t worker_count() const noexcept { return m_workers.size(); }

    // True on the pool's own worker threads.
    static bool is_worker_thread() noexcept;

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

private:
    thread_pool();
    ~thread_pool();
    void work();

    work_queue m_queue;
    std::vector<std::thread> m_workers;
};

}  // namespace rt::threading

struct TP_CALLBACK_INSTANCE;
struct TP_CALLBACK_ENVIRON;
using PTP_CALLBACK_INSTANCE = TP_CALLBACK_INSTANCE*;
using PTP_CALLBACK_ENVIRON = TP_CALLBACK_ENVIRON*;
using PTP_SIMPLE_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, void* context);

extern "C" {
// Queues callback(instance, context) on the pool. The environment must be null: the pool has one
// environment. FALSE when the pool no longer takes work.
RT_API BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, PTP_CALLBACK_ENVIRON environment) noexcept;
}
