// Point-wise kernels that round in their own pass and leave out what the rounding cannot see
// (zero terms of a colour matrix, channels already on their levels) must give the bits of the
// formula followed by the rounding.
#include "RenderTestUtil.h"

#include <limits>

#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"

namespace gfx::render::test {
namespace {

float roundTo(float v, float levels) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return float(std::uint32_t(c * levels + 0.5f)) * (1.0f / levels);
}

Pixel matrixFormula(const Matrix5x4& mm, const Pixel& p, float levels) {
    const auto& m = mm.m;
    Pixel q{p.r * m[0][0] + p.g * m[1][0] + p.b * m[2][0] + p.a * m[3][0] + m[4][0],
            p.r * m[0][1] + p.g * m[1][1] + p.b * m[2][1] + p.a * m[3][1] + m[4][1],
            p.r * m[0][2] + p.g * m[1][2] + p.b * m[2][2] + p.a * m[3][2] + m[4][2],
            p.r * m[0][3] + p.g * m[1][3] + p.b * m[2][3] + p.a * m[3][3] + m[4][3]};
    return {roundTo(q.r, levels), roundTo(q.g, levels), roundTo(q.b, levels), roundTo(q.a, levels)};
}

// Every level in every channel, colour above alpha too, as premultiplied BGRA bytes.
std::shared_ptr<Bitmap> everyLevel(std::vector<Pixel>& loaded, int kW = 256) {
    constexpr int kH = 3;
    auto b = Bitmap::create(kW, kH, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Premultiplied);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < kH; ++y)
        for (int i = 0; i < kW; ++i) {
            const std::uint8_t r = std::uint8_t(i), g = std::uint8_t(255 - i), bl = std::uint8_t(i * 7 + y);
            const std::uint8_t a = y == 0 ? 255 : std::uint8_t(i * 13 + 40 * y);
            bytes.insert(bytes.end(), {bl, g, r, a});
            constexpr float k = 1.0f / 255.0f;
            loaded.push_back({float(r) * k, float(g) * k, float(bl) * k, float(a) * k});
        }
    b->copyFromMemory({0, 0, kW, kH}, bytes, std::size_t(kW) * 4);
    return b;
}

void expectSameBits(const std::vector<Pixel>& got, const std::vector<Pixel>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(Pixel)), 0)
            << "pixel " << i << ": " << got[i].r << " " << got[i].g << " " << got[i].b << " " << got[i].a << " vs "
            << want[i].r << " " << want[i].g << " " << want[i].b << " " << want[i].a;
}

// Sparse matrices (zero and unit factors, negative ones, an offset alone, rows handing their own
// channel over, channels swapped) and a dense one, two in a row over 8-bit levels, the second at 8 or 16 bits;
// read as colours and drawn byte to byte.
TEST(PointwiseRounding, SparseColorMatricesGiveTheFormulaThenTheRounding) {
    const Matrix5x4 sparse = matrix({0.9f, 0, 0, 0, 0.1f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01f, 0});
    const Matrix5x4 negative = matrix({0, 0, 0, 0, -0.5f, 1, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0, 1, 0.2f, 0, 0.4f, 0});
    const Matrix5x4 dense = matrix({0.5f, 0.2f, 0.1f,  0.05f, 0.3f,  0.6f, 0.2f,  0.1f,   0.1f,  0.1f,
                                    0.7f, 0.2f, 0.05f, 0.05f, 0.05f, 0.8f, 0.01f, -0.02f, 0.03f, 0.0f});
    const Matrix5x4 swap = matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    const Matrix5x4 cases[][2] = {{sparse, sparse},  {negative, sparse}, {sparse, negative},
                                  {dense, negative}, {swap, sparse},     {sparse, swap}};
    for (BufferPrecision second :
         {BufferPrecision::Precision8UIntNormalized, BufferPrecision::Precision16UIntNormalized})
        for (const auto& pair : cases) {
            std::vector<Pixel> want;
            auto source = everyLevel(want);
            auto first = std::make_shared<ColorMatrixNode>();
            first->setProperty(ColorMatrixNode::kColorMatrix, pair[0]);
            first->setSource(0, source);
            auto top = std::make_shared<ColorMatrixNode>();
            top->setProperty(ColorMatrixNode::kColorMatrix, pair[1]);
            top->setBufferPrecision(second);
            top->setSource(0, first);
            for (Pixel& p : want) p = matrixFormula(pair[1], matrixFormula(pair[0], p, 255.0f), unormLevels(second));
            const RectI all = source->pixelBounds();
            expectSameBits(readColors(*top, all), want);

            std::vector<std::uint8_t> bytes(want.size() * 4);
            storeRow(DxgiFormat::B8G8R8A8UNorm, want.data(), bytes.data(), int(want.size()));
            auto target = Bitmap::create(std::uint32_t(all.x1), std::uint32_t(all.y1), DxgiFormat::B8G8R8A8UNorm);
            drawImage(*target, *top, all, 1.0f, CompositeMode::Copy);
            EXPECT_EQ(target->copyToMemory(all), bytes);
        }
}

