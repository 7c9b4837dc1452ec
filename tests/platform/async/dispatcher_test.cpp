/*
 * Checks where a coroutine continues after it captures an apartment context, moves to the pool and
 * awaits the context. With a live dispatcher it returns to that dispatcher's thread, without one
 * it continues on the pool, and after a shutdown the await fails. The dispatcher runs either on a
 * thread of its own or is pumped by hand on the test thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/runtime/async.h"
#include "platform/threading/apartment_context.h"
#include "platform/threading/resume_background.h"

using namespace Windows::Foundation;
using rt::threading::dispatcher_queue;

namespace {

// A thread that runs a dispatcher, as an application's UI thread does.
struct ui_thread {
    std::shared_ptr<dispatcher_queue> queue = dispatcher_queue::create();
    // Must stay declared after queue: members are initialized in order, and the lambda copies
    // queue.
    std::thread thread{[q = queue] { q->run(); }};
    ~ui_thread() {
        // Shutting down first lets run return; otherwise join would wait forever.
        queue->shutdown();
        thread.join();
    }
};

// Captures the context on the calling thread, goes to the pool, comes back; reports where it
// ended up.
IAsyncOperation<bool> round_trip(std::shared_ptr<dispatcher_queue> expected, std::thread::id* pool_thread) {
    rt::apartment_context caller;
    co_await rt::resume_background();
    *pool_thread = std::this_thread::get_id();
    co_await caller;
    co_return expected ? expected->has_thread_access() : rt::threading::thread_pool::is_worker_thread();
}

bool wait(const IAsyncOperation<bool>& op) {
    std::promise<bool> done;
    op.Completed([&](const IAsyncOperation<bool>& sender, AsyncStatus) {
        // A failure is carried through the promise, so that get rethrows it on the waiting thread
        // rather than letting it escape from the handler.
        try {
            done.set_value(sender.GetResults());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    return done.get_future().get();
}

}  // namespace

TEST(ApartmentContext, ReturnsToTheDispatcherThatWasCaptured) {
    ui_thread ui;
    std::thread::id pool_thread;
    std::promise<IAsyncOperation<bool>> started;
    // Posting makes round_trip start on the UI thread, where its context captures the dispatcher.
    // Called from here, it would capture none.
    ui.queue->post([&] { started.set_value(round_trip(dispatcher_queue::current(), &pool_thread)); });
    EXPECT_TRUE(wait(started.get_future().get()));
    EXPECT_NE(pool_thread, ui.thread.get_id());
}

TEST(ApartmentContext, WithoutADispatcherResumesOnThePool) {
    std::thread::id pool_thread;
    EXPECT_FALSE(rt::apartment_context().has_dispatcher());
    EXPECT_TRUE(wait(round_trip(nullptr, &pool_thread)));
}

TEST(ApartmentContext, ADispatcherThatShutDownFailsTheAwait) {
    auto queue = dispatcher_queue::create();
    std::promise<void> shut;
    auto body = [](std::shared_future<void> gate) -> IAsyncOperation<bool> {
        rt::apartment_context caller;
        co_await rt::resume_background();
        // Holds the pool thread until the queue has shut down, so the next await is sure to meet a
        // dead dispatcher.
        gate.wait();
        co_await caller;
        co_return true;
    };
    IAsyncOperation<bool> op;
    queue->post([&] { op = body(shut.get_future().share()); });
    // Runs the body on this thread up to its move to the pool, so op is assigned once this
    // returns.
    EXPECT_EQ(queue->run_pending(), 1u);
    queue->shutdown();
    shut.set_value();
    try {
        wait(op);
        FAIL();
    } catch (const rt::hresult_error& e) {
        EXPECT_EQ(e.code(), RPC_E_DISCONNECTED);
    }
}
