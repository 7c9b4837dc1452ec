/*
 * Runs queued work on whichever thread calls run or run_pending, and marks that thread through a
 * thread-local pointer that current and has_thread_access read. Any thread may post, since the
 * queue does its own locking. Shutdown closes the queue, which ends run.
 */
#include "platform/threading/dispatcher_queue.h"



namespace rt::threading {
namespace {
thread_local dispatcher_queue* t_current = nullptr;
}

// Makes a dispatcher the calling thread's for a while.
class dispatcher_queue::running_scope {
public:
    // Keeps the previous pointer, so a dispatcher run from inside another's work item hands the
    // thread back afterwards.
    explicit running_scope(dispatcher_queue* queue) noexcept : m_previous(std::exchange(t_current, queue)) {}
    ~running_scope() { t_current = m_previous; }

private:
    dispatcher_queue* m_previous;
};

std::shared_ptr<dispatcher_queue> dispatcher_queue::create() { return std::shared_ptr<dispatcher_queue>(new dispatcher_queue()); }

std::shared_ptr<dispatcher_queue> dispatcher_queue::current() { return t_current ? t_current->shared_from_this() : nullptr; }

bool dispatcher_queue::has_thread_access() const noexcept { return t_current == this; }

bool dispatcher_queue::post(std::function<void()> work) { return m_queue.push(std::move(work)); }

void dispatcher_queue::run() {
    running_scope scope(this);
    while (auto next = m_queue.pop()) work_queue::run(*next);
}

std::size_t dispatcher_queue::run_pending() {
    running_scope scope(this);
    // Work posted by these items lands in the emptied queue and waits for the next call, so the
    // loop ends.
    auto batch = m_queue.take_all();
    for (auto& work : batch) work_queue::run(work);
    return batch.size();
}

void dispatcher_queue::shutdown() { m_queue.close(); }

}  // namespace rt::threading