// A source of floats may hold infinities and NaN, where a zero factor still matters
// (inf * 0 is NaN): the rounded output must follow the whole formula.
TEST(PointwiseRounding, ZeroTermsCountOverFloatSources) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Pixel> in = {
        {inf, 0.5f, 0.25f, 1.0f}, {0.5f, std::nanf(""), -inf, 0.5f}, {0.2f, 0.4f, 0.6f, 0.8f}};
    const Matrix5x4 m = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01f, 0});
    auto node = std::make_shared<ColorMatrixNode>();
    node->setProperty(ColorMatrixNode::kColorMatrix, m);
    node->setBufferPrecision(BufferPrecision::Precision8UIntNormalized);
    node->setSource(0, floatBitmap(3, 1, in));
    std::vector<Pixel> want;
    for (const Pixel& p : in) want.push_back(matrixFormula(m, p, 255.0f));
    expectSameBits(readColors(*node, {0, 0, 3, 1}), want);
}

struct GammaCase {
    const char* what;
    float amplitude[4], offset[4];
    bool disabled[4];
    bool clamp;
    float exponent[4] = {1, 1, 1, 1};
};

Pixel gammaFormula(const GammaCase& g, const Pixel& p) {
    Pixel s = unpremultiply(p);
    float* c[4] = {&s.r, &s.g, &s.b, &s.a};
    for (int i = 0; i < 4; ++i)
        if (!g.disabled[i])
            *c[i] = g.exponent[i] == 1.0f ? g.amplitude[i] * *c[i] + g.offset[i]
                                          : g.amplitude[i] * std::pow(*c[i], g.exponent[i]) + g.offset[i];
    return g.clamp ? clampStraightAndPremultiply(s) : premultiply(s);
}

std::shared_ptr<GammaTransferNode> gammaNode(const GammaCase& g, ImagePtr source, BufferPrecision precision) {
    auto node = std::make_shared<GammaTransferNode>();
    for (std::uint32_t i = 0; i < 4; ++i) {
        node->setProperty(4 * i, g.amplitude[i]);
        node->setProperty(4 * i + 1, g.exponent[i]);
        node->setProperty(4 * i + 2, g.offset[i]);
        node->setProperty(4 * i + 3, g.disabled[i]);
    }
    node->setProperty(GammaTransferNode::kClampOutput, g.clamp);
    node->setBufferPrecision(precision);
    node->setSource(0, std::move(source));
    return node;
}

