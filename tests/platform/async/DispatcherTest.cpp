#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/runtime/async.h"
#include "platform/threading/apartment_context.h"
#include "platform/threading/resume_background.h"
#include "tests/support/HresultOf.h"

using namespace Windows::Foundation;
using rt::threading::dispatcher_queue;

namespace {

// A thread that runs a dispatcher, as an application's UI thread does.
struct ui_thread {
    std::shared_ptr<dispatcher_queue> queue = dispatcher_queue::create();
    std::thread thread{[q = queue] { q->run(); }};
    ~ui_thread() {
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

// The operation's result, or the HRESULT it failed with. Only codes cross threads here: an
// exception object shared between threads trips ThreadSanitizer inside the uninstrumented runtime.
std::pair<bool, HRESULT> outcome(const IAsyncOperation<bool>& op) {
    std::promise<std::pair<bool, HRESULT>> done;
    op.Completed([&](const IAsyncOperation<bool>& sender, AsyncStatus) {
        bool value = false;
        const HRESULT code = CodeOf([&] { value = sender.GetResults(); });
        done.set_value({value, code});
    });
    return done.get_future().get();
}

bool wait(const IAsyncOperation<bool>& op) {
    const auto [value, code] = outcome(op);
    EXPECT_EQ(code, S_OK);
    return value;
}

}  // namespace

TEST(ApartmentContext, ReturnsToTheDispatcherThatWasCaptured) {
    ui_thread ui;
    std::thread::id pool_thread;
    std::promise<IAsyncOperation<bool>> started;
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
        gate.wait();
        co_await caller;
        co_return true;
    };
    IAsyncOperation<bool> op;
    queue->post([&] { op = body(shut.get_future().share()); });
    EXPECT_EQ(queue->run_pending(), 1u);
    queue->shutdown();
    shut.set_value();
    EXPECT_EQ(outcome(op).second, RPC_E_DISCONNECTED);
}
