// The source effects: turbulence against librsvg's feTurbulence, the same bytes whatever the
// tiling and instruction set, and the bounds and pixels of the colour source.
#include <fstream>
#include <iterator>

#include "RenderTestUtil.h"
#include "platform/graphics/render/effects/ColorSourceNode.h"
#include "platform/graphics/render/effects/TurbulenceNode.h"

namespace gfx::render {
namespace {

using test::compareWithBaselineIsa;

std::vector<std::uint8_t> Fixture(const char* name) {
    std::ifstream f(std::string(TURBULENCE_FIXTURES) + "/" + name + ".rgba", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Turbulence {
    const char* name;
    Vector2 frequency;
    std::uint32_t octaves;
    std::int32_t seed;
    TurbulenceNoise noise;
    bool tileable;
};

std::shared_ptr<TurbulenceNode> Make(const Turbulence& c, Vector2 size = {64, 48}) {
    auto node = std::make_shared<TurbulenceNode>();
    node->setProperty(TurbulenceNode::kSize, size);
    node->setProperty(TurbulenceNode::kFrequency, c.frequency);
    node->setProperty(TurbulenceNode::kOctaves, c.octaves);
    node->setProperty(TurbulenceNode::kSeed, std::uint32_t(c.seed));
    node->setProperty(TurbulenceNode::kNoise, std::uint32_t(c.noise));
    node->setProperty(TurbulenceNode::kTileable, c.tileable);
    return node;
}

const Turbulence kCases[] = {
    {"fractal", {0.05f, 0.08f}, 3, 7, TurbulenceNoise::FractalSum, false},
    {"turbulence", {0.11f, 0.04f}, 2, -3, TurbulenceNoise::Turbulence, false},
    {"stitched", {0.07f, 0.07f}, 4, 1234, TurbulenceNoise::FractalSum, true},
};

// librsvg keeps premultiplied bytes and writes them unpremultiplied, so the comparison is of
// premultiplied values, within the rounding of its two steps.
TEST(SourceEffects, TurbulenceIsSvgsFeTurbulence) {
    RenderOptions o;
    o.sessionPrecision = BufferPrecision::Precision32Float;
    for (const Turbulence& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto want = Fixture(c.name);
        ASSERT_EQ(want.size(), 64u * 48 * 4);
        auto node = Make(c);
        const auto got = readColors(*node, {0, 0, 64, 48}, o);
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double a = want[i * 4 + 3] / 255.0;
            const double r = want[i * 4] * a, g = want[i * 4 + 1] * a, b = want[i * 4 + 2] * a;
            worst = std::max({worst, std::fabs(got[i].r * 255 - r), std::fabs(got[i].g * 255 - g),
                              std::fabs(got[i].b * 255 - b), std::fabs(got[i].a * 255 - a * 255)});
        }
        EXPECT_LE(worst, 1.5);
    }
}

TEST(SourceEffects, TurbulenceGivesTheSameBytesWhateverTheTilingAndInstructionSet) {
    for (const Turbulence& c : kCases) {
        SCOPED_TRACE(c.name);
        auto node = Make(c, {300, 200});
        node->setProperty(TurbulenceNode::kOffset, Vector2{-37.5f, 1000.25f});
        auto bytes = [&](int tw, int th) {
            RenderOptions o;
            o.tileWidth = tw, o.tileHeight = th;
            return readPixels(*node, {0, 0, 300, 200}, DxgiFormat::R8G8B8A8UNorm, o);
        };
        const auto whole = bytes(256, 128);
        EXPECT_EQ(bytes(16, 16), whole);
        EXPECT_EQ(bytes(7, 5), whole);
        compareWithBaselineIsa([&] { return bytes(64, 64); },
                               [](const auto& got, const auto& base) { EXPECT_EQ(got, base); });
    }
}

TEST(SourceEffects, TurbulenceCoversSizeAndAHugeOctaveCountStaysBounded) {
    auto node = Make(kCases[0], {10, 3});
    EXPECT_EQ(node->pixelBounds(), (RectI{0, 0, 10, 3}));
    const auto inside = readColors(*node, {0, 0, 10, 3});
    node->setProperty(TurbulenceNode::kOctaves, std::uint32_t(2147483647));
    EXPECT_EQ(readColors(*node, {0, 0, 10, 3}).size(), 30u);  // returns, at the cost of a few dozen octaves
    const auto outside = readColors(*node, {10, 0, 12, 1});
    EXPECT_EQ(outside[0], Pixel{});
    EXPECT_FALSE(inside[5] == Pixel{});
}

TEST(SourceEffects, ColorSourceFloodsThePlaneWithItsColourAsGiven) {
    ColorSourceNode flood;
    EXPECT_TRUE(flood.bounds().isInfinite());
    flood.setProperty(ColorSourceNode::kColorHdr, Vector4{1.0f, 0.5f, 0.25f, 0.5f});
    RenderOptions o;
    o.sessionPrecision = BufferPrecision::Precision32Float;
    for (const Pixel& p : readColors(flood, {-1000000, 7, -999990, 9}, o))
        EXPECT_EQ(p, (Pixel{1.0f, 0.5f, 0.25f, 0.5f})) << "not premultiplied again";
}

}  // namespace
}  // namespace gfx::render
