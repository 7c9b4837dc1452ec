/*
 * Checks that setting an awaitable_event resumes its waiting coroutines in order within the call
 * to set, and that awaiting it once set does not suspend.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "component/Core/WinrtHelpers.h"

using namespace Windows::Foundation;
using OrvinellComponent::Core::implementation::awaitable_event;

TEST(AwaitableEvent, ResumesWaitersInOrderOnTheSettingThread) {
    awaitable_event event;
    struct resumption {
        int waiter;
        std::thread::id thread;
    };
    std::vector<resumption> log;
    auto wait = [&](int id) -> IAsyncAction {
        co_await event;
        log.push_back({id, std::this_thread::get_id()});
    };
    // A braced list is evaluated left to right, so the coroutines begin to wait in the order 1, 2,
    // 3.
    std::vector<IAsyncAction> waiters{wait(1), wait(2), wait(3)};
    EXPECT_TRUE(log.empty());

    std::thread setter([&] { event.set(); });
    const auto setting = setter.get_id();
    setter.join();
    // Nothing waits beyond the join, so the count is right only if the coroutines ran on the
    // setter thread before it ended.
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].waiter, i + 1);
        EXPECT_EQ(log[i].thread, setting);
    }

    IAsyncAction late = wait(4);  // does not suspend
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].thread, std::this_thread::get_id());
    // A second set finds nobody waiting; a waiter resumed twice would lengthen the log.
    event.set();
    EXPECT_EQ(log.size(), 4u);
}
