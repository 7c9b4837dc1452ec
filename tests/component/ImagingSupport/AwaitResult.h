#pragma once
// Blocks until an asynchronous operation completes and returns its results.
#include <future>

#include "platform/runtime/async.h"
#include "tests/support/HresultOf.h"

template <typename T>
T AwaitResult(const Windows::Foundation::IAsyncOperation<T>& operation) {
    std::promise<void> done;
    operation.Completed(
        [&](const Windows::Foundation::IAsyncOperation<T>&, Windows::Foundation::AsyncStatus) { done.set_value(); });
    done.get_future().get();
    return operation.GetResults();
}

// The same for an action: blocks until it completes and raises its failure.
inline void AwaitAction(const Windows::Foundation::IAsyncAction& action) {
    std::promise<void> done;
    action.Completed(
        [&](const Windows::Foundation::IAsyncAction&, Windows::Foundation::AsyncStatus) { done.set_value(); });
    done.get_future().get();
    action.GetResults();
}
