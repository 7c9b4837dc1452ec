/*
 * Opens one icon file holding four entries and compares each decoded frame, byte for byte, with a
 * function that computes the expected pixel from its coordinates. The entries differ in where
 * their transparency comes from, a mask or an alpha channel, and in whether they are stored as
 * PNG, yet all must come out as BGRA32.
 */
#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

std::uint8_t s8(std::uint32_t x, std::uint32_t y, std::uint32_t c) { return std::uint8_t(pattern(x, y, c, 8)); }

TEST(IcoDecoder, EveryEntryIsABgraFrameWithMaskOrAlphaApplied) {
    auto decoder = openFixture("ico_multi.ico");
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->container().frameCount, 4u);
    struct Entry {
        std::uint32_t size;
        bool png;
        PaletteEntry (*pixel)(std::uint32_t x, std::uint32_t y);
    };
    const Entry entries[] = {
        {8, false,
         [](std::uint32_t x, std::uint32_t y) {
             const Rgb c = paletteColor(pattern(x, y, 0, 4));
             // A masked pixel keeps its palette colour and loses only its alpha: on the diagonal,
             // (3, 3) is transparent, while (3, 4) has 255.
             return PaletteEntry{c.b, c.g, c.r, std::uint8_t(x == y ? 0 : 255)};
         }},
        {16, false,
         [](std::uint32_t x, std::uint32_t y) {
             return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), s8(x, y, 3)};
         }},
        {8, false,
         [](std::uint32_t x, std::uint32_t y) {
             return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), std::uint8_t(x < 2 ? 0 : 255)};
         }},
        {8, true,
         [](std::uint32_t x, std::uint32_t y) {
             return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), s8(x, y, 3)};
         }},
    };
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrameFacts& f = *decoder->frame(i).value();
        EXPECT_EQ(f.layout, PixelLayout::BGRA32);
        ASSERT_EQ(f.width, entries[i].size);
        ASSERT_EQ(f.height, entries[i].size);
        EXPECT_EQ(std::get<IcoFacts>(f.details).png, entries[i].png);
        const std::vector<std::uint8_t> pixels = decodeFrame(*decoder, i);
        for (std::uint32_t y = 0; y < f.height; ++y) {
            for (std::uint32_t x = 0; x < f.width; ++x) {
                // Four bytes a pixel with no row padding: in an 8-wide frame, (1, 2) starts at
                // byte (2 * 8 + 1) * 4 = 68.
                const std::uint8_t* p = &pixels[(y * f.width + x) * 4];
                ASSERT_EQ((PaletteEntry{p[0], p[1], p[2], p[3]}), entries[i].pixel(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace imaging::codecs::test
