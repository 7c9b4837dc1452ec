// Playback on the real timer while other threads ask for frames, copy and close the current
// frame, change the speed, stop and finally close the player; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AwaitResult.h"
#include "LoadSupport.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"

namespace {

using namespace OrvinellComponent::MultiFrameImages;
using namespace std::chrono_literals;

TEST(ConcurrentPlayback, RequestsAndClosesFromOtherThreadsWhilePlaying) {
    auto stream = images_test::RandomAccessStreamOver(wic_support::FixtureBytes("gif_composition_1_2_3.gif"));
    auto bitmap = AwaitResult(implementation::CustomMultiFrameBitmap::LoadAsync(images_test::SharedDevice(), stream,
                                                                                nullptr, false, 0, true, false));
    ASSERT_TRUE(bitmap);
    bitmap.LoopCountOverride(0);
    bitmap.Speed(100);
    std::atomic<int> changed{0};
    bitmap.FrameChanged([&](const auto&, const auto&) { changed.fetch_add(1); });
    bitmap.FrameFailed([&](const auto&, const auto&) {});
    bitmap.Play();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::uint32_t i = std::uint32_t(t);
            while (!stop.load()) {
                switch (i++ % 4) {
                    case 0: bitmap.RequestFrame(i % bitmap.FrameCount()); break;
                    case 1:
                        if (auto reference = bitmap.CreateCurrentFrameReference()) {
                            auto copy = reference.CreateNewReference();
                            reference.Close();
                            if (copy) copy.Close();
                        }
                        break;
                    case 2: bitmap.Speed(t == 0 ? 50.0 : 100.0); break;
                    default:
                        if (t == 2) {
                            bitmap.Stop(false);
                            bitmap.Play();
                        }
                        break;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    bitmap.Close();
    std::this_thread::sleep_for(50ms);
    stop = true;
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(bitmap.IsPlaying());
    EXPECT_GT(changed.load(), 0);
}

}  // namespace
