/*
 * Maps an asynchronous interface type, at compile time, to the types that code implementing or
 * awaiting it needs. Four specialisations cover the interface shapes, with void marking a part
 * that a shape lacks. The promise templates read these through the aliases below: a void result
 * selects return_void instead of return_value, and a void progress removes the overload that hands
 * out a progress token.
 */
#pragma once
// What each asynchronous interface carries: its result, its progress and its two delegates.
#include <variant>

#include "platform/runtime/Windows.Foundation.Async.g.h"

namespace rt::impl {

// Left undefined, so using it with a type that has no specialisation stops compilation.
template <typename Async>
struct async_traits;

template <>
struct async_traits<Windows::Foundation::IAsyncAction> {
    using result = void;
    using progress = void;
    using completed_handler = Windows::Foundation::AsyncActionCompletedHandler;
    using progress_handler = void;
};

template <typename T>
struct async_traits<Windows::Foundation::IAsyncOperation<T>> {
    using result = T;
    using progress = void;
    using completed_handler = Windows::Foundation::AsyncOperationCompletedHandler<T>;
    using progress_handler = void;
};

template <typename P>
struct async_traits<Windows::Foundation::IAsyncActionWithProgress<P>> {
    using result = void;
    using progress = P;
    using completed_handler = Windows::Foundation::AsyncActionWithProgressCompletedHandler<P>;
    using progress_handler = Windows::Foundation::AsyncActionProgressHandler<P>;
};

// For example, T = hstring and P = double give result hstring and progress double, and both
// delegates take both types.
template <typename T, typename P>
struct async_traits<Windows::Foundation::IAsyncOperationWithProgress<T, P>> {
    using result = T;
    using progress = P;
    using completed_handler = Windows::Foundation::AsyncOperationWithProgressCompletedHandler<T, P>;
    using progress_handler = Windows::Foundation::AsyncOperationProgressHandler<T, P>;
};

template <typename Async>
using async_result_t = typename async_traits<Async>::result;
template <typename Async>
using async_progress_t = typename async_traits<Async>::progress;

// A stored result; actions store nothing.
template <typename T>
using result_storage_t = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

}  // namespace rt::impl