// Opaque rows skip the division and take powers from tables; the curves keep alpha at 1 or not,
// clamp or not, leave channels alone or not; rounded to the 8-bit levels the input has, to 16 bits, or not at all.
// The second row has one translucent pixel, so its segment goes the general way.
TEST(PointwiseRounding, LinearGammaTransferOverOpaqueRowsGivesTheFormula) {
    const GammaCase cases[] = {
        {"red scaled, blue raised", {0.95f, 1, 1, 1}, {0, 0, 0.02f, 0}, {}, false},
        {"clamped, alpha pushed above 1", {1.3f, 1, 1, 1.2f}, {-0.1f, 0, 0.3f, 0}, {false, true, false, false}, true},
        {"alpha halved", {1.1f, 1, 1, 0.5f}, {0, 0.1f, 0, 0}, {}, false},
        {"identities, clamped", {1, 1, 1, 1}, {0, 0, 0, 0}, {false, true, false, false}, true},
        {"alpha offset to 1 exactly", {1, 0.8f, 1, 0.5f}, {0, 0, 0, 0.5f}, {}, false},
        {"powers", {1.1f, 1, 0.9f, 1}, {0, 0.05f, 0, 0}, {}, false, {2.2f, 0.45f, 1, 1}},
        {"powers on alpha too, clamped",
         {1.3f, 1, 1, 1},
         {-0.1f, 0, 0, 0},
         {false, false, true, false},
         true,
         {0.5f, 3, 2, 2}},
    };
    constexpr int kW = 300;
    auto source = Bitmap::create(kW, 2, DxgiFormat::R8G8B8A8UNorm, AlphaMode::Premultiplied);
    std::vector<std::uint8_t> bytes;
    std::vector<Pixel> in;
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < kW; ++i) {
            const std::uint8_t a = y == 1 && i == 37 ? 128 : 255;
            const std::uint8_t r = std::uint8_t(i), g = std::uint8_t(255 - i), b = std::uint8_t(i * 5);
            bytes.insert(bytes.end(), {r, g, b, a});
            constexpr float k = 1.0f / 255.0f;
            in.push_back({float(r) * k, float(g) * k, float(b) * k, float(a) * k});
        }
    source->copyFromMemory({0, 0, kW, 2}, bytes, std::size_t(kW) * 4);
    for (const GammaCase& g : cases)
        for (BufferPrecision precision :
             {BufferPrecision::Precision8UIntNormalized, BufferPrecision::Precision16UIntNormalized,
              BufferPrecision::Precision32Float}) {
            SCOPED_TRACE(testing::Message() << g.what << ", precision " << int(precision));
            const float levels = unormLevels(precision);
            std::vector<Pixel> want;
            for (const Pixel& p : in) {
                Pixel q = gammaFormula(g, p);
                want.push_back(levels == 0 ? q
                                           : Pixel{roundTo(q.r, levels), roundTo(q.g, levels), roundTo(q.b, levels),
                                                   roundTo(q.a, levels)});
            }
            expectSameBits(readColors(*gammaNode(g, source, precision), {0, 0, kW, 2}), want);
        }
}

// A power curve read from its table gives transferPlane's bits at every 8-bit level.
TEST(PointwiseRounding, PowerTablesHoldTheCurveAtEveryLevel) {
    const float curves[][3] = {{1.0f, 2.2f, 0.0f}, {0.9f, 0.4545f, 0.05f}, {1.3f, 3.0f, -0.1f}, {1.0f, 0.0f, 0.0f}};
    for (const auto& c : curves) {
        float table[256];
        powerTable(table, c[0], c[1], c[2]);
        Planes byFormula, byTable;
        for (int level = 0; level < 256; ++level)
            byFormula.r[level] = byTable.r[level] = float(level) * (1.0f / 255.0f);
        transferPlane(byFormula.r, 256, c[0], c[1], c[2]);
        tablePlane(byTable.r, 256, table);
        EXPECT_EQ(std::memcmp(byFormula.r, byTable.r, sizeof byTable.r), 0) << "exponent " << c[1];
    }
}

