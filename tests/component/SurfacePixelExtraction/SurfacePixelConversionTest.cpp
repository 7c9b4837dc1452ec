// Mapped surface rows to colours and float4, checked against the IEEE formulas and values worked
// by hand from each format's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "component/SurfacePixelExtraction/SurfacePixelConversion.h"
#include "platform/runtime/implements.h"

namespace {

using namespace OrvinellComponent::SurfacePixelExtraction;
using ::Windows::Foundation::Numerics::Vector4;
using ::Windows::UI::Color;

std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

template <typename T>
std::vector<std::uint8_t> BytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

MappedSurface Whole(const std::vector<std::uint8_t>& bytes, std::uint32_t pitch) {
    return {bytes.data(), std::uint32_t(bytes.size()), pitch};
}

bool Same(const Color& a, const Color& b) { return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B; }

// (-1)^s 2^(e-15) (1 + m/1024), or 2^-14 m/1024 for e = 0, in double: exact for every half.
double HalfByFormula(std::uint16_t h) {
    const int s = h >> 15, e = (h >> 10) & 31, m = h & 1023;
    const double magnitude = e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
    return s ? -magnitude : magnitude;
}

TEST(HalfToFloat, EveryHalfAgainstTheIeeeFormula) {
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const float got = HalfToFloat(std::uint16_t(h));
        const bool negative = (h & 0x8000u) != 0;
        const std::uint32_t e = (h >> 10) & 31, m = h & 1023;
        if (e == 31 && m != 0) {
            ASSERT_EQ(BitsOf(got), negative ? 0xFFFFFFFFu : 0x7FFFFFFFu) << std::hex << h;
        } else if (e == 31) {
            ASSERT_EQ(got, negative ? -INFINITY : INFINITY) << std::hex << h;
        } else {
            ASSERT_EQ(double(got), HalfByFormula(std::uint16_t(h))) << std::hex << h;
            ASSERT_EQ(std::signbit(got), negative) << std::hex << h;  // -0 keeps its sign
        }
    }
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x03FF), 1023 * std::ldexp(1.0f, -24));
    EXPECT_EQ(BitsOf(HalfToFloat(0x7E01)), 0x7FFFFFFFu);
    EXPECT_EQ(BitsOf(HalfToFloat(0x8000)), 0x80000000u);
}

TEST(SurfacePixelConversion, OnePixelOfEachFormat) {
    struct Case {
        std::uint32_t format;
        std::vector<std::uint8_t> pixel;
        Color color;
        Vector4 float4;
    };
    const float k255 = 0.003921569f;
    const Case cases[] = {
        {87, {10, 20, 30, 40}, {40, 30, 20, 10}, {30 * k255, 20 * k255, 10 * k255, 40 * k255}},
        {87, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 1.0f, 1.0f}},
        // 65535 is 255 and 1; 128/257 rounds down to 0 and 129/257 up to 1; 0 stays 0.
        {11,
         BytesOf<std::uint16_t>({65535, 128, 129, 0}),
         {0, 255, 0, 1},
         {1.0f, 128 * 1.5259022e-5f, 129 * 1.5259022e-5f, 0}},
        // 1, 0.5 (127.5 rounds away from zero to 128), 2^-24, -0.
        {10,
         BytesOf<std::uint16_t>({0x3C00, 0x3800, 0x0001, 0x8000}),
         {0, 255, 128, 0},
         {1, 0.5f, std::ldexp(1.0f, -24), -0.0f}},
        {2, BytesOf<float>({0.25f, 1.0f, 0.002f, 0.5f}), {128, 64, 255, 1}, {0.25f, 1.0f, 0.002f, 0.5f}},
        // Red at 1023, alpha 3; then mid values: 512 x 255/1023 = 127.6, alpha 1 x 85.
        {24, BytesOf<std::uint32_t>({0xC00003FF}), {255, 255, 0, 0}, {1, 0, 0, 1}},
        {24,
         BytesOf<std::uint32_t>({(1u << 30) | (100u << 20) | (512u << 10) | 1u}),
         {85, 0, 128, 25},
         {0.0009775171f, 512 * 0.0009775171f, 100 * 0.0009775171f, 0.33333334f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " first byte " << int(c.pixel[0]));
        const auto surface = Whole(c.pixel, std::uint32_t(c.pixel.size()));
        const auto colors = ConvertSurfacePixelsToColors(surface, 1, 1, c.format);
        ASSERT_EQ(colors.size(), 1u);
        EXPECT_TRUE(Same(colors[0], c.color))
            << int(colors[0].A) << " " << int(colors[0].R) << " " << int(colors[0].G) << " " << int(colors[0].B);
        const auto floats = ConvertSurfacePixelsToFloat4(surface, 1, 1, c.format);
        ASSERT_EQ(floats.size(), 1u);
        EXPECT_EQ(BitsOf(floats[0].X), BitsOf(c.float4.X));
        EXPECT_EQ(BitsOf(floats[0].Y), BitsOf(c.float4.Y));
        EXPECT_EQ(BitsOf(floats[0].Z), BitsOf(c.float4.Z));
        EXPECT_EQ(BitsOf(floats[0].W), BitsOf(c.float4.W));
    }
}

