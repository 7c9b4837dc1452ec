#pragma once
// Blocks until an asynchronous operation of the component completes and returns its result.
#include <future>

namespace bench_support {

template <typename Operation>
auto AwaitResults(const Operation& operation) {
    std::promise<void> done;
    operation.Completed([&](const auto&, auto) { done.set_value(); });
    done.get_future().get();
    return operation.GetResults();
}

}  // namespace bench_support
