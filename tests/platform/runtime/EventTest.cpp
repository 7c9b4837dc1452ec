/*
 * Covers rt::event: adding, removing by token, raising, and what happens when handlers change the
 * list or fail. A raise calls the handlers present when it began, in the order they were added. A
 * failing handler does not stop the others or reach the raiser, and certain codes also remove it
 * from the list. The last test adds, removes and raises from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/runtime/Windows.Foundation.g.h"
#include "platform/runtime/event.h"
#include "tests/support/HresultOf.h"

namespace {

using Handler = Windows::Foundation::EventHandler<std::int32_t>;
using Event = rt::event<Handler>;

// Keeps a reference to the vector and a copy of the id, so the vector must outlive each raise that
// can reach the handler.
Handler Recorder(std::vector<int>& calls, int id) {
    return [&calls, id](const rt::IInspectable&, std::int32_t) { calls.push_back(id); };
}

TEST(Event, RaisesInOrderOfAddingAndRemovesByToken) {
    Event event;
    std::vector<int> calls;
    std::int32_t seen = 0;
    event.add([&](const rt::IInspectable&, std::int32_t value) {
        seen = value;
        calls.push_back(1);
    });
    const auto second = event.add(Recorder(calls, 2));
    event.add(Recorder(calls, 3));
    EXPECT_NE(event.add(Recorder(calls, 4)), second);

    event(rt::IInspectable(nullptr), 42);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));

    calls.clear();
    event.remove(second);
    event.remove(second);                  // already gone: ignored
    event.remove(rt::event_token{12345});  // never issued: ignored
    event(rt::IInspectable(nullptr), 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(event.size(), 3u);
}

TEST(Event, NullHandlerIsRejected) {
    Event event;
    EXPECT_EQ(CodeOf([&] { event.add(Handler(nullptr)); }), E_INVALIDARG) << "a null handler was accepted";
    EXPECT_TRUE(event.empty());
}

TEST(Event, HandlersChangingTheListWhileRaisedAffectOnlyLaterRaises) {
    Event event;
    std::vector<int> calls;
    // Declared ahead of the handler because it captures both by reference. They get their values
    // when add returns, which is before the first raise reads them.
    rt::event_token self{}, later{};
    self = event.add([&](const rt::IInspectable&, std::int32_t) {
        calls.push_back(1);
        event.remove(self);
        event.remove(later);
        event.add(Recorder(calls, 3));
    });
    later = event.add(Recorder(calls, 2));

    event(rt::IInspectable(nullptr), 0);
    // Handler 2 still runs although handler 1 has just removed it, and the newly added 3 waits.
    // The second raise finds only 3.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));  // the raise works on the list as it was when it began
    calls.clear();
    event(rt::IInspectable(nullptr), 0);
    EXPECT_EQ(calls, (std::vector<int>{3}));
}

TEST(Event, DisconnectedHandlersAreDroppedAndOtherFailuresKept) {
    struct Case {
        HRESULT code;
        bool dropped;
    };
    const Case cases[] = {
        {RPC_E_DISCONNECTED, true},    {HRESULT_RPC_S_SERVER_UNAVAILABLE, true},
        {JSCRIPT_E_CANTEXECUTE, true}, {E_FAIL, false},
        {E_INVALIDARG, false},         {RPC_E_WRONG_THREAD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        Event event;
        int failing = 0, after = 0;
        event.add([&](const rt::IInspectable&, std::int32_t) {
            ++failing;
            rt::throw_hresult(c.code, u"handler failed");
        });
        event.add([&](const rt::IInspectable&, std::int32_t) { ++after; });

        EXPECT_NO_THROW(event(rt::IInspectable(nullptr), 0));
        EXPECT_NO_THROW(event(rt::IInspectable(nullptr), 0));
        // A dropped handler fails in the first raise and is gone by the second; a kept one fails
        // in both.
        EXPECT_EQ(failing, c.dropped ? 1 : 2);
        // The handler added after the failing one runs in both raises, whatever the code.
        EXPECT_EQ(after, 2);
        EXPECT_EQ(event.size(), c.dropped ? 1u : 2u);

        rt::com_ptr<rt::abi::IRestrictedErrorInfo> info;
        // Fetching the error information also clears it from the thread, so each case starts
        // without the failure of the one before.
        ASSERT_EQ(GetRestrictedErrorInfo(info.put()), S_OK) << "the failure was not reported";
        rt::hstring description, restricted, sid;
        HRESULT reported = S_OK;
        info->GetErrorDetails(description.put(), &reported, restricted.put(), sid.put());
        EXPECT_EQ(reported, c.code);
    }
}

TEST(Event, ConcurrentAddRemoveAndRaise) {
    Event event;
    std::atomic<int> steady_calls{0};
    // Relaxed order is enough: the total is read only after the raising threads have been joined.
    event.add([&](const rt::IInspectable&, std::int32_t) { steady_calls.fetch_add(1, std::memory_order_relaxed); });

    constexpr int raises = 20000;
    constexpr int churners = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> churn_calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < churners; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                // A raise already under way may call this handler after its removal. That does no
                // harm, as churn_calls lives until all threads are joined.
                const auto token = event.add([&](const rt::IInspectable&, std::int32_t) { churn_calls.fetch_add(1); });
                event.remove(token);
            }
        });
    }
    std::vector<std::thread> raisers;
    for (int t = 0; t < 2; ++t)
        raisers.emplace_back([&] {
            for (int i = 0; i < raises; ++i) event(rt::IInspectable(nullptr), i);
        });
    // The raisers are joined before stop is set, so the list keeps changing during their raises.
    for (auto& r : raisers) r.join();
    stop = true;
    for (auto& t : threads) t.join();

    // Two threads of 20000 raises each make 40000 calls; a lower count would mean that a raise
    // missed a handler that was never removed.
    EXPECT_EQ(steady_calls.load(), 2 * raises);
    // Each churner removes its token before it looks at stop again, so only the steady handler is
    // left.
    EXPECT_EQ(event.size(), 1u);
}

}  // namespace
