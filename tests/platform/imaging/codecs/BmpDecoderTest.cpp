#include "tests/platform/imaging/codecs/TestSupport.h"

namespace imaging::codecs::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t s8(std::uint32_t x, std::uint32_t y, std::uint32_t c) { return std::uint8_t(pattern(x, y, c, 8)); }
Bytes packed(std::uint32_t bits, const Bytes& values) {
    Bytes out;
    std::uint32_t acc = 0, n = 0;
    for (std::uint8_t v : values) {
        acc = (acc << bits) | v;
        n += bits;
        if (n == 8) {
            out.push_back(std::uint8_t(acc));
            acc = n = 0;
        }
    }
    if (n) out.push_back(std::uint8_t(acc << (8 - n)));
    return out;
}

struct BmpCase {
    const char* file;
    PixelLayout layout;
    std::uint32_t headerSize;
    Bytes (*row)(std::uint32_t y);  // expected native row y, top row first
    std::uint32_t paletteSize;
};

template <std::uint32_t Bits>
Bytes indexRow(std::uint32_t y) {
    Bytes v;
    for (std::uint32_t x = 0; x < 10; ++x) v.push_back(std::uint8_t(pattern(x, y, 0, Bits)));
    return Bits == 8 ? v : packed(Bits, v);
}
template <bool Wide>
Bytes row16(std::uint32_t y) {
    Bytes out;
    for (std::uint32_t x = 0; x < 10; ++x) {
        const std::uint32_t r = pattern(x, y, 0, 5), g = pattern(x, y, 1, Wide ? 6 : 5), b = pattern(x, y, 2, 5);
        const std::uint32_t v = Wide ? (r << 11) | (g << 5) | b : (r << 10) | (g << 5) | b;
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    }
    return out;
}
template <int Fourth>  // -1: the pattern's alpha, else a constant byte; 0: no fourth byte
Bytes rowBgr(std::uint32_t y) {
    Bytes out;
    for (std::uint32_t x = 0; x < 10; ++x) {
        out.insert(out.end(), {s8(x, y, 2), s8(x, y, 1), s8(x, y, 0)});
        if (Fourth < 0) out.push_back(s8(x, y, 3));
        if (Fourth > 0) out.push_back(std::uint8_t(Fourth));
    }
    return out;
}

const BmpCase kCases[] = {
    {"bmp_1bit.bmp", PixelLayout::Indexed1, 40, indexRow<1>, 2},
    {"bmp_4bit.bmp", PixelLayout::Indexed4, 40, indexRow<4>, 16},
    {"bmp_8bit.bmp", PixelLayout::Indexed8, 40, indexRow<8>, 256},
    {"bmp_8bit_topdown.bmp", PixelLayout::Indexed8, 40, indexRow<8>, 256},
    {"bmp_core_8bit.bmp", PixelLayout::Indexed8, 12, indexRow<8>, 256},
    {"bmp_16bit_555.bmp", PixelLayout::BGR555, 40, row16<false>, 0},
    {"bmp_16bit_565.bmp", PixelLayout::BGR565, 40, row16<true>, 0},
    {"bmp_24bit.bmp", PixelLayout::BGR24, 40, rowBgr<0>, 0},
    {"bmp_32bit.bmp", PixelLayout::BGR32, 40, rowBgr<0x7F>, 0},
    {"bmp_32bit_v5_alpha.bmp", PixelLayout::BGRA32, 124, rowBgr<-1>, 0},
    {"bmp_32bit_v4_rgba.bmp", PixelLayout::BGRA32, 108, rowBgr<-1>, 0},
};

class BmpPixels : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpPixels, RowsMatchThePatternTopRowFirst) {
    const BmpCase& c = GetParam();
    auto decoder = openFixture(c.file);
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, c.layout) << wicName(f.layout);
    EXPECT_EQ(std::get<BmpFacts>(f.details).headerSize, c.headerSize);
    ASSERT_EQ(f.palette.size(), c.paletteSize);
    for (std::uint32_t i = 0; i < c.paletteSize; ++i) {
        const Rgb rgb = paletteColor(i);
        ASSERT_EQ(f.palette[i], (PaletteEntry{rgb.b, rgb.g, rgb.r, 255}));
    }
    if (c.headerSize != 12) {
        EXPECT_NEAR(f.dpiX, 72.0, 0.05);
    }
    const Bytes pixels = decodeFrame(*decoder);
    const std::size_t stride = rowBytes(f.layout, f.width);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        ASSERT_EQ(Bytes(pixels.begin() + y * stride, pixels.begin() + (y + 1) * stride), c.row(y)) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpPixels, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(4, name.size() - 8);
});

TEST(BmpDecoder, RunLengthRowsWithRunsAbsoluteStretchesDeltasAndLineEnds) {
    struct Case {
        const char* file;
        PixelLayout layout;
        std::vector<Bytes> rows;
    };
    const Case cases[] = {
        {"bmp_rle8.bmp",
         PixelLayout::Indexed8,
         {Bytes(8, 0), {9, 9, 9, 0, 0, 0, 0, 0}, Bytes(8, 0), {7, 7, 7, 7, 1, 2, 3, 0}}},
        {"bmp_rle4.bmp", PixelLayout::Indexed4, {{0xAB, 0, 0, 0}, {0x12, 0x12, 0x13, 0x45}}},
    };
    for (const Case& c : cases) {
        auto decoder = openFixture(c.file);
        ASSERT_TRUE(decoder);
        const FrameFacts& f = *decoder->frame(0).value();
        ASSERT_EQ(f.layout, c.layout);
        const Bytes pixels = decodeFrame(*decoder);
        const std::size_t stride = rowBytes(f.layout, f.width);
        ASSERT_EQ(f.height, c.rows.size());
        for (std::uint32_t y = 0; y < f.height; ++y) {
            EXPECT_EQ(Bytes(pixels.begin() + y * stride, pixels.begin() + (y + 1) * stride), c.rows[y])
                << c.file << " row " << y;
        }
    }
}

}  // namespace
}  // namespace imaging::codecs::test
