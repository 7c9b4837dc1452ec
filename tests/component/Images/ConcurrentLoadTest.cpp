// Many loads at once on the shared device, started from many threads: each one completes and
// draws its own picture.
#include <gtest/gtest.h>

#include <thread>

#include "LoadSupport.h"

namespace {

using namespace images_test;
using ::Windows::Foundation::IAsyncOperation;

TEST(ConcurrentLoads, LoadsFromManyThreadsOnTheSharedDeviceAllSucceed) {
    constexpr int kThreads = 8, kLoadsPerThread = 3;
    const char* names[] = {"jpeg_rgb.jpg", "png_rgba8.png", "software_orientation6.jpg", "gif_256colors.gif"};
    struct Picture {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> expected;  // drawn by a load on this thread alone
    };
    std::vector<Picture> pictures;
    for (const char* name : names) {
        auto bytes = wic_support::FixtureBytes(name);
        auto expected = Drawn(Load(bytes));
        pictures.push_back({std::move(bytes), std::move(expected)});
    }

    const auto device = SharedDevice();
    std::vector<IAsyncOperation<CustomCanvasVirtualBitmap>> operations(kThreads * kLoadsPerThread, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLoadsPerThread; ++i) {
                const int n = t * kLoadsPerThread + i;
                auto options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
                options.ForceCanvasBitmap(n % 2 == 1);
                operations[n] = VirtualBitmapImpl::LoadAsync(
                    device, RandomAccessStreamOver(pictures[n % pictures.size()].bytes), options, 0, false, false);
            }
        });
    for (auto& thread : threads) thread.join();

    // Drawn on as many threads again, while other loads may still be running.
    std::vector<std::vector<std::uint32_t>> drawn(operations.size());
    std::vector<HRESULT> codes(operations.size(), E_FAIL);
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLoadsPerThread; ++i) {
                const int n = t * kLoadsPerThread + i;
                codes[n] = CodeOf([&] {
                    auto bitmap = AwaitResult(operations[n]);
                    drawn[n] = Drawn(bitmap);
                    bitmap.Close();
                });
            }
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t n = 0; n < operations.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "load " << n << ", " << names[n % pictures.size()]);
        EXPECT_EQ(codes[n], S_OK);
        EXPECT_EQ(drawn[n], pictures[n % pictures.size()].expected);
    }
}

}  // namespace
