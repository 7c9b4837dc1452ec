/*
 * Composes small GIFs built in memory and compares each resulting screen with one painted by hand.
 * The fixture's Play passes the cache from frame to frame as a viewer would, while Compose without
 * a cache jumps straight to a frame; the tests use both to show that disposal, transparency and
 * clipping do not depend on the route. Caching is also checked by object identity, to prove that a
 * canvas is continued in place. Outside the fixture, a PNG must come back unchanged and an
 * enormous screen must be refused.
 */
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "GifBuilder.h"
#include "WicSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"

using namespace OrvinellComponent::ImageDecodingCore;
using namespace wic_support;

namespace {

// These names are positions in kPalette and kArgb, whose entries must stay in this order. Only
// kArgb treats Clear as transparent; its palette entry is a real color that would give away a hole
// painted as solid.
enum : std::uint8_t { Black, Red, Green, Blue, White, Clear };
const std::vector<std::uint32_t> kPalette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456};
constexpr std::uint32_t kArgb[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0};

// The expected screen, painted by hand.
struct Screen {
    std::uint32_t width, height;
    std::vector<std::uint32_t> pixels;
    // Without a fill color the whole screen is transparent, which is what frames that do not cover
    // it leave around them.
    Screen(std::uint32_t w, std::uint32_t h, std::uint8_t fill = Clear) : width(w), height(h), pixels(std::size_t{w} * h, kArgb[fill]) {}
    // Replaces pixels without blending and stops at the right and bottom edges, so a frame that
    // hangs over the screen can be given at its full size.
    Screen& Fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t color) {
        for (std::uint32_t r = y; r < y + h && r < height; ++r)
            for (std::uint32_t c = x; c < x + w && c < width; ++c) pixels[std::size_t{r} * width + c] = kArgb[color];
        return *this;
    }
};

// Disposal 0 or 1 leaves the frame in place, 2 clears its area and 3 restores what it covered, in
// each case before the next frame is drawn.
GifBuilder::Frame Rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint8_t color, std::uint8_t disposal) {
    auto frame = GifBuilder::Solid(x, y, w, h, color, disposal);
    frame.transparentIndex = Clear;
    return frame;
}

// Each test body runs with and without a scratch buffer, chosen by the bool parameter, and must
// give the same pixels.
class GifComposition : public ::testing::TestWithParam<bool> {
protected:
    rt::com_ptr<IWICBitmapDecoder> Open(GifBuilder gif) { return DecoderOver(m_factory.get(), gif.Build()); }
    ScratchBuffer Scratch() const { return GetParam() ? std::make_shared<std::vector<std::uint8_t>>() : nullptr; }
    // An empty previous cache forces composition from the file alone; a filled one lets the work
    // go on from the frame it holds.
    ComposedFrameCache Compose(IWICBitmapDecoder* decoder, std::uint32_t index, const ComposedFrameCache& previous = {}) {
        return GetComposedFrame(m_factory.get(), decoder, nullptr, index, previous, Scratch());
    }
    // Frames 0..index in playing order, each from the cache of the one before.
    std::vector<std::vector<std::uint32_t>> Play(IWICBitmapDecoder* decoder, std::uint32_t count) {
        std::vector<std::vector<std::uint32_t>> shown;
        ComposedFrameCache cache;
        for (std::uint32_t i = 0; i < count; ++i) {
            cache = Compose(decoder, i, cache);
            EXPECT_TRUE(cache.valid);
            EXPECT_EQ(cache.frameIndex, i);
            // Pixels are read at once, since composing the next frame can overwrite the bitmap
            // this cache refers to.
            shown.push_back(PbgraPixels(TryGetPbgra(cache).get()));
        }
        return shown;
    }
    // A covering first frame is handed on as decoded; shown through a converter.
    rt::com_ptr<IWICBitmapSource> TryGetPbgra(const ComposedFrameCache& cache) {
        return OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
            m_factory.get(), cache.composedFrame.get(), GUID_WICPixelFormat32bppPBGRA);
    }

    rt::com_ptr<IWICImagingFactory> m_factory = Factory();
};

}  // namespace

