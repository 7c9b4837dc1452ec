#pragma once
// The calling thread's context, captured so that a coroutine can come back to it: a thread that
// runs a dispatcher is returned to through its queue; a thread without one stands for the pool,
// and coming back to it resumes on a pool thread (or goes straight on if already off any
// dispatcher). Awaiting a context whose dispatcher has shut down fails with RPC_E_DISCONNECTED.
#include <coroutine>
#include <memory>

#include "platform/runtime/error.h"
#include "platform/threading/dispatcher_queue.h"
#include "platform/threading/thread_pool.h"

namespace rt {

class apartment_context {
public:
    apartment_context() : m_dispatcher(threading::dispatcher_queue::current()) {}

    bool has_dispatcher() const noexcept { return static_cast<bool>(m_dispatcher); }

    auto operator co_await() const noexcept {
        struct awaiter {
            std::shared_ptr<threading::dispatcher_queue> dispatcher;
            bool disconnected = false;

            bool await_ready() const noexcept {
                if (dispatcher) return dispatcher->has_thread_access();
                return !threading::dispatcher_queue::current();
            }
            bool await_suspend(std::coroutine_handle<> handle) {
                // The frame, and this awaiter with it, may be gone before post returns.
                const auto queue = dispatcher;
                const bool queued = queue ? queue->post([handle] { handle.resume(); })
                                          : threading::thread_pool::instance().submit([handle] { handle.resume(); });
                // Once queued, the coroutine may already be running elsewhere: leave it alone.
                if (!queued) disconnected = true;
                return queued;
            }
            void await_resume() const {
                if (disconnected) throw_hresult(RPC_E_DISCONNECTED, {}, error_origin::here());
            }
        };
        return awaiter{m_dispatcher};
    }

private:
    std::shared_ptr<threading::dispatcher_queue> m_dispatcher;
};

}  // namespace rt
