/*
 * Suspends the awaiting coroutine and hands its frame address to the pool as a callback context,
 * from which a worker rebuilds the handle and resumes it.
 */
#pragma once
// co_await rt::resume_background() continues the coroutine on a thread-pool thread.
#include <coroutine>

#include "platform/runtime/error.h"
#include "platform/threading/thread_pool.h"

namespace rt {

struct resume_background {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        auto resume = [](PTP_CALLBACK_INSTANCE, void* context) {
            std::coroutine_handle<>::from_address(context).resume();
        };
        // A worker may resume and even finish the coroutine before this call returns, so nothing
        // after a successful submit touches the handle. A refused submit throws, which continues
        // the coroutine at once with the exception at its co_await.
        if (!TrySubmitThreadpoolCallback(resume, handle.address(), nullptr))
            throw_hresult(E_UNEXPECTED, {}, error_origin::here());
    }
    void await_resume() const noexcept {}
};

}  // namespace rt