TEST_P(GifComposition, SubRectangleKeepsTheEarlierFrameAround) {
    auto gif = Open(GifBuilder(40, 30, kPalette).Add(Rect(0, 0, 40, 30, Red, 0)).Add(Rect(10, 20, 5, 4, Green, 1)));
    auto shown = Play(gif.get(), 2);
    EXPECT_EQ(shown[0], Screen(40, 30, Red).pixels);
    // Red outside the 5 x 4 rectangle must survive, as the first frame has disposal 0.
    EXPECT_EQ(shown[1], Screen(40, 30, Red).Fill(10, 20, 5, 4, Green).pixels);
}

TEST_P(GifComposition, RestoreToBackgroundClearsOnlyTheFramesArea) {
    auto gif = Open(GifBuilder(40, 30, kPalette)
                        .Add(Rect(0, 0, 40, 30, Red, 0))
                        .Add(Rect(5, 5, 10, 10, Blue, 2))
                        .Add(Rect(0, 0, 2, 2, Green, 0)));
    auto shown = Play(gif.get(), 3);
    EXPECT_EQ(shown[1], Screen(40, 30, Red).Fill(5, 5, 10, 10, Blue).pixels);
    // The order of the Fill calls follows playback: the blue area is cleared first, and only then
    // is green drawn.
    EXPECT_EQ(shown[2], Screen(40, 30, Red).Fill(5, 5, 10, 10, Clear).Fill(0, 0, 2, 2, Green).pixels);
}

TEST_P(GifComposition, ConsecutiveRestoreToPreviousFramesDrawOverTheSameCanvas) {
    auto gif = Open(GifBuilder(40, 30, kPalette)
                        .Add(Rect(0, 0, 40, 30, Red, 0))
                        .Add(Rect(5, 5, 10, 10, Blue, 3))
                        .Add(Rect(20, 10, 4, 4, Green, 3))
                        .Add(Rect(0, 0, 1, 1, White, 0)));
    auto shown = Play(gif.get(), 4);
    // Blue and green each appear in their own frame only, because both are undone back to the red
    // canvas and not to each other.
    EXPECT_EQ(shown[1], Screen(40, 30, Red).Fill(5, 5, 10, 10, Blue).pixels);
    EXPECT_EQ(shown[2], Screen(40, 30, Red).Fill(20, 10, 4, 4, Green).pixels);
    EXPECT_EQ(shown[3], Screen(40, 30, Red).Fill(0, 0, 1, 1, White).pixels);
}

// Restoring to "before the first frame" is restoring to an empty screen.
TEST_P(GifComposition, RestoreToPreviousWithNothingBeforeLeavesATransparentScreen) {
    auto gif = Open(GifBuilder(40, 30, kPalette).Add(Rect(5, 5, 10, 10, Blue, 3)).Add(Rect(0, 0, 2, 2, Green, 0)));
    auto shown = Play(gif.get(), 2);
    EXPECT_EQ(shown[0], Screen(40, 30).Fill(5, 5, 10, 10, Blue).pixels);
    EXPECT_EQ(shown[1], Screen(40, 30).Fill(0, 0, 2, 2, Green).pixels);
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 1).composedFrame.get()), shown[1]);
}

TEST_P(GifComposition, TransparentPixelsShowTheCanvas) {
    auto holed = Rect(0, 0, 4, 4, Green, 0);
    // Index 5 at a width of 4 is the pixel (1, 1), the only one where the red frame stays visible.
    holed.indices[5] = Clear;
    auto gif = Open(GifBuilder(4, 4, kPalette).Add(Rect(0, 0, 4, 4, Red, 0)).Add(holed));
    EXPECT_EQ(Play(gif.get(), 2)[1], Screen(4, 4, Green).Fill(1, 1, 1, 1, Red).pixels);
}

TEST_P(GifComposition, FramePartlyOutsideTheScreenIsCut) {
    auto gif = Open(GifBuilder(20, 20, kPalette).Add(Rect(0, 0, 20, 20, Red, 0)).Add(Rect(16, 16, 8, 8, Blue, 0)));
    // Of the 8 x 8 frame at (16, 16), a 20 x 20 screen keeps 4 x 4.
    EXPECT_EQ(Play(gif.get(), 2)[1], Screen(20, 20, Red).Fill(16, 16, 4, 4, Blue).pixels);
}