TEST(SurfacePixelConversion, FloatsKeepTheirBitsAndColoursClampThem) {
    const std::uint32_t signallingNan = 0x7F800001u;
    std::vector<std::uint8_t> pixel(16);
    const float values[] = {1.5f, -0.25f, 300.0f, 0};
    std::memcpy(pixel.data(), values, 12);
    std::memcpy(pixel.data() + 12, &signallingNan, 4);
    const auto surface = Whole(pixel, 16);
    const auto floats = ConvertSurfacePixelsToFloat4(surface, 1, 1, 2);
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(BitsOf(floats[0].W), signallingNan);  // copied, not passed through arithmetic
    const auto colors = ConvertSurfacePixelsToColors(surface, 1, 1, 2);
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_TRUE(Same(colors[0], {0, 255, 0, 255}));  // NaN alpha 0, 1.5 and 300 at 255, -0.25 at 0
}

TEST(SurfacePixelConversion, RowsFollowThePitchAndStopAtTheMappedBytes) {
    // Pitch 16 (4 pixels of format 87), 3 columns of 3 rows asked for, 40 bytes mapped: rows 0
    // and 1 are read, row 2 would end at byte 44 and stays zero.
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i + 1);
    const auto colors = ConvertSurfacePixelsToColors(Whole(bytes, 16), 3, 3, 87);
    ASSERT_EQ(colors.size(), 9u);
    EXPECT_TRUE(Same(colors[0], {4, 3, 2, 1}));
    EXPECT_TRUE(Same(colors[2], {12, 11, 10, 9}));
    EXPECT_TRUE(Same(colors[3], {20, 19, 18, 17}));  // row 1 starts at byte 16, not 12
    EXPECT_TRUE(Same(colors[5], {28, 27, 26, 25}));
    for (std::uint32_t i = 6; i < 9; ++i) EXPECT_TRUE(Same(colors[i], {0, 0, 0, 0})) << i;

    // The same with the whole pitch used: 4 columns, row 2 ends at byte 48.
    const auto floats = ConvertSurfacePixelsToFloat4(Whole(bytes, 16), 4, 3, 87);
    ASSERT_EQ(floats.size(), 12u);
    EXPECT_EQ(floats[7].W, 32 * 0.003921569f);
    EXPECT_EQ(floats[8].X, 0.0f);
    EXPECT_EQ(floats[11].W, 0.0f);
}

TEST(SurfacePixelConversion, EmptyOutputsAndCounts) {
    const std::vector<std::uint8_t> bytes(64, 0x40);
    EXPECT_EQ(ConvertSurfacePixelsToColors(Whole(bytes, 24), 3, 2, 24).size(), 6u);
    EXPECT_EQ(ConvertSurfacePixelsToFloat4(Whole(bytes, 24), 3, 2, 24).size(), 6u);
    struct Empty {
        MappedSurface surface;
        std::uint32_t columns, rows, format;
    };
    const Empty empties[] = {
        {Whole(bytes, 16), 1, 1, 99},  {Whole(bytes, 16), 1, 1, 28}, {Whole(bytes, 16), 0, 1, 87},
        {Whole(bytes, 16), 1, 0, 87},  {Whole(bytes, 0), 1, 1, 87},  {{bytes.data(), 0, 16}, 1, 1, 87},
        {{nullptr, 64, 16}, 1, 1, 87},
    };
    for (const auto& e : empties) {
        const auto colors = ConvertSurfacePixelsToColors(e.surface, e.columns, e.rows, e.format);
        EXPECT_EQ(colors.size(), 0u);
        EXPECT_EQ(colors.data(), nullptr);
        EXPECT_EQ(ConvertSurfacePixelsToFloat4(e.surface, e.columns, e.rows, e.format).size(), 0u);
    }
    // A count past 32 bits cannot be allocated; it must not wrap into a small block.
    EXPECT_EQ(rt::impl::boundary([&] { (void)ConvertSurfacePixelsToColors(Whole(bytes, 16), 0x10000, 0x10000, 87); }),
              E_OUTOFMEMORY);
}

}  // namespace
