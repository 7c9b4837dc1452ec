/*
 * Tests complete_on_any_awaiter, with which a coroutine awaits an operation and carries on
 * wherever that operation completes. A Source plays the inner operation, so a test decides when,
 * how and on which thread it ends, and then inspects the outer action. The tests go from
 * completion before and after the await, through inner failure and outer cancellation, to many
 * completions racing with registration on pool threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "component/Core/WinrtHelpers.h"
#include "component/module/Module.h"
#include "platform/threading/thread_pool.h"
#include "tests/support/HresultOf.h"

using namespace Windows::Foundation;
using OrvinellComponent::Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using Source = rt::async_completion_source<IAsyncOperation<std::uint32_t>>;

namespace {

struct where {
    std::thread::id before, after;
    std::uint32_t result = 0;
};

// The coroutine writes to seen after it resumes, possibly on another thread, so seen must outlive
// the action.
IAsyncAction await_one(IAsyncOperation<std::uint32_t> inner, where* seen) {
    seen->before = std::this_thread::get_id();
    seen->result = co_await complete_on_any_awaiter(inner);
    seen->after = std::this_thread::get_id();
}

}  // namespace

TEST(CompleteOnAnyAwaiter, AlreadyCompletedContinuesAtOnceOnTheAwaitingThread) {
    Source source;
    source.complete(9u);
    where seen;
    IAsyncAction action = await_one(source.operation(), &seen);
    EXPECT_EQ(action.Status(), AsyncStatus::Completed);
    EXPECT_EQ(seen.result, 9u);
    EXPECT_EQ(seen.after, std::this_thread::get_id());
}

TEST(CompleteOnAnyAwaiter, CompletedLaterContinuesOnTheCompletingThread) {
    Source source;
    where seen;
    // Taken once the source exists, so that the difference shows only what the await adds.
    const std::int32_t before = OrvinellComponent::module::ModuleObjectCount();
    IAsyncAction action = await_one(source.operation(), &seen);
    EXPECT_EQ(action.Status(), AsyncStatus::Started);
    // The operation holds the awaiter's handler: one more live component object.
    EXPECT_EQ(OrvinellComponent::module::ModuleObjectCount(), before + 2);  // the handler and the action

    std::thread completer([&] { source.complete(4u); });
    const auto completing = completer.get_id();
    // The join also orders the completer's writes to seen before the reads below.
    completer.join();
    EXPECT_EQ(action.Status(), AsyncStatus::Completed);
    EXPECT_EQ(seen.result, 4u);
    EXPECT_EQ(seen.after, completing);
    // Releases the action; the count returns to its start only if the handler has been let go as
    // well.
    action = nullptr;
    EXPECT_EQ(OrvinellComponent::module::ModuleObjectCount(), before);
}

TEST(CompleteOnAnyAwaiter, InnerCancellationOrFailureFailsTheAwait) {
    struct Case {
        const char* name;
        void (*end)(Source&);
        HRESULT code;
        std::u16string_view message;
    };
    const Case cases[] = {
        {"cancelled", [](Source& s) { s.cancel(); }, HRESULT_ERROR_CANCELLED, u"The operation was canceled by the user."},
        {"failed", [](Source& s) { s.fail(E_ACCESSDENIED, u"No access."); }, E_ACCESSDENIED, u"No access."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders are tried: an operation that has already ended gives its outcome at once,
        // while one that ends later has to deliver it to a suspended coroutine.
        for (const bool before : {true, false}) {
            Source source;
            if (before) c.end(source);
            where seen;
            IAsyncAction action = await_one(source.operation(), &seen);
            if (!before) c.end(source);
            const auto [code, message] = FailureOf([&] { action.GetResults(); });
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, c.message);
            // A cancelled inner operation also ends the action in Error, not Canceled: the await
            // throws the cancellation code, and Canceled is the status when the action itself is
            // cancelled.
            EXPECT_EQ(action.Status(), AsyncStatus::Error);
        }
    }
}

TEST(CompleteOnAnyAwaiter, CancellingTheOuterOperationLetsTheInnerFinish) {
    Source first, second;
    bool between = false, after = false;
    auto outer = [&]() -> IAsyncAction {
        co_await complete_on_any_awaiter(first.operation());
        between = true;
        co_await complete_on_any_awaiter(second.operation());
        after = true;
    };
    IAsyncAction action = outer();
    // The coroutine is suspended on first at this point. The action's status changes at once, but
    // the request is not passed on to the inner operation.
    action.Cancel();
    EXPECT_EQ(action.Status(), AsyncStatus::Canceled);
    EXPECT_FALSE(first.cancellation_requested());

    // Started is not a final status, so a handler that never ran would show up in the comparison
    // below.
    AsyncStatus completed_with = AsyncStatus::Started;
    action.Completed([&](const IAsyncAction&, AsyncStatus status) { completed_with = status; });
    // Resumes the coroutine, which gets past its first await and then stops at the second one
    // because the action is cancelled; second is never completed.
    first.complete(1u);
    EXPECT_TRUE(between);
    EXPECT_FALSE(after);
    EXPECT_EQ(completed_with, AsyncStatus::Canceled);
    EXPECT_EQ(CodeOf([&] { action.GetResults(); }), HRESULT_ERROR_CANCELLED);
}

// Many awaits of operations completed from pool threads while the awaiting coroutine is still
// registering: every coroutine resumes once per await, none is lost.
TEST(CompleteOnAnyAwaiter, ConcurrentCompletionsResumeEachAwaitExactlyOnce) {
    constexpr int coroutines = 16;
    constexpr int awaits = 1000;
    std::atomic<int> resumed{0};
    auto chain = [&]() -> IAsyncAction {
        for (int i = 0; i < awaits; ++i) {
            Source source;
            // The job holds its own copy of source: completing it can resume the coroutine inside
            // the call, and the loop's copy is destroyed as that round ends.
            rt::threading::thread_pool::instance().submit([source] () mutable { source.complete(1u); });
            resumed += static_cast<int>(co_await complete_on_any_awaiter(source.operation()));
        }
    };
    std::vector<std::future<AsyncStatus>> ends;
    std::vector<IAsyncAction> actions;
    for (int c = 0; c < coroutines; ++c) {
        // Shared with the handler, which keeps the promise alive after this round of the loop is
        // over.
        auto done = std::make_shared<std::promise<AsyncStatus>>();
        ends.push_back(done->get_future());
        actions.push_back(chain());
        actions.back().Completed([done](const IAsyncAction&, AsyncStatus status) { done->set_value(status); });
    }
    for (auto& end : ends) {
        // A lost resumption would leave its chain suspended for good; the time limit turns that
        // into a failure instead of a hang.
        ASSERT_EQ(end.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(end.get(), AsyncStatus::Completed);
    }
    // Each await yields 1, so the sum counts resumptions: 16 * 1000 = 16000 when none is lost or
    // doubled.
    EXPECT_EQ(resumed, coroutines * awaits);
}
