// Playback timing: the delay table, the speed range, the early-tick rule, and a loop played to
// its end against a clock the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AwaitResult.h"
#include "LoadSupport.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"
#include "platform/threading/manual_clock.h"

namespace {

using namespace OrvinellComponent::MultiFrameImages;
using namespace std::chrono_literals;
using Impl = implementation::CustomMultiFrameBitmap;

TEST(PlaybackTiming, FrameDelayTable) {
    const struct {
        double delay, shown;
    } cases[] = {{0, 100}, {10, 100}, {-5, 100}, {10.5, 16}, {11, 16}, {15, 16}, {16, 16}, {20, 20}, {1000, 1000}};
    for (const auto& c : cases) EXPECT_EQ(implementation::EffectiveFrameDelay(c.delay), c.shown) << c.delay;
    EXPECT_EQ(implementation::EffectiveFrameDelay(std::numeric_limits<double>::quiet_NaN()), 100);
}

TEST(PlaybackTiming, SpeedIsKeptInRange) {
    EXPECT_EQ(implementation::ClampSpeed(2), 2);
    EXPECT_EQ(implementation::ClampSpeed(0.001), 0.01);
    EXPECT_EQ(implementation::ClampSpeed(0), 0.01);
    EXPECT_EQ(implementation::ClampSpeed(1000), 100);
    EXPECT_EQ(implementation::ClampSpeed(std::numeric_limits<double>::quiet_NaN()), 100);
    // Speed 2 with a 100 ms frame is 50 ms a frame; 0.001 plays as 0.01, 10 s a frame.
    EXPECT_EQ(implementation::EffectiveFrameDelay(100) / implementation::ClampSpeed(2), 50);
    EXPECT_EQ(implementation::EffectiveFrameDelay(100) / implementation::ClampSpeed(0.001), 10'000);
}

TEST(PlaybackTiming, FramesToMoveAndTheEarlyRule) {
    const struct {
        double elapsed, frame;
        std::uint32_t moved;
    } cases[] = {
        {0, 100, 0},   {91, 100, 0},  {92, 100, 0},    {93, 100, 1},                  // due within 8 ms: moves now
        {100, 100, 1}, {192, 100, 1}, {192.5, 100, 2}, {193, 100, 2}, {350, 100, 3},  // a late tick jumps frames
        {9.9, 10, 0},  {10, 10, 1},                                                   // under 12 ms, no early rule
        {-50, 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(implementation::FramesToMove(c.elapsed, c.frame), c.moved) << c.elapsed << " / " << c.frame;
    // An unbounded quotient saturates instead of converting out of range.
    EXPECT_EQ(implementation::FramesToMove(1e300, 16), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(implementation::FramesToMove(std::numeric_limits<double>::infinity(), 16),
              std::numeric_limits<std::uint32_t>::max());
}

CustomMultiFrameBitmap LoadAnimation(const char* file) {
    auto stream = images_test::RandomAccessStreamOver(wic_support::FixtureBytes(file));
    return AwaitResult(Impl::LoadAsync(images_test::SharedDevice(), stream, nullptr, false, 0, true, false));
}

// Waits (in real time) for a condition the thread pool makes true.
template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// One loop of a 3-frame GIF of 100 ms frames: frames 1 and 2 are shown, the step that would
// wrap stops on frame 2, and the loop count goes up and back to 0 around the stop.
TEST(PlaybackTiming, OneLoopOfThreeFramesStopsOnTheLastWithItsEventOrder) {
    rt::threading::manual_clock clock;
    auto bitmap = LoadAnimation("anim_three_frames.gif");
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap.FrameCount(), 3u);
    ASSERT_TRUE(bitmap.IsAnimatedContainer());
    bitmap.LoopCountOverride(1);
    std::mutex lock;
    std::vector<std::string> events;
    auto note = [&](std::string what) {
        std::lock_guard guard(lock);
        events.push_back(std::move(what));
    };
    bitmap.FrameChanged([&](const auto&, const CustomMultiFrameBitmapFrameChangedArgs& args) {
        note("frame " + std::to_string(args.FrameIndex()));
    });
    bitmap.IsPlayingChanged([&](const auto&, bool ended) { note(ended ? "stopped at end" : "playing"); });
    bitmap.CompletedLoopCountChanged([&](const auto&, std::uint32_t count) { note("loops " + std::to_string(count)); });
    auto* impl = rt::try_get_self<Impl>(bitmap);
    bitmap.Play();
    ASSERT_TRUE(Eventually([&] { return impl->HasTimerForTest(); }));
    for (int tick = 0; tick < 40 && bitmap.IsPlaying(); ++tick) clock.advance(16ms);
    EXPECT_FALSE(bitmap.IsPlaying());
    EXPECT_EQ(bitmap.CurrentFrameIndex(), 2u);
    EXPECT_EQ(bitmap.CompletedLoopCount(), 0u);
    std::lock_guard guard(lock);
    EXPECT_EQ(events,
              (std::vector<std::string>{"playing", "frame 1", "frame 2", "loops 1", "stopped at end", "loops 0"}));
    bitmap.Close();
}

// Each frame is shown at the first tick at or after 8 ms before it is due, the frames' delays
// going through the delay table and the speed; last tick stays on the ideal cadence.
TEST(PlaybackTiming, FramesAreShownWhenDueOnTheDrivenClock) {
    const struct {
        const char* file;
        double speed;
        std::vector<double> delays;  // as stored, milliseconds
    } cases[] = {
        {"gif_disposals.gif", 1, {0, 10, 20, 30, 40, 50, 60, 70}},
        {"gif_anim.gif", 1, {100, 200, 300, 400}},
        {"gif_anim.gif", 2, {100, 200, 300, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at speed " << c.speed);
        rt::threading::manual_clock clock;
        auto bitmap = LoadAnimation(c.file);
        ASSERT_TRUE(bitmap);
        bitmap.Speed(c.speed);
        std::mutex lock;
        std::vector<std::pair<std::uint32_t, double>> shown;
        const double start = Impl::NowMs();
        bitmap.FrameChanged([&](const auto&, const CustomMultiFrameBitmapFrameChangedArgs& args) {
            std::lock_guard guard(lock);
            shown.emplace_back(args.FrameIndex(), Impl::NowMs() - start);
        });
        auto* impl = rt::try_get_self<Impl>(bitmap);
        bitmap.Play();
        ASSERT_TRUE(Eventually([&] { return impl->HasTimerForTest(); }));
        std::size_t mostCached = 0;
        for (int tick = 0; tick < 200; ++tick) {
            clock.advance(16ms);
            // Small frames: at most two decoded ahead, at most two GPU bitmaps kept for reuse.
            mostCached = std::max(mostCached, impl->CachedFramesForTest());
            EXPECT_LE(impl->SpareBitmapsForTest(), 2u);
            std::lock_guard guard(lock);
            if (shown.size() + 1 >= c.delays.size()) break;
        }
        EXPECT_EQ(mostCached, 2u);
        bitmap.Stop(true);
        // A stop keeps no frame ahead and one spare bitmap at most.
        EXPECT_TRUE(Eventually([&] { return impl->CachedFramesForTest() == 0 && impl->SpareBitmapsForTest() <= 1; }));
        std::lock_guard guard(lock);
        ASSERT_EQ(shown.size() + 1, c.delays.size());
        double due = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            due += implementation::EffectiveFrameDelay(c.delays[k]) / c.speed;
            EXPECT_EQ(shown[k].first, k + 1);
            EXPECT_GE(shown[k].second, due - 8) << "frame " << k + 1;
            EXPECT_LT(shown[k].second, due + 16) << "frame " << k + 1;
        }
        bitmap.Close();
    }
}

}  // namespace
