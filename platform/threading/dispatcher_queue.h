#pragma once
// The stand-in of a UI thread's dispatcher: a queue of work that one thread runs. An application
// gives a thread a dispatcher by running one on it; code on that thread can then capture it and
// have work, or a coroutine, brought back to it.
#include <functional>
#include <memory>

#include "platform/runtime/api.h"
#include "platform/threading/work_queue.h"

namespace rt::threading {

class RT_API dispatcher_queue : public std::enable_shared_from_this<dispatcher_queue> {
public:
    static std::shared_ptr<dispatcher_queue> create();

    // The dispatcher that the calling thread is running, or null.
    static std::shared_ptr<dispatcher_queue> current();

    // Queues work for the dispatcher's thread; false once the dispatcher has shut down.
    bool post(std::function<void()> work);

    // Runs queued work on the calling thread until shutdown; the thread is the dispatcher's
    // thread meanwhile.
    void run();

    // Runs the work queued so far on the calling thread, then returns how many items ran.
    std::size_t run_pending();

    // Stops run and refuses further work; work still queued is dropped.
    void shutdown();

    bool has_thread_access() const noexcept;

private:
    dispatcher_queue() = default;
    class running_scope;

    work_queue m_queue;
};

}  // namespace rt::threading
