#pragma once
// A thread that runs a dispatcher, as an application's UI thread does.
#include <future>
#include <memory>
#include <thread>

#include "platform/threading/dispatcher_queue.h"

struct UiThread {
    std::shared_ptr<rt::threading::dispatcher_queue> queue = rt::threading::dispatcher_queue::create();
    std::thread thread{[q = queue] { q->run(); }};
    ~UiThread() {
        queue->shutdown();
        thread.join();
    }
    // Runs work there and waits for its result; only plain values should come back.
    template <typename F>
    auto Run(F work) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        queue->post([&task] { task(); });
        return result.get();
    }
};