TEST_P(GifComposition, CachedFramesComposeOnlyWhatFollows) {
    GifBuilder builder(10, 2, kPalette);
    builder.Add(Rect(0, 0, 10, 2, Black, 0));
    // Every later frame paints one column of its own, and adjacent columns differ in color, so a
    // frame left out or drawn twice in the wrong place changes the result.
    for (std::uint16_t i = 1; i < 9; ++i) builder.Add(Rect(i, 0, 1, 1, static_cast<std::uint8_t>(1 + i % 4), 0));
    auto gif = Open(builder);
    auto shown = Play(gif.get(), 9);

    ComposedFrameCache six;
    for (std::uint32_t i = 0; i <= 6; ++i) six = Compose(gif.get(), i, six);
    // Holding a reference keeps the canvas from being freed, which makes the pointer comparison
    // below meaningful.
    rt::com_ptr<IWICBitmapSource> canvasOfSix = six.canvas;
    // Frame 7 is painted onto the canvas that six refers to, so six no longer shows frame 6 after
    // this call.
    auto seven = Compose(gif.get(), 7, six);
    EXPECT_EQ(PbgraPixels(seven.composedFrame.get()), shown[7]);
    EXPECT_EQ(seven.composedFrame, canvasOfSix);  // drawn on in place, not composed anew

    // The cache holds frame 7, and frame 3 cannot be reached by drawing more on top of it, so
    // composition has to begin again from earlier frames.
    auto three = Compose(gif.get(), 3, seven);  // a later cache is never reused
    EXPECT_EQ(PbgraPixels(three.composedFrame.get()), shown[3]);
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 8).composedFrame.get()), shown[8]);
}

TEST_P(GifComposition, RestartsAfterAFullScreenRestoreToBackground) {
    // The blue frame fills the screen and is cleared afterwards, which wipes out the red one too.
    // Frame 3 therefore depends on frames 2 and 3 alone.
    auto gif = Open(GifBuilder(6, 6, kPalette)
                        .Add(Rect(0, 0, 6, 6, Red, 0))
                        .Add(Rect(0, 0, 6, 6, Blue, 2))
                        .Add(Rect(0, 0, 2, 2, Green, 0))
                        .Add(Rect(3, 3, 1, 1, White, 0)));
    const auto expected = Screen(6, 6).Fill(0, 0, 2, 2, Green).Fill(3, 3, 1, 1, White).pixels;
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 3).composedFrame.get()), expected);
    EXPECT_EQ(Play(gif.get(), 4)[3], expected);
}

// Bool() supplies false and true, that is, a null scratch buffer and a real one.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutScratchBuffer, GifComposition, ::testing::Bool());

TEST(GifCompositionOtherContainers, PngFrameIsReturnedUnchanged) {
    auto factory = Factory();
    auto png = DecoderOver(factory.get(), FixtureBytes("png_rgb8.png"));
    auto frame = FrameOf(png.get());
    // The decoded frame is passed in and must return as the same object, with no canvas or spare
    // bitmap made for it.
    auto cache = GetComposedFrame(factory.get(), png.get(), frame.get(), 0, {}, nullptr);
    EXPECT_TRUE(cache.valid);
    EXPECT_EQ(cache.frameIndex, 0u);
    EXPECT_EQ(cache.composedFrame.get(), static_cast<IWICBitmapSource*>(frame.get()));
    EXPECT_FALSE(cache.canvas);
    EXPECT_FALSE(cache.spareBitmap);
}

// Sizes from the file are refused before a screen-sized bitmap is asked for.
TEST(GifCompositionHostileSizes, HugeScreenIsRefusedBeforeAllocation) {
    auto factory = Factory();
    auto bytes = GifBuilder(65535, 65535, kPalette).Add(Rect(1, 1, 2, 2, Red, 0)).Build();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    auto stream = StreamOver(bytes);
    // A decoder that rejects the file at this point leaves nothing to test, so the case is skipped
    // instead of failing.
    if (factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()) < 0)
        GTEST_SKIP() << "the decoder refuses the screen itself";
    // The single frame is only 2 x 2, so it is the size of the screen, not of the frame, that
    // causes the refusal.
    EXPECT_EQ(CodeOf([&] { GetComposedFrame(factory.get(), decoder.get(), nullptr, 0, {}, nullptr); }),
              WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}