// Unrounded, an identity curve still turns -0 into +0 and keeps what lies outside [0, 1].
TEST(PointwiseRounding, LinearGammaTransferOverOpaqueFloatsKeepsTheFormulasBits) {
    const std::vector<Pixel> in = {{-0.0f, 0.5f, 2.0f, 1.0f}, {-0.25f, -0.0f, 0.0f, 1.0f}};
    const GammaCase g{"identity curves", {1, 1, 1, 1}, {0, 0, 0, 0}, {false, true, false, false}, false};
    std::vector<Pixel> want;
    for (const Pixel& p : in) want.push_back(gammaFormula(g, p));
    auto node = gammaNode(g, floatBitmap(2, 1, in), BufferPrecision::Precision32Float);
    expectSameBits(readColors(*node, {0, 0, 2, 1}), want);
}

// Every instruction set the kernels are built for gives the bits of the baseline: a chain of
// every kernel kind (straight and clamped, sparse and dense matrices; curves with a power,
// linear ones over opaque and translucent rows; 8-bit, 16-bit and float in between) over a row
// with a tail shorter than any vector, read as colours and drawn byte to byte.
TEST(PointwiseRounding, EveryInstructionSetGivesTheBaselineBits) {
    std::vector<Pixel> unused;
    auto source = everyLevel(unused, 263);
    auto straight = std::make_shared<ColorMatrixNode>();
    straight->setProperty(ColorMatrixNode::kColorMatrix,
                          matrix({0.8f, 0, 0, 0, 0.3f, 1, 0, 0, 0, -0.2f, 1, 0, 0, 0, 0, 0.9f, 0, 0, 0.05f, 0}));
    straight->setProperty(ColorMatrixNode::kAlphaMode, std::uint32_t(1));
    straight->setProperty(ColorMatrixNode::kClampOutput, true);
    straight->setSource(0, source);
    auto power = std::make_shared<GammaTransferNode>();
    power->setProperty(GammaTransferNode::kGreenExponent, 2.2f);
    power->setProperty(GammaTransferNode::kRedOffset, 0.1f);
    power->setBufferPrecision(BufferPrecision::Precision32Float);
    power->setSource(0, straight);
    auto sparse = std::make_shared<ColorMatrixNode>();
    sparse->setProperty(ColorMatrixNode::kColorMatrix,
                        matrix({0, 1, 0, 0, 0.9f, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.01f, 0, 0}));
    sparse->setBufferPrecision(BufferPrecision::Precision8UIntNormalized);
    sparse->setSource(0, power);
    auto linear = gammaNode({"linear", {0.95f, 1, 1, 1}, {0, 0, 0.02f, 0}, {}, false}, sparse,
                            BufferPrecision::Precision8UIntNormalized);
    auto dense = std::make_shared<ColorMatrixNode>();
    dense->setProperty(ColorMatrixNode::kColorMatrix,
                       matrix({0.5f, 0.2f, 0.1f,  0.05f, 0.3f,  0.6f, 0.2f,  0.1f,   0.1f,  0.1f,
                               0.7f, 0.2f, 0.05f, 0.05f, 0.05f, 0.8f, 0.01f, -0.02f, 0.03f, 0}));
    dense->setBufferPrecision(BufferPrecision::Precision16UIntNormalized);
    dense->setSource(0, linear);
    auto top = gammaNode({"clamped", {1.2f, 1, 0.9f, 1}, {0, 0.05f, 0, 0}, {}, true}, dense,
                         BufferPrecision::Precision8UIntNormalized);
    const RectI all = source->pixelBounds();
    auto render = [&] {
        auto target = Bitmap::create(std::uint32_t(all.x1), std::uint32_t(all.y1), DxgiFormat::B8G8R8A8UNorm);
        drawImage(*target, *top, all, 1.0f, CompositeMode::Copy);
        return std::make_pair(readColors(*top, all), target->copyToMemory(all));
    };
    compareWithBaselineIsa(render, [](const auto& got, const auto& baseline) {
        expectSameBits(got.first, baseline.first);
        EXPECT_EQ(got.second, baseline.second);
    });
}

}  // namespace
}  // namespace gfx::render::test
