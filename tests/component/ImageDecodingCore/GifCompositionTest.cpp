/*
 * Checks how GetComposedFrame builds the full screen of an animated GIF from partial frames, their
 * disposal methods and the cache of an earlier frame. Most tests build a GIF in memory, compose it
 * through the fixture's Play or Compose, and compare the pixels with a Screen painted by hand; one
 * compares fixture files with reference strips. Play feeds each cache into the next call, while
 * Compose without a cache starts from nothing, and both ways must agree. The last tests cover a
 * PNG, which passes through untouched, and screens that are huge or mostly empty.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AwaitResult.h"
#include "GifBuilder.h"
#include "WicSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageProcessingCore/ImageProcessingCoreHelper.h"

using namespace OrvinellComponent::ImageDecodingCore;
using namespace wic_support;

namespace {

// The values index both kPalette and kArgb, so the three lists must keep the same order. Clear has
// a visible color in the palette but 0 in kArgb; a transparent pixel drawn by mistake would
// therefore show up as 0x123456.
enum : std::uint8_t { Black, Red, Green, Blue, White, Clear };
const std::vector<std::uint32_t> kPalette{0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456};
constexpr std::uint32_t kArgb[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0};

// The expected screen, painted by hand.
struct Screen {
    std::uint32_t width, height;
    std::vector<std::uint32_t> pixels;
    // The screen starts fully transparent unless a fill color is given, as a GIF canvas does
    // before its first frame.
    Screen(std::uint32_t w, std::uint32_t h, std::uint8_t fill = Clear)
        : width(w), height(h), pixels(std::size_t{w} * h, kArgb[fill]) {}
    // Overwrites rather than blends, so filling with Clear erases. Parts beyond the right and
    // bottom edges are dropped, and returning the object lets calls be chained in the order the
    // frames are drawn.
    Screen& Fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t color) {
        for (std::uint32_t r = y; r < y + h && r < height; ++r)
            for (std::uint32_t c = x; c < x + w && c < width; ++c) pixels[std::size_t{r} * width + c] = kArgb[color];
        return *this;
    }
};

// Empty when the frames agree; otherwise how many pixels differ and the first of them.
std::string Differences(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want,
                        std::uint32_t width) {
    // Must come first, since the loop below indexes both vectors by the size of one.
    if (got.size() != want.size()) return "sizes differ";
    std::size_t count = 0, first = 0;
    // Runs from the end to the start, so the last mismatch recorded is the one with the lowest
    // index. With mismatches at 3 and 7, first becomes 7 and then 3.
    for (std::size_t i = got.size(); i-- > 0;)
        if (got[i] != want[i]) ++count, first = i;
    if (count == 0) return {};
    char text[128];
    // The width only turns the index into coordinates: index 45 at width 40 is reported as (5, 1).
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%zu, %zu): %08X instead of %08X", count,
                  first % width, first / width, got[first], want[first]);
    return text;
}

// The disposal value says what happens to the frame's area before the next frame: 0 and 1 keep it,
// 2 clears it, 3 puts back what was there before. Each frame declares Clear as its transparent
// index, so a test can punch holes by writing Clear into indices.
GifBuilder::Frame Rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint8_t color,
                       std::uint8_t disposal) {
    auto frame = GifBuilder::Solid(x, y, w, h, color, disposal);
    frame.transparentIndex = Clear;
    return frame;
}

// The bool parameter decides whether GetComposedFrame receives a scratch buffer; the expected
// pixels are the same either way.
class GifComposition : public ::testing::TestWithParam<bool> {
protected:
    rt::com_ptr<IWICBitmapDecoder> Open(GifBuilder gif) { return DecoderOver(m_factory.get(), gif.Build()); }
    // Makes a new empty buffer on each call, so no pixels travel from one frame to the next
    // through it.
    ScratchBuffer Scratch() const { return GetParam() ? std::make_shared<std::vector<std::uint8_t>>() : nullptr; }
    // Leaving out previous passes an empty cache, which makes GetComposedFrame work the frame out
    // from the file alone. The frame argument stays null, so the frame is found by its index.
    ComposedFrameCache Compose(IWICBitmapDecoder* decoder, std::uint32_t index,
                               const ComposedFrameCache& previous = {}) {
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
            // The pixels are copied out before the next round because a later Compose may draw on
            // the same bitmap and change what this cache shows.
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
    // The green frame's own disposal does not matter here, as it would take effect only before a
    // third frame.
    EXPECT_EQ(shown[1], Screen(40, 30, Red).Fill(10, 20, 5, 4, Green).pixels);
}

TEST_P(GifComposition, RestoreToBackgroundClearsOnlyTheFramesArea) {
    auto gif = Open(GifBuilder(40, 30, kPalette)
                        .Add(Rect(0, 0, 40, 30, Red, 0))
                        .Add(Rect(5, 5, 10, 10, Blue, 2))
                        .Add(Rect(0, 0, 2, 2, Green, 0)));
    auto shown = Play(gif.get(), 3);
    // The blue square is still visible while its own frame is shown; disposal 2 acts only when the
    // next frame is composed.
    EXPECT_EQ(shown[1], Screen(40, 30, Red).Fill(5, 5, 10, 10, Blue).pixels);
    // The cleared square becomes transparent, not red: the frame beneath it is not brought back.
    EXPECT_EQ(shown[2], Screen(40, 30, Red).Fill(5, 5, 10, 10, Clear).Fill(0, 0, 2, 2, Green).pixels);
}

TEST_P(GifComposition, ConsecutiveRestoreToPreviousFramesDrawOverTheSameCanvas) {
    auto gif = Open(GifBuilder(40, 30, kPalette)
                        .Add(Rect(0, 0, 40, 30, Red, 0))
                        .Add(Rect(5, 5, 10, 10, Blue, 3))
                        .Add(Rect(20, 10, 4, 4, Green, 3))
                        .Add(Rect(0, 0, 1, 1, White, 0)));
    auto shown = Play(gif.get(), 4);
    // Each disposal 3 frame is seen once and then undone, so blue is missing from frame 2 and
    // green from frame 3. Keeping either one as the saved canvas would leave its square behind.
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
    // Composing frame 1 without a cache must also drop the blue frame, as playing in order does.
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 1).composedFrame.get()), shown[1]);
}

TEST_P(GifComposition, TransparentPixelsShowTheCanvas) {
    auto holed = Rect(0, 0, 4, 4, Green, 0);
    // Position 5 in a frame 4 pixels wide is column 1, row 1, which is where the expected screen
    // shows red through the green.
    holed.indices[5] = Clear;
    auto gif = Open(GifBuilder(4, 4, kPalette).Add(Rect(0, 0, 4, 4, Red, 0)).Add(holed));
    EXPECT_EQ(Play(gif.get(), 2)[1], Screen(4, 4, Green).Fill(1, 1, 1, 1, Red).pixels);
}

TEST_P(GifComposition, FramePartlyOutsideTheScreenIsCut) {
    // The blue frame reaches from 16 to 24 on a screen of 20, so only its first 4 columns and rows
    // remain.
    auto gif = Open(GifBuilder(20, 20, kPalette).Add(Rect(0, 0, 20, 20, Red, 0)).Add(Rect(16, 16, 8, 8, Blue, 0)));
    EXPECT_EQ(Play(gif.get(), 2)[1], Screen(20, 20, Red).Fill(16, 16, 4, 4, Blue).pixels);
}

// ImageMagick cannot coalesce a frame wholly right of the screen, so this one is painted by hand.
TEST_P(GifComposition, FramesWhollyOutsideTheScreenLeaveItAsItWas) {
    // Blue starts at x 25 and green at (30, 30), both past the 20 x 20 screen. Their disposals,
    // clear and restore, therefore have nothing to change either. The first frame leaves a margin,
    // so the test also shows that the margin stays transparent.
    auto gif = Open(GifBuilder(20, 20, kPalette)
                        .Add(Rect(2, 2, 10, 10, Red, 0))
                        .Add(Rect(25, 0, 4, 4, Blue, 2))
                        .Add(Rect(30, 30, 4, 4, Green, 3))
                        .Add(Rect(0, 0, 1, 1, White, 0)));
    auto shown = Play(gif.get(), 4);
    const auto red = Screen(20, 20).Fill(2, 2, 10, 10, Red);
    EXPECT_EQ(shown[1], red.pixels);
    EXPECT_EQ(shown[2], red.pixels);
    // Fill changes the object it is called on, so it works on a copy of red.
    EXPECT_EQ(shown[3], Screen(red).Fill(0, 0, 1, 1, White).pixels);
}

TEST_P(GifComposition, CachedFramesComposeOnlyWhatFollows) {
    GifBuilder builder(10, 2, kPalette);
    builder.Add(Rect(0, 0, 10, 2, Black, 0));
    // Frame i paints column i, and 1 + i % 4 gives neighboring columns different colors from Red
    // to White. No column stays black, so a skipped frame is visible.
    for (std::uint16_t i = 1; i < 9; ++i) builder.Add(Rect(i, 0, 1, 1, static_cast<std::uint8_t>(1 + i % 4), 0));
    auto gif = Open(builder);
    auto shown = Play(gif.get(), 9);

    ComposedFrameCache six;
    // Plays up to frame 6 again to get a cache of its own, since Play returns pixels only.
    for (std::uint32_t i = 0; i <= 6; ++i) six = Compose(gif.get(), i, six);
    // This extra reference keeps the canvas alive, so the address compared below cannot belong to
    // a newer object.
    rt::com_ptr<IWICBitmapSource> canvasOfSix = six.canvas;
    // Although six is passed as const, the bitmap it points to is drawn on. Afterwards its canvas
    // shows frame 7, so six must not be read as frame 6 any more.
    auto seven = Compose(gif.get(), 7, six);
    EXPECT_EQ(PbgraPixels(seven.composedFrame.get()), shown[7]);
    EXPECT_EQ(seven.composedFrame, canvasOfSix);  // drawn on in place, not composed anew

    auto three = Compose(gif.get(), 3, seven);  // a later cache is never reused
    EXPECT_EQ(PbgraPixels(three.composedFrame.get()), shown[3]);
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 8).composedFrame.get()), shown[8]);
}

TEST_P(GifComposition, RestartsAfterAFullScreenRestoreToBackground) {
    // Frame 1 covers the whole screen and is then cleared, so nothing before frame 2 can be seen
    // in frame 3. The direct call and the full playback must agree on that.
    auto gif = Open(GifBuilder(6, 6, kPalette)
                        .Add(Rect(0, 0, 6, 6, Red, 0))
                        .Add(Rect(0, 0, 6, 6, Blue, 2))
                        .Add(Rect(0, 0, 2, 2, Green, 0))
                        .Add(Rect(3, 3, 1, 1, White, 0)));
    const auto expected = Screen(6, 6).Fill(0, 0, 2, 2, Green).Fill(3, 3, 1, 1, White).pixels;
    EXPECT_EQ(PbgraPixels(Compose(gif.get(), 3).composedFrame.get()), expected);
    EXPECT_EQ(Play(gif.get(), 4)[3], expected);
}

// GIFs written by ImageMagick beside its own composition of them (-coalesce, frames laid left to
// right), made by tools/fixtures/make_gif_composition_fixtures.sh. Every frame is compared when
// played in order and when composed on its own.
TEST_P(GifComposition, MatchesImageMagicksCoalescedFrames) {
    for (const char* name :
         {"gif_composition_1_2_3", "gif_composition_2_3_1", "gif_composition_2_3_3_1", "gif_composition_3_3",
          "gif_composition_outside", "gif_composition_holes", "gif_composition_inset"}) {
        SCOPED_TRACE(name);
        auto gif = DecoderOver(m_factory.get(), FixtureBytes((std::string(name) + ".gif").c_str()));
        auto strip = DecoderOver(m_factory.get(), FixtureBytes((std::string(name) + "_coalesced.png").c_str()));
        UINT count = 0, width = 0, height = 0;
        ASSERT_EQ(gif->GetFrameCount(&count), S_OK);
        auto reference = OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
            m_factory.get(), FrameOf(strip.get()).get(), GUID_WICPixelFormat32bppPBGRA);
        ASSERT_EQ(reference->GetSize(&width, &height), S_OK);
        // The strip holds one 40 pixel wide picture for each GIF frame. This must hold before the
        // slicing below, whose offsets rely on it.
        ASSERT_EQ(width, 40u * count);
        const auto expected = PbgraPixels(reference.get());

        const auto shown = Play(gif.get(), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::vector<std::uint32_t> frame;
            for (std::uint32_t row = 0; row < height; ++row) {
                // Cuts one row of frame i out of the strip. With 3 frames the strip is 120 wide,
                // so row 2 of frame 1 starts at 2 * 120 + 40 = 280.
                auto begin = expected.begin() + std::ptrdiff_t{row} * width + 40 * i;
                frame.insert(frame.end(), begin, begin + 40);
            }
            // Comparing the summary with an empty string keeps a failure to one line instead of
            // printing whole pixel vectors.
            EXPECT_EQ(Differences(shown[i], frame, 40), "") << "frame " << i << " played in order";
            EXPECT_EQ(Differences(PbgraPixels(TryGetPbgra(Compose(gif.get(), i)).get()), frame, 40), "")
                << "frame " << i << " on its own";
        }
    }
}

// Runs each GifComposition test twice, first with a null scratch buffer and then with a real one.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutScratchBuffer, GifComposition, ::testing::Bool());

TEST(GifCompositionOtherContainers, PngFrameIsReturnedUnchanged) {
    auto factory = Factory();
    auto png = DecoderOver(factory.get(), FixtureBytes("png_rgb8.png"));
    auto frame = FrameOf(png.get());
    // A container that is not a GIF needs no composing: the given frame itself comes back, and
    // neither a canvas nor a spare bitmap is created.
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
    // 65535 * 65535 pixels just fit in 32 bits, but at 4 bytes each they come to about 17 billion
    // bytes, which do not.
    auto bytes = GifBuilder(65535, 65535, kPalette).Add(Rect(1, 1, 2, 2, Red, 0)).Build();
    rt::com_ptr<IWICBitmapDecoder> decoder;
    auto stream = StreamOver(bytes);
    // The decoder is created directly here so that a refusal can be seen. In that case there is
    // nothing left for GetComposedFrame to check, and the test is skipped rather than failed.
    if (factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()) < 0)
        GTEST_SKIP() << "the decoder refuses the screen itself";
    EXPECT_EQ(CodeOf([&] { GetComposedFrame(factory.get(), decoder.get(), nullptr, 0, {}, nullptr); }),
              WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

// Two 8x8 frames, at (0, 0) and (100, 100), on a 16384x16384 screen (993 bytes): the canvas is
// kept for the frames' area only, and the screen around it reads as transparent.
TEST(GifCompositionHostileSizes, LargeScreenWithSmallFramesKeepsOnlyTheFramesArea) {
    auto factory = Factory();
    auto decoder = DecoderOver(factory.get(), FixtureBytes("fuzz/gif_screen_16384_two_8x8_frames.gif"));
    auto cache = GetComposedFrame(factory.get(), decoder.get(), nullptr, 1, {}, nullptr);
    UINT width = 0, height = 0;
    ASSERT_EQ(cache.composedFrame->GetSize(&width, &height), S_OK);
    EXPECT_EQ(width, 16384u);
    EXPECT_EQ(height, 16384u);
    ASSERT_TRUE(cache.canvas);
    ASSERT_EQ(cache.canvas->GetSize(&width, &height), S_OK);
    // The second frame begins at 100 and is 8 wide, so the canvas ends at 108 in both directions
    // while the composed frame still reports the full screen.
    EXPECT_EQ(width, 108u);
    EXPECT_EQ(height, 108u);

    // Both frames keep their place (no disposal), read through rectangles that cross the area's edge.
    auto pixelsOf = [&](IWICBitmapSource* source, WICRect rect) {
        std::vector<std::uint32_t> pixels(std::size_t(rect.Width) * rect.Height);
        EXPECT_EQ(source->CopyPixels(&rect, rect.Width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data())),
                  S_OK);
        return pixels;
    };
    // Builds the expected rectangle from zeros and places the decoded frame in it, relative to the
    // rectangle's corner. For frame 1 at (100, 100) in a rectangle from (96, 97), the first pixel
    // lands in column 4, row 3, which is index 3 * 16 + 4 = 52.
    auto expect = [&](UINT index, WICRect around, INT x, INT y) {
        auto decoded = OrvinellComponent::ImageProcessingCore::ConvertSourceToPixelFormatIfNeeded(
            factory.get(), FrameOf(decoder.get(), index).get(), GUID_WICPixelFormat32bppPBGRA);
        const auto frame = PbgraPixels(decoded.get());
        std::vector<std::uint32_t> want(std::size_t(around.Width) * around.Height, 0);
        for (INT r = 0; r < 8; ++r)
            for (INT c = 0; c < 8; ++c)
                want[std::size_t(y - around.Y + r) * around.Width + (x - around.X + c)] = frame[r * 8 + c];
        EXPECT_EQ(pixelsOf(cache.composedFrame.get(), around), want);
    };
    expect(0, {0, 0, 12, 10}, 0, 0);
    expect(1, {96, 97, 16, 20}, 100, 100);
    // The bottom right corner of the screen, wholly outside the 108 x 108 canvas, must read as
    // zeros.
    EXPECT_EQ(pixelsOf(cache.composedFrame.get(), {16380, 16000, 4, 384}), std::vector<std::uint32_t>(4 * 384, 0));

    // One byte less than a row of 16 pixels needs.
    std::vector<BYTE> small(4 * 16 - 1);
    // The second rectangle starts on the screen but runs to 16388, 4 pixels past its right edge;
    // it is refused, not cut.
    const WICRect row{96, 100, 16, 1}, outside{16380, 0, 8, 1};
    EXPECT_EQ(cache.composedFrame->CopyPixels(&row, 64, static_cast<UINT>(small.size()), small.data()),
              WINCODEC_ERR_INSUFFICIENTBUFFER);
    EXPECT_EQ(cache.composedFrame->CopyPixels(&outside, 64, 64, small.data()), E_INVALIDARG);
    // A stride of 60 bytes is too short for 16 pixels of 4 bytes, which need 64.
    EXPECT_EQ(cache.composedFrame->CopyPixels(&row, 60, 64, small.data()), E_INVALIDARG);
}

// Canvases past the decoders' pixel limit (2^28) are refused, whatever the frames.
TEST(GifCompositionHostileSizes, ScreenPastThePixelLimitIsRefused) {
    auto factory = Factory();
    // One column more than 16384 x 16384, which is exactly 2^28 pixels and is accepted in the test
    // above.
    auto bytes = GifBuilder(16385, 16384, kPalette).Add(Rect(1, 1, 2, 2, Red, 0)).Build();
    auto decoder = DecoderOver(factory.get(), bytes);
    EXPECT_EQ(CodeOf([&] { GetComposedFrame(factory.get(), decoder.get(), nullptr, 0, {}, nullptr); }),
              WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}
