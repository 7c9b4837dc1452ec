/*
 * Starts one worker thread per available processor, and each worker takes items from a shared
 * queue until that queue closes. Both submit and the C entry point feed the queue. The pool is
 * built by the first call to instance and torn down at process exit.
 */
#include "platform/threading/thread_pool.h"

#include "platform/threading/processor_count.h"

namespace rt::threading {
namespace {
thread_local bool t_is_worker = false;
}

thread_pool& thread_pool::instance() {
    static thread_pool pool;
    return pool;
}

thread_pool::thread_pool() {
    const unsigned count = processor_count();
    m_workers.reserve(count);
    for (unsigned i = 0; i < count; ++i) m_workers.emplace_back([this] { work(); });
}

// At exit, work not yet started is dropped; work that is running finishes first.
thread_pool::~thread_pool() {
    // Must come before the joins: a worker waiting in pop returns only once there is work or the
    // queue is closed.
    m_queue.close();
    for (auto& worker : m_workers) worker.join();
}

bool thread_pool::submit(std::function<void()> work) { return m_queue.push(std::move(work)); }

bool thread_pool::is_worker_thread() noexcept { return t_is_worker; }

void thread_pool::work() {
    t_is_worker = true;
    while (auto next = m_queue.pop()) work_queue::run(*next);
}

}  // namespace rt::threading

extern "C" BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context,
                                            PTP_CALLBACK_ENVIRON environment) noexcept {
    if (!callback || environment) return FALSE;
    // Building the pool or the function object can throw, and an exception leaving this noexcept
    // function would end the process.
    try {
        return rt::threading::thread_pool::instance().submit([callback, context] { callback(nullptr, context); })
                   ? TRUE
                   : FALSE;
    } catch (...) {
        return FALSE;
    }
}
