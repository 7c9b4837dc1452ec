#pragma once
// Awaiting an asynchronous operation so that the coroutine resumes on whichever thread completed
// it. No lock: one atomic exchange made by await_suspend and one by the completion handler
// decides which of the two continues the coroutine, so it resumes exactly once whether the
// operation completes before, during or after the handler is registered.
#include <atomic>
#include <coroutine>

#include "platform/runtime/async.h"

namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl {

// The Completed delegate of one await. Made in component code, so it counts as a live object.
template <typename Awaiter>
class complete_on_any_handler : public rt::implements<complete_on_any_handler<Awaiter>, typename Awaiter::handler_type> {
public:
    complete_on_any_handler(Awaiter* awaiter, std::coroutine_handle<> handle) noexcept : m_awaiter(awaiter), m_handle(handle) {}

    // Dropped without being invoked: the coroutine must not hang, it continues and fails in
    // GetResults.
    ~complete_on_any_handler() {
        if (m_handle) hand_over(std::exchange(m_handle, nullptr));
    }

    void operator()(const typename Awaiter::operation_type&, Windows::Foundation::AsyncStatus status) {
        if (!m_handle) return;
        m_awaiter->status = status;
        hand_over(std::exchange(m_handle, nullptr));
    }

private:
    void hand_over(std::coroutine_handle<> handle) {
        // True: await_suspend has not returned and goes on itself. The awaiter may be gone as
        // soon as the exchange is made.
        if (!m_awaiter->suspending.exchange(false, std::memory_order_acq_rel)) handle.resume();
    }

    Awaiter* m_awaiter;
    std::coroutine_handle<> m_handle;
};

template <typename Async>
class complete_on_any_awaiter {
public:
    using operation_type = Async;
    using handler_type = typename rt::impl::async_traits<Async>::completed_handler;

    explicit complete_on_any_awaiter(Async operation) noexcept : m_operation(std::move(operation)) {}
    // Moved only before the await starts, while nothing refers to it.
    complete_on_any_awaiter(complete_on_any_awaiter&& other) noexcept : m_operation(std::move(other.m_operation)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        const Async operation = m_operation;
        {
            handler_type handler = rt::make<complete_on_any_handler<complete_on_any_awaiter>>(this, handle);
            operation.Completed(handler);
        }
        return suspending.exchange(false, std::memory_order_acq_rel);
    }

    auto await_resume() const {
        if (status == Windows::Foundation::AsyncStatus::Canceled)
            rt::throw_hresult(HRESULT_ERROR_CANCELLED, {}, {"WinrtHelpers", 94, "await_resume"});
        return m_operation.GetResults();
    }

    Windows::Foundation::AsyncStatus status = Windows::Foundation::AsyncStatus::Started;
    std::atomic<bool> suspending{true};

private:
    Async m_operation;
};

template <typename Async>
complete_on_any_awaiter(Async) -> complete_on_any_awaiter<Async>;

}  // namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl
