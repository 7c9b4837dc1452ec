// The renderer's own pixel-shader programs: each fuses, gives the same bits on every instruction
// set, and drawn as a fused chain stores what the chain's separate passes store.
#include "RenderTestUtil.h"

#include <functional>

#include "platform/graphics/render/effects/HueToRgbNode.h"
#include "platform/graphics/render/effects/PixelShaderNode.h"
#include "platform/graphics/render/effects/RgbToHueNode.h"
#include "platform/graphics/render/effects/ShaderPrograms.h"

namespace gfx::render::test {
namespace {

// Builds a node for one program, with the constants applied by the callback before the source is
// attached. The array's length is deduced, so programs of different sizes share this helper, and
// the std::function parameter lets callers pass lambdas taking auto&.
template <std::size_t N>
std::shared_ptr<PixelShaderNode> shader(const std::array<std::uint8_t, N>& program,
                                        const std::function<void(PixelShaderNode&)>& set, ImagePtr source) {
    auto node = std::make_shared<PixelShaderNode>(std::span<const std::uint8_t>(program.data(), program.size()));
    node->setSourceMapping(0, SamplerMapping::OneToOne);
    set(*node);
    node->setSource(0, std::move(source));
    return node;
}

// Every program with constants away from their defaults, over values in and out of [0, 1].
std::vector<std::shared_ptr<PixelShaderNode>> everyProgram(const ImagePtr& source) {
    // Each node is separate but all read the same source, so a constant set for one program cannot
    // affect another.
    return {
        shader(
            shaders::kVibrance, [](auto& n) { n.setConstant("amount", 0.6f); }, source),
        shader(
            shaders::kVignette,
            [](auto& n) {
                n.setConstant("amount", 0.8f), n.setConstant("strength", 0.3f);
                n.setConstant("color", Vector4{0.1f, 0.2f, 0.3f, 0.6f});
                n.setConstant("sourceBounds", Vector4{3, 1, 250, 5});
            },
            source),
        shader(
            shaders::kHueSaturation,
            [](auto& n) {
                n.setConstant("hueRangeCenterHue2", 0.3f),
                    n.setConstant("hueRange2", Vector4{-0.4f, -0.1f, 0.2f, 0.5f});
                n.setConstant("hslAdjust2", Vector3{0.3f, 0.5f, -0.2f}),
                    n.setConstant("hslAdjust5", Vector3{-0.1f, 0, 0.3f});
            },
            source),
        shader(
            shaders::kIdentity, [](auto&) {}, source),
        shader(
            shaders::kLevels,
            [](auto& n) {
                n.setConstant("greenStartPointMapping", Vector2{0.1f, 0.05f});
                n.setConstant("greenInverseGamma", 1.7f), n.setConstant("alphaDisable", true);
                n.setConstant("redEndPointMapping", Vector2{0.7f, 0.9f});
            },
            source),
        shader(
            shaders::kSrgbToScRgb, [](auto& n) { n.setConstant("invert", true); }, source),
        shader(
            shaders::kReinhardToneMap, [](auto& n) { n.setConstant("inputMaxLuminance", 6.0f); }, source),
    };
}

// Red runs from -0.5 to 1.5, green from 0 to 1, blue from 0 to 2 and alpha over quarters from 0 to
// 1. The periods 23, 17, 13 and 5 share no factor, so no combination repeats within the 789 pixels
// used here. Colour may exceed alpha, even where alpha is 0.
std::shared_ptr<Bitmap> spread(int w, int h) {
    std::vector<Pixel> px;
    for (int i = 0; i < w * h; ++i)
        px.push_back({float(i % 23) / 11.0f - 0.5f, float(i % 17) / 16.0f, float(i % 13) / 6.0f, float(i % 5) / 4.0f});
    return floatBitmap(w, h, px);
}

TEST(BuiltInShaders, FuseAndGiveTheBaselinesBitsOnEveryInstructionSet) {
    // 263 is 32 x 8 + 7, so rows do not divide evenly into vectors of 4, 8 or 16 pixels and the
    // leftover pixels are compared too.
    constexpr int kW = 263, kH = 3;
    for (const auto& node : everyProgram(spread(kW, kH))) {
        SCOPED_TRACE(node->program().name);
        // Keeps the programs' results as floats; rounding to bytes would hide small differences
        // and clip values outside [0, 1].
        node->setBufferPrecision(BufferPrecision::Precision32Float);
        EXPECT_TRUE(node->fusable());
        compareWithBaselineIsa(
            [&] {
                return readColors(*node, {0, 0, kW, kH});
            },
            [](const std::vector<Pixel>& got, const std::vector<Pixel>& baseline) {
                // Must stop the comparison on a mismatch, since memcmp reads as many bytes as got
                // holds from both vectors.
                ASSERT_EQ(got.size(), baseline.size());
                // Comparing bytes is stricter than comparing floats: 0 and -0 differ, while NaNs
                // with equal bits match.
                EXPECT_EQ(std::memcmp(got.data(), baseline.data(), got.size() * sizeof(Pixel)), 0);
            });
    }
}

// Vignette, Levels and the hue chain at 8-bit between bytes: the fused pass stores what the
// effects store when each output is cached and so drawn on its own.
TEST(BuiltInShaders, FusedByteChainStoresWhatSeparatePassesStore) {
    constexpr int kW = 263, kH = 4;
    auto bytes = Bitmap::create(kW, kH, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Premultiplied);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < kW * kH; ++i) {
        // Every seventh pixel is opaque and the others take i x 11 modulo 256. Taking each colour
        // modulo a + 1 keeps it at or below alpha, as premultiplied data requires: i = 1 gives
        // alpha 11 and colours 7, 1 and 3.
        const std::uint8_t a = std::uint8_t(i % 7 == 0 ? 255 : i * 11);
        data.insert(data.end(), {std::uint8_t((i * 7) % (a + 1)), std::uint8_t((i * 13) % (a + 1)),
                                 std::uint8_t((i * 3) % (a + 1)), a});
    }
    bytes->copyFromMemory({0, 0, kW, kH}, data, std::size_t(kW) * 4);
    // Builds a new chain on each call, so nothing cached by one run can serve the other.
    auto draw = [&](bool cached) {
        auto toHue = std::make_shared<RgbToHueNode>();
        toHue->setProperty(RgbToHueNode::kOutputColorSpace, std::uint32_t(1));
        toHue->setSource(0, bytes);
        auto adjust = shader(
            shaders::kHueSaturation,
            [](auto& n) {
                n.setConstant("hslAdjust0", Vector3{0.2f, 0.3f, 0.1f});
            },
            toHue);
        // Its colour space setting must match the one given to toHue, or the way back would not
        // undo the way there.
        auto toRgb = std::make_shared<HueToRgbNode>();
        toRgb->setProperty(HueToRgbNode::kSourceColorSpace, std::uint32_t(1));
        toRgb->setSource(0, adjust);
        auto levels = shader(
            shaders::kLevels, [](auto& n) { n.setConstant("blueInverseGamma", 0.6f); }, toRgb);
        auto vignette = shader(
            shaders::kVignette,
            [](auto& n) {
                n.setConstant("sourceBounds", Vector4{0, 0, kW, kH});
            },
            levels);
        // Plain pointers are enough here: the shared pointers above keep the nodes alive until the
        // lambda returns.
        std::vector<EffectNode*> nodes{toHue.get(), adjust.get(), toRgb.get(), levels.get(), vignette.get()};
        for (EffectNode* n : nodes) {
            // Each output is rounded to bytes, so the fused pass has to reproduce the rounding
            // between steps and not just the final one.
            n->setBufferPrecision(BufferPrecision::Precision8UIntNormalized);
            n->setCacheOutput(cached);
        }
        auto target = Bitmap::create(kW, kH, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Premultiplied);
        // Tiles of 64 x 2 cut the 263 x 4 image into five columns and two rows, the last column
        // only 7 pixels wide. Copy stores the chain's output without mixing in what the target
        // held.
        drawImage(*target, *vignette, {0, 0, kW, kH}, 1.0f, CompositeMode::Copy, {64, 2, std::nullopt});
        return target->copyToMemory({0, 0, kW, kH});
    };
    // The stored bytes must be equal, with no tolerance.
    EXPECT_EQ(draw(false), draw(true));
}

}  // namespace
}  // namespace gfx::render::test
