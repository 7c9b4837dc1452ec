// Animated WebP plays through the same loader as GIF: every frame the player shows equals
// libwebp's own demux and blend of that frame (WebPAnimDecoder, premultiplied BGRA).
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <condition_variable>
#include <mutex>

#include "AwaitResult.h"
#include "LoadSupport.h"
#include "component/MultiFrameImages/CustomMultiFrameBitmap.h"

namespace {

using namespace OrvinellComponent::MultiFrameImages;

struct LibwebpFrames {
    std::uint32_t width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> frames;  // 0xAARRGGBB, premultiplied
    std::vector<int> timestamps;
};

LibwebpFrames DecodeWithLibwebp(const std::vector<std::uint8_t>& bytes) {
    LibwebpFrames out;
    WebPAnimDecoderOptions options;
    EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_bgrA;
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    EXPECT_TRUE(decoder);
    if (!decoder) return out;
    WebPAnimInfo info;
    EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    out.width = info.canvas_width;
    out.height = info.canvas_height;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
        std::vector<std::uint32_t> frame(std::size_t{out.width} * out.height);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const std::uint8_t* p = pixels + i * 4;
            frame[i] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
        out.frames.push_back(std::move(frame));
        out.timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

TEST(AnimatedWebp, FramesShownEqualLibwebpsDemuxAndBlend) {
    const auto bytes = wic_support::FixtureBytes("webp_anim_alpha.webp");
    const auto expected = DecodeWithLibwebp(bytes);
    ASSERT_GE(expected.frames.size(), 2u);
    auto stream = images_test::RandomAccessStreamOver(bytes);
    auto bitmap = AwaitResult(implementation::CustomMultiFrameBitmap::LoadAsync(images_test::SharedDevice(), stream,
                                                                                nullptr, false, 0, true, false));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap.FrameCount(), expected.frames.size());
    EXPECT_TRUE(bitmap.IsAnimatedContainer());
    EXPECT_EQ(bitmap.Dimensions().Width, expected.width);
    EXPECT_EQ(bitmap.Dimensions().Height, expected.height);
    std::mutex lock;
    std::condition_variable cv;
    std::uint32_t shown = 0;
    bitmap.FrameChanged([&](const auto&, const CustomMultiFrameBitmapFrameChangedArgs& args) {
        std::lock_guard guard(lock);
        shown = args.FrameIndex();
        cv.notify_all();
    });
    for (std::uint32_t i = 0; i < expected.frames.size(); ++i) {
        if (i > 0) {
            bitmap.RequestFrame(i);
            std::unique_lock guard(lock);
            ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(5), [&] { return shown == i; }));
        }
        auto reference = bitmap.CreateCurrentFrameReference();
        ASSERT_TRUE(reference);
        const auto frame = reference.Frame();
        ASSERT_TRUE(frame.AnimationInfo());
        const int duration = expected.timestamps[i] - (i ? expected.timestamps[i - 1] : 0);
        EXPECT_EQ(int(frame.AnimationInfo().Delay()), duration) << "frame " << i;
        EXPECT_LE(images_test::LargestChannelDifference(images_test::Drawn(frame), expected.frames[i]), 1)
            << "frame " << i;
        reference.Close();
    }
}

}  // namespace
