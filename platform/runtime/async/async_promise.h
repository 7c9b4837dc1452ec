#pragma once
// The promise of a coroutine that returns an asynchronous interface: the operation is returned
// at once, the body's result or failure is stored when it ends, and once the operation has been
// cancelled the body stops with ERROR_CANCELLED at its next co_await.
#include <coroutine>
#include <exception>

#include "platform/runtime/async/async_object.h"

namespace rt {

// co_await get_progress_token() inside a coroutine that reports progress gives a callable that
// reports one progress value.
struct get_progress_token_t {};
inline constexpr get_progress_token_t get_progress_token() noexcept { return {}; }

namespace impl {

template <typename Async>
class progress_token {
public:
    explicit progress_token(com_ptr<async_object<Async>> object) noexcept : m_object(std::move(object)) {}
    template <typename P>
    void operator()(const P& value) const {
        m_object->report_progress(value);
    }

private:
    com_ptr<async_object<Async>> m_object;
};

template <typename Async>
class async_promise_base {
public:
    Async get_return_object() const { return as_projected<Async>(m_object); }

    std::suspend_never initial_suspend() const noexcept { return {}; }

    // The frame goes first, so that the body's locals are released before the Completed
    // handler lets the caller continue.
    auto final_suspend() noexcept {
        struct final_awaiter {
            async_promise_base* promise;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> frame) const noexcept {
                com_ptr<async_object<Async>> object = std::move(promise->m_object);
                frame.destroy();
                try {
                    object->finish();
                } catch (...) {
                }
            }
            void await_resume() const noexcept {}
        };
        return final_awaiter{this};
    }

    void unhandled_exception() noexcept { m_object->set_failure(std::current_exception()); }

    template <typename Awaitable>
    Awaitable&& await_transform(Awaitable&& awaitable) const {
        if (m_object->cancellation_requested()) throw_hresult(HRESULT_ERROR_CANCELLED, {}, error_origin::here());
        return std::forward<Awaitable>(awaitable);
    }

    auto await_transform(get_progress_token_t) const
        requires(!std::is_void_v<async_progress_t<Async>>)
    {
        struct token_awaiter {
            com_ptr<async_object<Async>> object;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            progress_token<Async> await_resume() { return progress_token<Async>(std::move(object)); }
        };
        return token_awaiter{m_object};
    }

protected:
    com_ptr<async_object<Async>> m_object = make_self<async_object<Async>>();
};

template <typename Async, typename Result = async_result_t<Async>>
class async_promise : public async_promise_base<Async> {
public:
    template <typename V>
    void return_value(V&& value) {
        this->m_object->set_result(std::forward<V>(value));
    }
};

template <typename Async>
class async_promise<Async, void> : public async_promise_base<Async> {
public:
    void return_void() { this->m_object->set_result(); }
};

}  // namespace impl
}  // namespace rt

template <typename... Args>
struct std::coroutine_traits<Windows::Foundation::IAsyncAction, Args...> {
    using promise_type = rt::impl::async_promise<Windows::Foundation::IAsyncAction>;
};
template <typename T, typename... Args>
struct std::coroutine_traits<Windows::Foundation::IAsyncOperation<T>, Args...> {
    using promise_type = rt::impl::async_promise<Windows::Foundation::IAsyncOperation<T>>;
};
template <typename P, typename... Args>
struct std::coroutine_traits<Windows::Foundation::IAsyncActionWithProgress<P>, Args...> {
    using promise_type = rt::impl::async_promise<Windows::Foundation::IAsyncActionWithProgress<P>>;
};
template <typename T, typename P, typename... Args>
struct std::coroutine_traits<Windows::Foundation::IAsyncOperationWithProgress<T, P>, Args...> {
    using promise_type = rt::impl::async_promise<Windows::Foundation::IAsyncOperationWithProgress<T, P>>;
};
