#include "RenderTestUtil.h"

#include "platform/graphics/render/RowKernels.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"

namespace gfx::render::test {
namespace {

// Row lengths around the vector width and the segment size, so tails and segment joins run.
constexpr int kWidths[] = {1, 7, 8, 9, 255, 256, 257, 600};

std::vector<Pixel> rowOf(int width) {
    std::vector<Pixel> row;
    for (int i = 0; i < width; ++i) {
        float a = i % 5 == 0 ? 0.0f : float(i % 7) / 6.0f;  // transparent pixels too
        row.push_back({a * float(i % 3) / 2.0f, a * float(i % 11) / 10.0f, float(i % 4) * 0.5f, a});
    }
    if (width > 3) row[3] = {std::nanf(""), 2.0f, -1.0f, 0.5f};
    return row;
}

// The documented formula, pixel by pixel, for Straight mode with ClampOutput.
Pixel straightClampedMatrix(const Matrix5x4& mm, Pixel p) {
    const auto& m = mm.m;
    Pixel s = unpremultiply(p);
    Pixel q{s.r * m[0][0] + s.g * m[1][0] + s.b * m[2][0] + s.a * m[3][0] + m[4][0],
            s.r * m[0][1] + s.g * m[1][1] + s.b * m[2][1] + s.a * m[3][1] + m[4][1],
            s.r * m[0][2] + s.g * m[1][2] + s.b * m[2][2] + s.a * m[3][2] + m[4][2],
            s.r * m[0][3] + s.g * m[1][3] + s.b * m[2][3] + s.a * m[3][3] + m[4][3]};
    return clampStraightAndPremultiply(q);
}

void expectSameBits(const Pixel& a, const Pixel& b, int i) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "pixel " << i << ": " << a.r << " " << a.g << " " << a.b << " "
                                                << a.a << " vs " << b.r << " " << b.g << " " << b.b << " " << b.a;
}

TEST(RowKernels, ColorMatrixOnPlanesGivesTheScalarFormulaBitForBit) {
    Matrix5x4 m;
    m.m[0][0] = 0.9f, m.m[1][0] = 0.3f, m.m[2][1] = -0.4f, m.m[3][2] = 0.25f, m.m[4][3] = -0.1f, m.m[4][0] = 0.05f;
    ColorMatrixNode node;
    node.setProperty(ColorMatrixNode::kColorMatrix, m);
    node.setProperty(ColorMatrixNode::kAlphaMode, std::uint32_t(1));
    node.setProperty(ColorMatrixNode::kClampOutput, true);
    node.setSource(0, solid(1, 1, {}));
    node.prepare({nextPrepareEpoch(), std::nullopt});
    for (int width : kWidths) {
        std::vector<Pixel> row = rowOf(width);
        std::vector<Pixel> got = row;
        node.processRow(got.data(), width, 0, 0);
        for (int i = 0; i < width; ++i)
            expectSameBits(got[std::size_t(i)], straightClampedMatrix(m, row[std::size_t(i)]), i);
    }
}

// Gamma transfer without a power runs as one pass; it must give the bits of the documented
// per-channel formula on straight colour, with and without the clamp, a channel disabled.
TEST(RowKernels, LinearGammaTransferGivesTheScalarFormulaBitForBit) {
    for (bool clamp : {false, true}) {
        GammaTransferNode node;
        node.setProperty(GammaTransferNode::kRedAmplitude, 1.3f);
        node.setProperty(GammaTransferNode::kGreenOffset, -0.2f);
        node.setProperty(GammaTransferNode::kBlueDisable, true);
        node.setProperty(GammaTransferNode::kAlphaAmplitude, 0.7f);
        node.setProperty(GammaTransferNode::kAlphaOffset, 0.1f);
        node.setProperty(GammaTransferNode::kClampOutput, clamp);
        node.setSource(0, solid(1, 1, {}));
        node.prepare({nextPrepareEpoch(), std::nullopt});
        for (int width : kWidths) {
            std::vector<Pixel> row = rowOf(width), got = row;
            node.processRow(got.data(), width, 0, 0);
            for (int i = 0; i < width; ++i) {
                Pixel s = unpremultiply(row[std::size_t(i)]);
                Pixel t{1.3f * s.r + 0.0f, 1.0f * s.g + -0.2f, s.b, 0.7f * s.a + 0.1f};
                expectSameBits(got[std::size_t(i)], clamp ? clampStraightAndPremultiply(t) : premultiply(t), i);
            }
        }
    }
}

TEST(RowKernels, QuantisedPlanesReadBackAsStoredBytesDo) {
    for (int width : kWidths) {
        std::vector<Pixel> row = rowOf(width), quantised = row;
        quantizeRow(BufferPrecision::Precision8UIntNormalized, quantised.data(), width);
        for (DxgiFormat format : {DxgiFormat::R8G8B8A8UNorm, DxgiFormat::B8G8R8A8UNorm}) {
            std::vector<std::uint8_t> bytes(std::size_t(width) * 4);
            storeRow(format, row.data(), bytes.data(), width);
            std::vector<Pixel> back(static_cast<std::size_t>(width));
            loadRow(format, bytes.data(), back.data(), width);
            for (int i = 0; i < width; ++i) expectSameBits(back[std::size_t(i)], quantised[std::size_t(i)], i);
        }
    }
}

// The byte-to-byte draw leaves the top's 8-bit quantisation to the store: storing a quantised
// level must give that level back, for every level.
TEST(RowKernels, StoringAQuantisedLevelGivesTheLevel) {
    std::vector<Pixel> px;
    for (int level = 0; level < 256; ++level) {
        float v = float(level) * (1.0f / 255.0f);
        px.push_back({v, v, v, v});
    }
    std::vector<std::uint8_t> bytes(px.size() * 4);
    storeRow(DxgiFormat::R8G8B8A8UNorm, px.data(), bytes.data(), int(px.size()));
    for (int level = 0; level < 256; ++level) EXPECT_EQ(bytes[std::size_t(4 * level)], level);
}

TEST(RowKernels, EightBitRowsKeepChannelOrder) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 9; ++i)
        bytes.insert(bytes.end(), {std::uint8_t(i), std::uint8_t(100 + i), std::uint8_t(200 + i), 255});
    std::vector<Pixel> px(9);
    loadRow(DxgiFormat::B8G8R8A8UNorm, bytes.data(), px.data(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(px[std::size_t(i)].b, float(i) * (1.0f / 255.0f));
        EXPECT_EQ(px[std::size_t(i)].r, float(200 + i) * (1.0f / 255.0f));
    }
    std::vector<std::uint8_t> rgba(bytes.size());
    storeRow(DxgiFormat::R8G8B8A8UNorm, px.data(), rgba.data(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rgba[std::size_t(4 * i)], 200 + i);
        EXPECT_EQ(rgba[std::size_t(4 * i + 2)], i);
    }
}

}  // namespace
}  // namespace gfx::render::test
