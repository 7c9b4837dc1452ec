/*
 * Checks the GIF decoder's container facts, per-frame descriptors, controls, palettes and colour
 * indices. gifColor and expectIndices recompute the colours and pixels that the fixtures were
 * built from, while the gifOf overloads reach the GIF-specific details of a container or a frame.
 * Frames are delivered as their own sub-rectangles of raw indices, not composed onto the screen,
 * so each can be checked alone and in any order.
 */
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

// Entries are blue, green, red, alpha. The salt tells one colour table from another, and sums wrap
// at 256: entry 2 with salt 99 has blue 220 + 297 = 517, which becomes 5.
PaletteEntry gifColor(std::uint32_t i, std::uint32_t salt) {
    return {std::uint8_t((i * 110 + 3 * salt) % 256), std::uint8_t((i * 30 + 2 * salt) % 256),
            std::uint8_t((i * 70 + salt) % 256), 255};
}

// Assumes one byte per pixel and no row padding. A failed ASSERT leaves just this helper, and the
// calling test carries on.
void expectIndices(Decoder& decoder, std::uint32_t frame, std::uint32_t colors) {
    const FrameFacts& f = *decoder.frame(frame).value();
    const std::vector<std::uint8_t> pixels = decodeFrame(decoder, frame);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            // Adding the frame number exposes mixed-up frames, and the factor 3 exposes misplaced
            // rows: in frame 3 with 8 colours, pixel (2, 1) is (2 + 3 + 3) % 8 = 0. The colour
            // count must be the one the fixture was made with.
            ASSERT_EQ(pixels[y * f.width + x], (x + y * 3 + frame) % colors)
                << "frame " << frame << " " << x << "," << y;
        }
    }
}

// Both overloads return references into the object passed in, and std::get throws if its details
// are not GIF ones.
const GifContainerFacts& gifOf(const Decoder& d) { return std::get<GifContainerFacts>(d.container().details); }
const GifFrameFacts& gifOf(const FrameFacts& f) { return std::get<GifFrameFacts>(f.details); }

TEST(GifDecoder, ScreenApplicationAndTrailingBlocks) {
    auto decoder = openFixture("gif_anim.gif");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().frameCount, 4u);
    const GifContainerFacts& gif = gifOf(*decoder);
    EXPECT_EQ(gif.version, "89a");
    EXPECT_EQ(gif.screen.width, 12);
    EXPECT_EQ(gif.screen.height, 10);
    EXPECT_TRUE(gif.screen.globalColorTableFlag);
    // The stored size is an exponent: 1 stands for 2^(1 + 1) = 4 entries.
    EXPECT_EQ(gif.screen.globalColorTableSize, 1);
    ASSERT_EQ(gif.globalColorTable.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(gif.globalColorTable[i], gifColor(i, 5)) << i;
    EXPECT_EQ(gif.screen.colorResolution, 7);
    EXPECT_EQ(gif.screen.backgroundIndex, 1);
    // The raw byte is kept, not the ratio; under the GIF formula 49 means (49 + 15) / 64 = 1,
    // square pixels.
    EXPECT_EQ(gif.screen.pixelAspectRatio, 49);
    ASSERT_EQ(gif.applications.size(), 1u);
    EXPECT_EQ(gif.applications[0].identifier, "NETSCAPE2.0");
    ASSERT_EQ(gif.applications[0].subBlocks.size(), 1u);
    // After the sub-block id 1 comes the loop count, low byte first, so 3, 0 is the loopCount of 3
    // checked below.
    EXPECT_EQ(gif.applications[0].subBlocks[0], (std::vector<std::uint8_t>{1, 3, 0}));
    EXPECT_EQ(gif.loopCount, 3);
    // A comment after the last image belongs to the container; one before an image belongs to that
    // frame.
    EXPECT_EQ(gif.trailingComments, std::vector<std::string>{"trailing"});
}

