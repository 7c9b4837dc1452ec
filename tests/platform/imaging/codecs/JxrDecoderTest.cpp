#include <functional>

#include "platform/imaging/codecs/JxrFacts.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// Sample c of pixel i compared with the source at (x, y).
using Check = std::function<void(const std::vector<uint8_t>& px, size_t i, uint32_t x, uint32_t y)>;

struct JxrCase {
    const char* file;
    PixelLayout layout;
    const char* wicName;
    Check check;
};

const JxrCase kCases[] = {
    {"jxr_rgb8.jxr", PixelLayout::RGB24, "24bppRGB",
     [](const auto& px, size_t i, uint32_t x, uint32_t y) {
         for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(px[i * 3 + c], pattern(x, y, c, 8));
     }},
    // Lossless in the codec's own terms leaves 16-bit samples within a step or two.
    {"jxr_rgb16.jxr", PixelLayout::RGB48, "48bppRGB",
     [](const auto& px, size_t i, uint32_t x, uint32_t y) {
         for (uint32_t c = 0; c < 3; ++c) ASSERT_NEAR(u16At(px, i * 3 + c), pattern(x, y, c, 16), 2);
     }},
    {"jxr_rgba_half.jxr", PixelLayout::RGBA64Half, "64bppRGBAHalf",
     [](const auto& px, size_t i, uint32_t x, uint32_t y) {
         for (uint32_t c = 0; c < 4; ++c) ASSERT_FLOAT_EQ(halfAt(px, i * 4 + c), floatPattern(x, y, c)) << c;
     }},
    {"jxr_rgba_float.jxr", PixelLayout::RGBA128Float, "128bppRGBAFloat",
     [](const auto& px, size_t i, uint32_t x, uint32_t y) {
         for (uint32_t c = 0; c < 4; ++c) ASSERT_NEAR(floatAt(px, i * 4 + c), floatPattern(x, y, c), 1e-3) << c;
     }},
};

class JxrImages : public ::testing::TestWithParam<JxrCase> {};

TEST_P(JxrImages, DecodeInTheirStoredFormat) {
    const JxrCase& c = GetParam();
    auto decoder = openFixture(set2(c.file));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Wmp);
    const FrameFacts& f = *decoder->frame(0).value();
    ASSERT_EQ(f.layout, c.layout);
    EXPECT_EQ(wicName(f.layout), c.wicName);
    EXPECT_EQ(std::get<JxrFacts>(f.details).orientation, 1);
    const std::vector<uint8_t> px = decodeFrame(*decoder);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) c.check(px, size_t(y) * f.width + x, x, y);
    }
}

INSTANTIATE_TEST_SUITE_P(All, JxrImages, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(JxrDecoder, AlphaFormatsReportTheirAlpha) {
    auto decoder = openFixture(set2("jxr_rgba_half.jxr"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(bitsPerPixel(decoder->frame(0).value()->layout), 64u);
    auto opaque = openFixture(set2("jxr_rgb8.jxr"));
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(std::get<JxrFacts>(opaque->frame(0).value()->details).hasAlpha);
}

}  // namespace
}  // namespace imaging::codecs::test
