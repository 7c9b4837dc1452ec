/*
 * Runs shader nodes on the CPU by registering C++ row kernels under made-up byte strings, which
 * the node's constructor then looks up. Registration has to come first, since a node built from
 * unknown bytes throws. The tests follow constants from their defaults to written values, and
 * source mappings from a pixel-for-pixel kernel to one that reads its neighbours.
 */
#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/PixelShaderNode.h"

namespace gfx::render::test {
namespace {

// "Shader bytes" of two test programs.
const std::vector<std::uint8_t> kScaleBytes{'D', 'X', 'B', 'C', 1, 2, 3};
const std::vector<std::uint8_t> kDiffBytes{'D', 'X', 'B', 'C', 9, 9};

void scaleKernel(const ShaderRowArgs& a) {
    // Constants arrive in the order of their registration, amount and then invert. std::get throws
    // if the held type differs, which setConstant prevents by refusing a value of another type.
    const float amount = std::get<float>(a.constants[0]);
    const bool invert = std::get<bool>(a.constants[1]);
    for (int i = 0; i < a.count; ++i) {
        Pixel p = a.inputs[0][i];
        float k = invert ? 1.0f / amount : amount;
        a.out[i] = {p.r * k, p.g * k, p.b * k, p.a};
    }
}

// Right neighbour minus left neighbour: needs an offset mapping of 1.
void diffKernel(const ShaderRowArgs& a) {
    // Reads one pixel before the first and one after the last, so the input row must extend past
    // both ends of the output row.
    for (int i = 0; i < a.count; ++i) {
        const Pixel* p = a.inputs[0] + i;
        a.out[i] = {p[1].r - p[-1].r, 0, 0, 1};
    }
}

class PixelShader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The list gives the constants their order, types and defaults.
        ShaderRegistry::add(kScaleBytes, {"scale", 1, {{"amount", 2.0f}, {"invert", false}}, scaleKernel});
        ShaderRegistry::add(kDiffBytes, {"diff", 1, {}, diffKernel});
    }
};

TEST_F(PixelShader, ConstantsReadDefaultsUntilWrittenAndRejectUnknownKeys) {
    PixelShaderNode s(kScaleBytes);
    EXPECT_EQ(std::get<float>(s.constant("amount")), 2.0f);
    EXPECT_FALSE(s.hasConstantValue("amount"));
    s.setConstant("amount", 3.0f);
    EXPECT_EQ(std::get<float>(s.constant("amount")), 3.0f);
    EXPECT_TRUE(s.hasConstantValue("amount"));
    EXPECT_EQ(CodeOf([&] { s.setConstant("nope", 1.0f); }), E_INVALIDARG);
    // A bool is refused for a float constant, not converted.
    EXPECT_EQ(CodeOf([&] { s.setConstant("amount", true); }), E_INVALIDARG);
    std::vector<std::uint8_t> unknown{1, 2, 3};
    const Failure bad = FailureOf([&] { PixelShaderNode node(unknown); });
    EXPECT_EQ(bad.code, E_INVALIDARG);  // as Win2D refuses a bad shader
    EXPECT_EQ(bad.message, u"The shader code is not a pixel shader program.");
    EXPECT_EQ(ShaderRegistry::find(kScaleBytes)->name, "scale");
}

TEST_F(PixelShader, OneToOneProgramsRunAsPointwiseKernels) {
    auto s = std::make_shared<PixelShaderNode>(kScaleBytes);
    s->setSource(0, solid(3, 3, {0.1f, 0.2f, 0.3f, 1}));
    s->setSourceMapping(0, SamplerMapping::OneToOne);
    s->setBufferPrecision(BufferPrecision::Precision32Float);
    EXPECT_TRUE(s->fusable());
    expectNear(pixelAt(*s, 1, 1), {0.2f, 0.4f, 0.6f, 1}, 1e-6f);
    // Changes a node that has already rendered; the next read must use the new value, so the
    // factor goes from 2 to 1/2 and red from 0.2 to 0.05.
    s->setConstant("invert", true);
    expectNear(pixelAt(*s, 1, 1), {0.05f, 0.1f, 0.15f, 1}, 1e-6f);
}

TEST_F(PixelShader, OffsetMappingReadsNeighboursAcrossTiles) {
    std::vector<Pixel> ramp;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 40; ++x) ramp.push_back({float(x), 0, 0, 1});
    auto s = std::make_shared<PixelShaderNode>(kDiffBytes);
    s->setSource(0, floatBitmap(40, 9, ramp));
    s->setSourceMapping(0, SamplerMapping::Offset);
    s->setMaxSamplerOffset(1);
    s->setBufferPrecision(BufferPrecision::Precision32Float);
    EXPECT_EQ(s->pixelBounds(), (RectI{-1, -1, 41, 10}));
    // The offset widens the rectangle on all four sides, though this kernel looks only left and
    // right: pixel (5, 5) needs 4 up to but excluding 7 on both axes.
    EXPECT_EQ(s->requiredSourceRect(0, {5, 5, 6, 6}), (RectI{4, 4, 7, 7}));
    // Red equals x, so the difference is (x + 1) - (x - 1) = 2, at tile edges as well. Columns 0
    // and 39 are left out because a neighbour there is transparent: column 39 would give 0 - 38.
    auto got = readColors(*s, {1, 0, 39, 9}, {3, 2, {}});
    for (const Pixel& p : got) EXPECT_EQ(p.r, 2.0f);
}

}  // namespace
}  // namespace gfx::render::test