TEST(GifDecoder, SubRectangleFramesKeepTheirDescriptorsControlsAndPalettes) {
    auto decoder = openFixture("gif_anim.gif");
    struct Expected {
        GifImageDescriptor descriptor;
        GifGraphicControl control;
        std::uint32_t colors;
    };
    // The last row has its own colour table: size 2 stands for 2^(2 + 1) = 8 colours. The other
    // three use the global table's 4.
    const Expected expected[] = {
        {{0, 0, 12, 10, false, false, false, 0}, {0, false, false, 10, 0}, 4},
        {{2, 1, 5, 4, false, false, false, 0}, {1, false, true, 20, 3}, 4},
        {{6, 5, 6, 5, false, false, false, 0}, {2, true, false, 30, 0}, 4},
        {{1, 2, 9, 7, true, true, false, 2}, {3, false, true, 40, 7}, 8},
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrameFacts& f = *decoder->frame(i).value();
        const GifFrameFacts& g = gifOf(f);
        const Expected& e = expected[i];
        EXPECT_EQ(f.layout, PixelLayout::Indexed8);
        EXPECT_EQ(f.width, e.descriptor.width);
        EXPECT_EQ(f.height, e.descriptor.height);
        EXPECT_EQ(g.descriptor.left, e.descriptor.left);
        EXPECT_EQ(g.descriptor.top, e.descriptor.top);
        EXPECT_EQ(g.descriptor.localColorTableFlag, e.descriptor.localColorTableFlag);
        EXPECT_EQ(g.descriptor.interlace, e.descriptor.interlace);
        EXPECT_EQ(g.descriptor.localColorTableSize, e.descriptor.localColorTableSize);
        ASSERT_TRUE(g.graphicControl);
        EXPECT_EQ(g.graphicControl->disposal, e.control.disposal);
        EXPECT_EQ(g.graphicControl->userInput, e.control.userInput);
        EXPECT_EQ(g.graphicControl->transparencyFlag, e.control.transparencyFlag);
        EXPECT_EQ(g.graphicControl->delay, e.control.delay);
        EXPECT_EQ(g.graphicControl->transparentIndex, e.control.transparentIndex);
        ASSERT_EQ(f.palette.size(), e.colors);
        // These salts match the fixture's tables: 5 for the global one, 99 for the local one.
        const std::uint32_t salt = e.descriptor.localColorTableFlag ? 99 : 5;
        for (std::uint32_t c = 0; c < e.colors; ++c) {
            PaletteEntry want = gifColor(c, salt);
            // Transparency shows up as zero alpha in this frame's palette, as for entry 3 of frame
            // 1. The container's global table stays opaque, since frames sharing it may differ in
            // their transparent index.
            if (e.control.transparencyFlag && c == e.control.transparentIndex) want.a = 0;
            EXPECT_EQ(f.palette[c], want) << "entry " << c;
        }
        // Frame 3 is stored interlaced, so this also proves that its rows come out in display
        // order.
        expectIndices(*decoder, i, e.colors);
    }
    EXPECT_EQ(gifOf(*decoder->frame(0).value()).comments, std::vector<std::string>{"first frame"});
    EXPECT_TRUE(gifOf(*decoder->frame(1).value()).comments.empty());
}

TEST(GifDecoder, EveryDisposalValueIsKeptAsStored) {
    auto decoder = openFixture("gif_disposals.gif");
    ASSERT_EQ(decoder->container().frameCount, 8u);
    const GifContainerFacts& gif = gifOf(*decoder);
    ASSERT_EQ(gif.applications.size(), 1u);
    EXPECT_EQ(gif.applications[0].identifier, "ANIMEXTS1.0");
    EXPECT_EQ(gif.loopCount, 0);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const GifFrameFacts& g = gifOf(*decoder->frame(i).value());
        // Disposal is a three-bit field, so 0 to 7 covers it; the values above 3 have no defined
        // meaning in GIF but must still come through unchanged.
        EXPECT_EQ(g.graphicControl->disposal, i);
        EXPECT_EQ(g.graphicControl->delay, i);
        // Positions step by 2 in rows of four: frame 5 sits at left 2, top 2.
        EXPECT_EQ(g.descriptor.left, i % 4 * 2);
        EXPECT_EQ(g.descriptor.top, i / 4 * 2);
        expectIndices(*decoder, i, 2);
    }
}

TEST(GifDecoder, FramesDecodeInAnyOrder) {
    // Decoding frame 3 first must not depend on frames 0-2 having been read.
    auto decoder = openFixture("gif_anim.gif");
    expectIndices(*decoder, 3, 8);
    // Goes back to the start and then skips frame 1, so neither direction may rely on the frame
    // decoded before.
    expectIndices(*decoder, 0, 4);
    expectIndices(*decoder, 2, 4);
}

TEST(GifDecoder, WithoutGlobalTableFramesTakeTheirOwn) {
    // 1 x 1, no global table; the image has a local table of two colours and index 1.
    const std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 1, 0,    1,    0, 0x00, 0,
                                            0,   ',', 0,   0,   0,   0,   1, 0,    1,    0, 0x80, 10,
                                            20,  30,  40,  50,  60,  2,   2, 0x4C, 0x01, 0, ';'};
    auto opened = openDecoder(std::make_shared<MemoryByteSource>(file));
    ASSERT_TRUE(opened.isOk()) << opened.status().message();
    const Decoder& decoder = *opened.value();
    const GifContainerFacts& gif = gifOf(decoder);
    EXPECT_FALSE(gif.screen.globalColorTableFlag);
    EXPECT_TRUE(gif.globalColorTable.empty());
    const FrameFacts& f = *decoder.frame(0).value();
    // The file stores red, green, blue, and the palette holds blue first, so 10, 20, 30 becomes
    // {30, 20, 10} with full alpha.
    EXPECT_EQ(f.palette, (std::vector<PaletteEntry>{{30, 20, 10, 255}, {60, 50, 40, 255}}));
    EXPECT_EQ(decodeFrame(*opened.value()), std::vector<std::uint8_t>{1});
}

TEST(GifDecoder, FullWidthCodesDecode) {
    auto decoder = openFixture("gif_256colors.gif");
    // 256 is the largest table GIF allows, so indices use all eight bits of a pixel.
    EXPECT_EQ(decoder->frame(0).value()->palette.size(), 256u);
    expectIndices(*decoder, 0, 256);
}

}  // namespace
}  // namespace imaging::codecs::test
