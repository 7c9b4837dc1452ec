#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

uint8_t s8(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(pattern(x, y, c, 8)); }

TEST(IcoDecoder, EveryEntryIsABgraFrameWithMaskOrAlphaApplied) {
    auto decoder = openFixture("ico_multi.ico");
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->container().frameCount, 4u);
    struct Entry {
        uint32_t size;
        bool png;
        PaletteEntry (*pixel)(uint32_t x, uint32_t y);
    };
    const Entry entries[] = {
        {8, false, [](uint32_t x, uint32_t y) {
             const Rgb c = paletteColor(pattern(x, y, 0, 4));
             return PaletteEntry{c.b, c.g, c.r, uint8_t(x == y ? 0 : 255)};
         }},
        {16, false, [](uint32_t x, uint32_t y) { return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), s8(x, y, 3)}; }},
        {8, false, [](uint32_t x, uint32_t y) { return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), uint8_t(x < 2 ? 0 : 255)}; }},
        {8, true, [](uint32_t x, uint32_t y) { return PaletteEntry{s8(x, y, 2), s8(x, y, 1), s8(x, y, 0), s8(x, y, 3)}; }},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FrameFacts& f = *decoder->frame(i).value();
        EXPECT_EQ(f.layout, PixelLayout::BGRA32);
        ASSERT_EQ(f.width, entries[i].size);
        ASSERT_EQ(f.height, entries[i].size);
        EXPECT_EQ(std::get<IcoFacts>(f.details).png, entries[i].png);
        const std::vector<uint8_t> pixels = decodeFrame(*decoder, i);
        for (uint32_t y = 0; y < f.height; ++y) {
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t* p = &pixels[(y * f.width + x) * 4];
                ASSERT_EQ((PaletteEntry{p[0], p[1], p[2], p[3]}), entries[i].pixel(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace imaging::codecs::test
