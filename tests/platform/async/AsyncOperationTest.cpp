/*
 * Exercises asynchronous operations completed by hand through a completion source, produced by
 * coroutines, and run on the thread pool. The hand-completed tests pin down which calls are legal
 * in each state and when the completion handler runs. Two coroutine tests park the body on a gate
 * that the test resumes itself, so cancellation and progress happen at a known point on one
 * thread. The pool tests block on a promise instead, because their callbacks run on another
 * thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/runtime/async.h"
#include "platform/threading/resume_background.h"
#include "platform/threading/thread_pool.h"
#include "tests/support/HresultOf.h"

using namespace Windows::Foundation;
using Operation = IAsyncOperation<std::uint32_t>;

namespace {

// Suspends until the test resumes it by hand.
struct manual_resume {
    std::coroutine_handle<> handle;
    auto operator co_await() {
        struct awaiter {
            manual_resume* owner;
            bool await_ready() const noexcept { return false; }
            // Only the latest handle is kept, so one gate can be awaited several times in a row,
            // but by one coroutine at a time. The awaiter points back to the gate, which must
            // outlive the suspended body.
            void await_suspend(std::coroutine_handle<> h) noexcept { owner->handle = h; }
            void await_resume() const noexcept {}
        };
        return awaiter{this};
    }
};

}  // namespace

TEST(AsyncOperation, RulesOfAnOperationCompletedByHand) {
    rt::async_completion_source<Operation> source;
    Operation op = source.operation();
    EXPECT_EQ(op.Status(), AsyncStatus::Started);
    // Before the operation ends, neither reading the result nor closing is allowed, and each
    // refusal has its own code.
    EXPECT_EQ(CodeOf([&] { op.GetResults(); }), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(CodeOf([&] { op.Close(); }), E_ILLEGAL_STATE_CHANGE);

    int calls = 0;
    op.Completed([&](const Operation& sender, AsyncStatus status) {
        ++calls;
        EXPECT_EQ(sender, op);
        EXPECT_EQ(status, AsyncStatus::Completed);
    });
    // The handler can be assigned only once; a second assignment is refused even while the
    // operation is still running.
    EXPECT_EQ(CodeOf([&] { op.Completed([](const Operation&, AsyncStatus) {}); }), E_ILLEGAL_DELEGATE_ASSIGNMENT);
    // The handler runs inside complete, which is why calls is already 1 on the next line.
    source.complete(42u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(op.GetResults(), 42u);
    EXPECT_EQ(op.ErrorCode(), S_OK);
    op.Close();
    // Once closed, even reading the status is refused.
    EXPECT_EQ(CodeOf([&] { op.Status(); }), E_ILLEGAL_METHOD_CALL);
}

TEST(AsyncOperation, HandlerSetAfterTheEndRunsInsideTheSetter) {
    rt::async_completion_source<Operation> source;
    source.fail(E_ACCESSDENIED, u"Denied.");
    const auto setter = std::this_thread::get_id();
    bool ran = false;
    source.operation().Completed([&](const Operation&, AsyncStatus status) {
        ran = true;
        EXPECT_EQ(status, AsyncStatus::Error);
        // The operation has already failed, so the handler runs on this thread before the setter
        // returns. That also makes it correct to check ran without waiting.
        EXPECT_EQ(std::this_thread::get_id(), setter);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(source.operation().ErrorCode(), E_ACCESSDENIED);
    const Failure failure = FailureOf([&] { source.operation().GetResults(); });
    EXPECT_EQ(failure.code, E_ACCESSDENIED);
    EXPECT_EQ(failure.message, u"Denied.");
}

TEST(AsyncOperation, CancelMarksCanceledAtOnceAndCompletesWhenTheWorkEnds) {
    rt::async_completion_source<Operation> source;
    Operation op = source.operation();
    AsyncStatus seen = AsyncStatus::Started;
    op.Completed([&](const Operation&, AsyncStatus status) { seen = status; });
    op.Cancel();
    EXPECT_EQ(op.Status(), AsyncStatus::Canceled);
    EXPECT_TRUE(source.cancellation_requested());
    // Cancel changes the status at once but does not run the handler, so seen still holds its
    // initial value.
    EXPECT_EQ(seen, AsyncStatus::Started);
    // The work ends with a value, yet the cancellation wins: the handler sees Canceled, and the 1
    // is replaced by the cancelled error.
    source.complete(1u);
    EXPECT_EQ(seen, AsyncStatus::Canceled);
    EXPECT_EQ(op.ErrorCode(), HRESULT_ERROR_CANCELLED);
    EXPECT_EQ(CodeOf([&] { op.GetResults(); }), HRESULT_ERROR_CANCELLED);
}

TEST(AsyncCoroutine, StoresTheResultOrTheFailureOfItsBody) {
    auto succeed = []() -> Operation { co_return 7u; };
    auto fail = []() -> IAsyncAction {
        rt::throw_hresult(E_INVALIDARG, u"Bad.");
        // This line is not reached, but it makes the lambda a coroutine. Without it the exception
        // would leave fail() directly instead of being stored in the action.
        co_return;
    };
    EXPECT_EQ(succeed().GetResults(), 7u);
    IAsyncAction failed = fail();
    EXPECT_EQ(failed.Status(), AsyncStatus::Error);
    EXPECT_EQ(failed.ErrorCode(), E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { failed.GetResults(); }).message, u"Bad.");
}

TEST(AsyncCoroutine, CancelledBodyRunsToItsNextAwaitAndStopsThere) {
    manual_resume gate;
    bool between = false, after = false;
    auto body = [&]() -> IAsyncAction {
        co_await gate;
        between = true;
        co_await gate;
        after = true;
    };
    IAsyncAction action = body();
    action.Cancel();
    EXPECT_EQ(action.Status(), AsyncStatus::Canceled);
    // The body was already suspended at its first await when Cancel came, so it resumes normally
    // and sets between. The second co_await notices the cancellation and ends the body before
    // after is set.
    gate.handle.resume();
    EXPECT_TRUE(between);
    EXPECT_FALSE(after);
    EXPECT_EQ(CodeOf([&] { action.GetResults(); }), HRESULT_ERROR_CANCELLED);
}

TEST(AsyncCoroutine, ResumeBackgroundMovesToAPoolThread) {
    auto body = []() -> IAsyncOperation<bool> {
        co_await rt::resume_background();
        co_return rt::threading::thread_pool::is_worker_thread();
    };
    std::promise<bool> done;
    auto op = body();
    op.Completed([&](const IAsyncOperation<bool>& sender, AsyncStatus) { done.set_value(sender.GetResults()); });
    EXPECT_TRUE(done.get_future().get());
    // hardware_concurrency may return 0 when the count is unknown; the pool then still has one
    // worker.
    EXPECT_EQ(rt::threading::thread_pool::instance().worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(AsyncCoroutine, ReportsProgressThroughItsToken) {
    using Copy = IAsyncOperationWithProgress<std::uint64_t, std::uint64_t>;
    manual_resume gate;
    auto body = [&]() -> Copy {
        auto progress = co_await rt::get_progress_token();
        // The body runs up to here during the call that creates the operation. Stopping lets the
        // test attach its Progress handler first; otherwise both values would be reported before
        // anyone listens.
        co_await gate;
        progress(10u);
        progress(20u);
        co_return 20u;
    };
    Copy op = body();
    std::vector<std::uint64_t> reported;
    op.Progress([&](const Copy&, std::uint64_t value) { reported.push_back(value); });
    gate.handle.resume();
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{10, 20}));
    EXPECT_EQ(op.GetResults(), 20u);
}

TEST(ThreadPool, RunsSubmittedCallbacksWithTheirContext) {
    std::promise<int> done;
    auto callback = [](PTP_CALLBACK_INSTANCE, void* context) {
        static_cast<std::promise<int>*>(context)->set_value(5);
    };
    ASSERT_TRUE(TrySubmitThreadpoolCallback(callback, &done, nullptr));
    // Waiting here also keeps done alive until the callback has used the pointer to it.
    EXPECT_EQ(done.get_future().get(), 5);
    EXPECT_FALSE(TrySubmitThreadpoolCallback(nullptr, nullptr, nullptr));
}
