#include "platform/imaging/transform/RowConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/imaging/transform/Half.h"

namespace {

using imaging::PixelFormatId;
using imaging::transform::RowConverter;
using Bytes = std::vector<std::uint8_t>;

Bytes convert(PixelFormatId from, PixelFormatId to, const Bytes& src, std::uint32_t count,
              std::vector<WICColor> palette = {}) {
    RowConverter converter(from, to, palette);
    Bytes out((count * imaging::PixelFormatFactsOf(to).bitsPerPixel + 7) / 8, 0xCD);
    converter.Convert(src.data(), count, out.data());
    return out;
}

template <typename T>
Bytes bytesOf(std::initializer_list<T> values) {
    Bytes b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

std::vector<float> floatsOf(const Bytes& b) {
    std::vector<float> f(b.size() / 4);
    std::memcpy(f.data(), b.data(), b.size());
    return f;
}

struct ExactCase {
    const char* what;
    PixelFormatId from;
    Bytes src;
    std::uint32_t count;
    PixelFormatId to;
    Bytes expected;
    std::vector<WICColor> palette = {};
};

using enum PixelFormatId;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();

TEST(RowConverter, ConvertsToExactPixels) {
    const ExactCase cases[] = {
        {"straight to premultiplied rounds to nearest", BGRA32, {200, 100, 50, 128}, 1, PBGRA32, {100, 50, 25, 128}},
        {"premultiplied to straight rounds to nearest", PBGRA32, {100, 50, 25, 128}, 1, BGRA32, {199, 100, 50, 128}},
        {"zero alpha premultiplies to zero", RGBA32, {10, 20, 30, 0}, 1, PBGRA32, {0, 0, 0, 0}},
        {"zero alpha unpremultiplies to zero", PBGRA32, {10, 20, 30, 0}, 1, BGRA32, {0, 0, 0, 0}},
        {"opaque RGB gains alpha and swaps", RGB24, {1, 2, 3}, 1, PBGRA32, {3, 2, 1, 255}},
        {"BGR to RGBA", BGR24, {1, 2, 3}, 1, RGBA32, {3, 2, 1, 255}},
        {"padding byte of 32bppBGR is ignored", BGR32, {1, 2, 3, 0}, 1, BGRA32, {1, 2, 3, 255}},
        {"gray spreads to three channels", Gray8, {77}, 1, PBGRA32, {77, 77, 77, 255}},
        {"black-white bits from the top",
         BlackWhite,
         {0b10100000},
         3,
         BGRA32,
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"2-bit gray expands exactly", Gray2, {0b00011011}, 4, Gray8, {0, 85, 170, 255}},
        {"4-bit gray expands exactly", Gray4, {0x3C}, 2, Gray8, {0x33, 0xCC}},
        {"16-bit gray narrows with rounding", Gray16, bytesOf<std::uint16_t>({0x8080, 0x807F}), 2, Gray8, {128, 128}},
        {"2-bit palette with alpha, premultiplied",
         Indexed2,
         {0b00011011},
         4,
         PBGRA32,
         {0, 0, 0, 255, 0, 0, 128, 128, 0, 255, 0, 255, 0, 0, 0, 0},
         {0xFF000000, 0x80FF0000, 0xFF00FF00, 0x00000000}},
        {"1-bit palette", Indexed1, {0b01000000}, 2, BGRA32, {1, 2, 3, 255, 4, 5, 6, 255}, {0xFF030201, 0xFF060504}},
        {"index past the palette is transparent",
         Indexed4,
         {0x01},
         2,
         BGRA32,
         {9, 9, 9, 255, 0, 0, 0, 0},
         {0xFF090909}},
        {"8-bit palette", Indexed8, {2, 0}, 2, RGBA32, {7, 8, 9, 10, 1, 2, 3, 4}, {0x04010203, 0, 0x0A070809}},
        {"565 widens by replication",
         BGR565,
         bytesOf<std::uint16_t>({0xF81F, 0x07E0, 0x0841}),
         3,
         BGR24,
         {255, 0, 255, 0, 255, 0, 8, 8, 8}},
        {"555 widens by replication",
         BGR555,
         bytesOf<std::uint16_t>({0x7C00, 0x4210}),
         2,
         RGB24,
         {255, 0, 0, 132, 132, 132}},
        {"5551 alpha bit",
         BGRA5551,
         bytesOf<std::uint16_t>({0x801F, 0x001F}),
         2,
         BGRA32,
         {255, 0, 0, 255, 255, 0, 0, 0}},
        {"16-bit channels kept", RGB48, bytesOf<std::uint16_t>({0xFFFF, 0, 0x1234}), 1, PRGBA64,
         bytesOf<std::uint16_t>({0xFFFF, 0, 0x1234, 0xFFFF})},
        {"16-bit premultiplication rounds", RGBA64, bytesOf<std::uint16_t>({0x8000, 0xFFFF, 1, 0x8000}), 1, PRGBA64,
         bytesOf<std::uint16_t>({0x4000, 0x8000, 1, 0x8000})},
        {"16-bit premultiplied to 8-bit straight",
         PRGBA64,
         bytesOf<std::uint16_t>({0x4000, 0x8000, 0, 0x8000}),
         1,
         BGRA32,
         {0, 255, 128, 128}},
        {"8-bit to 16-bit widens by 257",
         BGRA32,
         {0, 128, 255, 255},
         1,
         PRGBA64,
         bytesOf<std::uint16_t>({0xFFFF, 0x8080, 0, 0xFFFF})},
        {"16-bit BGRA order",
         BGRA64,
         bytesOf<std::uint16_t>({0x0101, 0x0202, 0x0303, 0xFFFF}),
         1,
         RGBA32,
         {3, 2, 1, 255}},
        {"8-bit to ten-bit", BGRA32, {0, 128, 255, 255}, 1, R10G10B10A2, {0xFF, 0x0B, 0x08, 0xC0}},
        {"ten-bit to premultiplied 8-bit",
         R10G10B10A2,
         bytesOf<std::uint32_t>({1023u | (512u << 10) | (2u << 30)}),
         1,
         PBGRA32,
         {0, 85, 170, 170}},
        {"ten-bit BGR", BGR101010, bytesOf<std::uint32_t>({1023u}), 1, RGB24, {0, 0, 255}},
        {"ten-bit round trip through 16 bits", RGBA1010102,
         bytesOf<std::uint32_t>({1u | (513u << 10) | (1022u << 20) | (1u << 30)}), 1, R10G10B10A2,
         bytesOf<std::uint32_t>({1u | (513u << 10) | (1022u << 20) | (1u << 30)})},
        {"CMYK without a profile", CMYK32, {0, 255, 128, 51}, 1, PBGRA32, {102, 0, 204, 255}},
        {"CMYK with alpha", CMYKA40, {255, 0, 0, 0, 128}, 1, BGRA32, {255, 255, 0, 128}},
        {"16-bit CMYK with alpha", CMYKA80, bytesOf<std::uint16_t>({0, 0, 0xFFFF, 0x8000, 0xFFFF}), 1, PRGBA64,
         bytesOf<std::uint16_t>({0x7FFF, 0x7FFF, 0, 0xFFFF})},
        {"16-bit CMYK", CMYK64, bytesOf<std::uint16_t>({0xFFFF, 0, 0, 0}), 1, RGB48,
         bytesOf<std::uint16_t>({0, 0xFFFF, 0xFFFF})},
        {"half to 8-bit encodes sRGB",
         RGBA64Half,
         bytesOf<std::uint16_t>({0x3C00, 0x3800, 0, 0x3C00}),
         1,
         PBGRA32,
         {0, 188, 255, 255}},
        {"8-bit to premultiplied half",
         BGRA32,
         {0, 0, 255, 128},
         1,
         PRGBA64Half,
         bytesOf<std::uint16_t>({0x3804, 0, 0, 0x3804})},
        {"premultiplied float to premultiplied 8-bit",
         PRGBA128Float,
         bytesOf<float>({0.25f, 0, 0, 0.5f}),
         1,
         PBGRA32,
         {0, 0, 94, 128}},
        {"float above one clamps in 8 bits",
         RGBA128Float,
         bytesOf<float>({4.0f, -1.0f, 0, 2.0f}),
         1,
         BGRA32,
         {0, 0, 255, 255}},
        {"NaN becomes 0, infinities clamp", RGBA128Float, bytesOf<float>({kNaN, kInf, -kInf, kNaN}), 1, RGBA64,
         bytesOf<std::uint16_t>({0, 0xFFFF, 0, 0})},
        {"NaN alpha is transparent", RGBA128Float, bytesOf<float>({1.0f, 0.5f, 0, kNaN}), 1, PBGRA32, {0, 0, 0, 0}},
        {"infinite alpha is opaque", PRGBA128Float, bytesOf<float>({0, 0, 0, kInf}), 1, BGRA32, {0, 0, 0, 255}},
        {"same format copies", Indexed4, {0xAB, 0xC0}, 3, Indexed4, {0xAB, 0xC0}},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.from, c.to, c.src, c.count, c.palette), c.expected) << c.what;
}

struct FloatCase {
    const char* what;
    PixelFormatId from;
    Bytes src;
    PixelFormatId to;
    std::vector<float> expected;
};

TEST(RowConverter, ConvertsIntoLinearFloat) {
    const FloatCase cases[] = {
        {"8-bit decodes sRGB and premultiplies",
         BGRA32,
         {0, 188, 255, 51},
         PRGBA128Float,
         {0.2f, 0.50289f * 0.2f, 0.0f, 0.2f}},
        {"16-bit decodes sRGB",
         RGBA64,
         bytesOf<std::uint16_t>({0xFFFF, 0x8000, 0, 0xFFFF}),
         RGBA128Float,
         {1.0f, 0.21404f, 0.0f, 1.0f}},
        {"fixed point s2.13",
         RGB48Fixed,
         bytesOf<std::int16_t>({8192, -4096, 16384}),
         PRGBA128Float,
         {1.0f, -0.5f, 2.0f, 1.0f}},
        {"fixed point s7.24",
         RGBA128Fixed,
         bytesOf<std::int32_t>({1 << 24, 1 << 23, 0, 1 << 24}),
         RGBA128Float,
         {1.0f, 0.5f, 0.0f, 1.0f}},
        {"gray half", GrayHalf16, bytesOf<std::uint16_t>({0x3800}), RGBA128Float, {0.5f, 0.5f, 0.5f, 1.0f}},
        {"gray float keeps range", GrayFloat32, bytesOf<float>({3.0f}), RGB128Float, {3.0f, 3.0f, 3.0f, 1.0f}},
        {"RGBE shared exponent", RGBE32, {128, 64, 0, 129}, RGBA128Float, {1.0f, 0.5f, 0.0f, 1.0f}},
        {"extended range ten-bit",
         RGBA1010102XR,
         bytesOf<std::uint32_t>({894u | (384u << 10) | (894u << 20) | (3u << 30)}),
         RGBA128Float,
         {1.0f, 0.0f, 1.0f, 1.0f}},
        {"HDR10 peak is 10000 nits over 80",
         R10G10B10A2HDR10,
         bytesOf<std::uint32_t>({1023u | (1023u << 10) | (1023u << 20) | (3u << 30)}),
         PRGBA128Float,
         {125.0f, 125.0f, 125.0f, 1.0f}},
        {"HDR10 zero", R10G10B10A2HDR10, bytesOf<std::uint32_t>({3u << 30}), PRGBA128Float, {0, 0, 0, 1.0f}},
        {"premultiplied float is kept",
         PRGBA128Float,
         bytesOf<float>({0.1f, 0.2f, 0.3f, 0.5f}),
         PRGBA128Float,
         {0.1f, 0.2f, 0.3f, 0.5f}},
        {"straight float premultiplies",
         RGBA128Float,
         bytesOf<float>({0.2f, 0.4f, 2.0f, 0.5f}),
         PRGBA128Float,
         {0.1f, 0.2f, 1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        const auto out = floatsOf(convert(c.from, c.to, c.src, 1));
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 2e-4f * std::max(1.0f, std::abs(c.expected[i]))) << c.what << " " << i;
    }
}

TEST(RowConverter, HalfTargetsHoldHalfValues) {
    const auto out = convert(RGBA128Float, RGBA64Half, bytesOf<float>({1.0f, 65504.0f, 1e6f, 5.9604645e-8f}), 1);
    std::uint16_t h[4];
    std::memcpy(h, out.data(), 8);
    EXPECT_EQ(h[0], 0x3C00);
    EXPECT_EQ(h[1], 0x7BFF);  // largest finite
    EXPECT_EQ(h[2], 0x7C00);  // overflow to infinity
    EXPECT_EQ(h[3], 0x0001);  // smallest subnormal
    for (std::uint32_t bits = 0; bits < 0x7C00; bits += 7)
        EXPECT_EQ(imaging::transform::FloatToHalf(imaging::transform::HalfToFloat(static_cast<std::uint16_t>(bits))),
                  bits);
}

TEST(RowConverter, IntegerRoundingIsExact) {
    using imaging::transform::MulDiv255;
    using imaging::transform::MulDiv65535;
    for (std::uint32_t c = 0; c < 256; ++c)
        for (std::uint32_t a = 0; a < 256; ++a) ASSERT_EQ(MulDiv255(c, a), (c * a + 127) / 255) << c << " " << a;
    std::mt19937 random(5);
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t c = random() & 0xFFFF, a = random() & 0xFFFF;
        ASSERT_EQ(MulDiv65535(c, a), (std::uint64_t{c} * a + 32767) / 65535) << c << " " << a;
    }
    // 16 to 8 bits: every value narrows to the nearest 8-bit code.
    Bytes all(65536 * 2);
    for (std::uint32_t v = 0; v < 65536; ++v) std::memcpy(&all[2 * v], &v, 2);
    const auto narrowed = convert(Gray16, Gray8, all, 65536);
    for (std::uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(narrowed[v], (v * 255 + 32767) / 65535) << v;
}

TEST(RowConverter, LongRowsCrossChunksAndEveryTargetIsReachable) {
    Bytes src(1000 * 3);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7);
    const auto out = convert(RGB24, BGRA32, src, 1000);
    for (std::size_t p = 0; p < 1000; ++p) {
        ASSERT_EQ(out[4 * p], src[3 * p + 2]) << p;
        ASSERT_EQ(out[4 * p + 3], 255) << p;
    }
    for (PixelFormatId target : {PBGRA32, BGRA32, PRGBA64, PRGBA64Half, PRGBA128Float, R10G10B10A2})
        for (const auto& f : imaging::AllPixelFormats()) EXPECT_TRUE(RowConverter::CanConvert(f.id, target)) << f.name;
    EXPECT_FALSE(RowConverter::CanConvert(BGRA32, Indexed8));
    EXPECT_FALSE(RowConverter::CanConvert(BGRA32, CMYK32));
}

}  // namespace

namespace {

// The generic route: unpack, change alpha (for a target that has it), pack.
Bytes viaKernels(PixelFormatId from, PixelFormatId to, const Bytes& src, std::uint32_t count,
                 const std::vector<WICColor>& palette = {}) {
    using namespace imaging::transform;
    const RowFormat& s = RowFormatOf(from);
    const RowFormat& t = RowFormatOf(to);
    std::vector<Px8> row(count);
    const std::vector<Px8> colours = PaletteToRgba(palette);
    s.unpack(src.data(), count, row.data(), {colours.data(), static_cast<std::uint32_t>(colours.size())});
    if (t.hasAlpha && s.premultiplied != t.premultiplied) {
        if (s.premultiplied)
            Unpremultiply(Depth::U8, row.data(), count);
        else
            Premultiply(Depth::U8, row.data(), count);
    }
    Bytes out(count * imaging::PixelFormatFactsOf(to).bitsPerPixel / 8);
    t.pack(row.data(), count, out.data());
    return out;
}

TEST(RowConverter, FusedKernelsMatchTheGenericRoute) {
    std::mt19937 random(11);
    Bytes src(4 * 777);
    for (auto& b : src) b = static_cast<std::uint8_t>(random());
    const auto expectSame = [&](PixelFormatId from, PixelFormatId to) {
        EXPECT_EQ(convert(from, to, src, 777), viaKernels(from, to, src, 777))
            << imaging::PixelFormatFactsOf(from).name << " to " << imaging::PixelFormatFactsOf(to).name;
    };
    for (PixelFormatId from : {BGR24, RGB24, BGR32, RGB32, Gray8, CMYK32, BGRA32, RGBA32, PRGBA32})
        for (PixelFormatId to : {PBGRA32, BGRA32}) expectSame(from, to);
    // Mostly opaque, as most images are: opaque runs beside translucent pixels and a ragged end.
    for (std::size_t p = 0; p < 777; ++p) src[4 * p + 3] = p % 37 == 5 || p > 770 ? src[4 * p + 3] : 0xFF;
    for (PixelFormatId from : {BGRA32, RGBA32, PRGBA32}) expectSame(from, PBGRA32);
    // Drawn pixels on their way to a 24-bit encoder.
    for (PixelFormatId from : {BGRA32, PBGRA32, BGR32}) expectSame(from, BGR24);
    // 8-bit palettes with translucent colours, and indices past a short palette.
    std::vector<WICColor> palette(200);
    for (auto& colour : palette) colour = static_cast<WICColor>(random());
    palette[0] = 0x00FFFFFF;
    for (PixelFormatId to : {PBGRA32, BGRA32, RGBA32, PRGBA32})
        EXPECT_EQ(convert(Indexed8, to, src, 777, palette), viaKernels(Indexed8, to, src, 777, palette))
            << imaging::PixelFormatFactsOf(to).name;
}

}  // namespace
