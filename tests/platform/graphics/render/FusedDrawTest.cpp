#include "RenderTestUtil.h"

#include <algorithm>

#include "platform/graphics/render/PointwiseChain.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/CropNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"
#include "platform/graphics/render/effects/SharpenNode.h"

namespace gfx::render::test {
namespace {

// 8-bit bytes with transparent pixels, colour above alpha and every channel value.
std::shared_ptr<Bitmap> byteBitmap(int w, int h, DxgiFormat format, AlphaMode alpha) {
    auto b = Bitmap::create(std::uint32_t(w), std::uint32_t(h), format, alpha);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), {std::uint8_t(i * 7), std::uint8_t(i * 13 + 5), std::uint8_t(i * 3),
                                   std::uint8_t(i % 9 == 0 ? 0 : i * 11)});
    b->copyFromMemory({0, 0, w, h}, bytes, std::size_t(w) * 4);
    return b;
}

// Straight matrix with clamp, a curve with a real exponent, then an unclamped premultiplied
// matrix; 16-bit and float precision in between, the top's given (else the inputs' widest).
ImagePtr chainOver(ImagePtr source, std::optional<BufferPrecision> topPrecision) {
    auto straight = std::make_shared<ColorMatrixNode>();
    Matrix5x4 m;
    m.m[0][0] = 0.8f, m.m[1][0] = 0.3f, m.m[2][1] = -0.2f, m.m[4][2] = 0.05f, m.m[3][3] = 0.9f;
    straight->setProperty(ColorMatrixNode::kColorMatrix, m);
    straight->setProperty(ColorMatrixNode::kAlphaMode, std::uint32_t(1));
    straight->setProperty(ColorMatrixNode::kClampOutput, true);
    straight->setBufferPrecision(BufferPrecision::Precision16UIntNormalized);
    straight->setSource(0, std::move(source));
    auto gamma = std::make_shared<GammaTransferNode>();
    gamma->setProperty(GammaTransferNode::kGreenExponent, 2.2f);
    gamma->setProperty(GammaTransferNode::kRedOffset, 0.1f);
    gamma->setBufferPrecision(BufferPrecision::Precision32Float);
    gamma->setSource(0, straight);
    auto premultiplied = std::make_shared<ColorMatrixNode>();
    Matrix5x4 k;
    k.m[0][0] = 1.4f, k.m[4][1] = -0.05f;
    premultiplied->setProperty(ColorMatrixNode::kColorMatrix, k);
    premultiplied->setBufferPrecision(topPrecision);
    premultiplied->setSource(0, gamma);
    return premultiplied;
}

// What drawImage's general path stores for Copy: the rendered colours times the opacity,
// unpremultiplied for a straight target.
std::vector<std::uint8_t> generalCopy(Image& image, const RectI& region, DxgiFormat format, AlphaMode alpha,
                                      float opacity, const RenderOptions& options) {
    std::vector<Pixel> px = readColors(image, region, options);
    for (Pixel& p : px) {
        p = {p.r * opacity, p.g * opacity, p.b * opacity, p.a * opacity};
        if (alpha == AlphaMode::Straight) p = unpremultiply(p);
    }
    std::vector<std::uint8_t> bytes(px.size() * 4);
    storeRow(format, px.data(), bytes.data(), int(px.size()));
    return bytes;
}

// A point-wise chain over an 8-bit bitmap drawn onto an 8-bit bitmap goes from bytes to bytes;
// it must store exactly what the float tiles give. The target reaches past the source, and the
// small tiles put some wholly inside it (the byte path) and some across its edge (the general
// path); 263 columns leave a tail shorter than a vector.
TEST(FusedDraw, ByteToByteChainStoresWhatTheGeneralPathStores) {
    constexpr int kW = 263, kH = 5;
    const RectI region{0, 0, kW + 7, kH + 1};
    const RenderOptions options{64, 2, std::nullopt};
    const std::optional<BufferPrecision> tops[] = {std::nullopt, BufferPrecision::Precision8UIntNormalized};
    for (DxgiFormat sourceFormat : {DxgiFormat::R8G8B8A8UNorm, DxgiFormat::B8G8R8A8UNorm})
        for (AlphaMode sourceAlpha : {AlphaMode::Premultiplied, AlphaMode::Straight, AlphaMode::Ignore})
            for (DxgiFormat targetFormat : {DxgiFormat::R8G8B8A8UNorm, DxgiFormat::B8G8R8A8UNorm})
                for (AlphaMode targetAlpha : {AlphaMode::Premultiplied, AlphaMode::Straight})
                    for (float opacity : {1.0f, 0.6f})
                        for (const auto& top : tops) {
                            SCOPED_TRACE(testing::Message()
                                         << "source " << int(sourceFormat) << "/" << int(sourceAlpha) << " target "
                                         << int(targetFormat) << "/" << int(targetAlpha) << " opacity " << opacity
                                         << " 8-bit top " << top.has_value());
                            ImagePtr chain = chainOver(byteBitmap(kW, kH, sourceFormat, sourceAlpha), top);
                            auto target = Bitmap::create(std::uint32_t(region.x1), std::uint32_t(region.y1),
                                                         targetFormat, targetAlpha);
                            drawImage(*target, *chain, region, opacity, CompositeMode::Copy, options);
                            EXPECT_EQ(target->copyToMemory(region),
                                      generalCopy(*chain, region, targetFormat, targetAlpha, opacity, options));
                        }
}

std::shared_ptr<CropNode> crop(ImagePtr source, Vector4 rect, std::uint32_t border,
                               std::optional<BufferPrecision> precision) {
    auto node = std::make_shared<CropNode>();
    node->setProperty(CropNode::kSourceRectangle, rect);
    node->setProperty(CropNode::kBorderMode, border);
    node->setBufferPrecision(precision);
    node->setSource(0, std::move(source));
    return node;
}

// The share of pixel [p, p + 1) inside [lo, hi).
double covered(int p, double lo, double hi) {
    return std::clamp(std::min(p + 1.0, hi) - std::max(double(p), lo), 0.0, 1.0);
}

// A crop to the bounds (what a drawn source rectangle and a realizer's crop back to its source
// usually are) must leave the fused pass where it keeps every pixel whole and its rounding gives
// them back, and run wherever either fails; the pixels are the cut source's both ways, in tiles
// and from bytes to bytes.
TEST(FusedDraw, CropLeavesThePassOnlyWhereItKeepsEveryPixel) {
    enum class Under { Bytes, StraightBytes, Floats, SharpenedBytes };
    struct Case {
        const char* what;
        Under under;
        Vector4 rect;
        std::uint32_t border;
        std::optional<BufferPrecision> precision;
        RectI region;
        std::size_t acting;  // nodes left in the pass over the region
    };
    constexpr auto k8 = BufferPrecision::Precision8UIntNormalized, k32 = BufferPrecision::Precision32Float;
    const Case cases[] = {
        {"bounds of 8-bit levels", Under::Bytes, {0, 0, 16, 8}, 0, std::nullopt, {0, 0, 16, 8}, 0},
        {"bounds of a sharpened 8-bit image", Under::SharpenedBytes, {0, 0, 16, 8}, 0, k8, {0, 0, 16, 8}, 0},
        {"half a column cut", Under::Bytes, {0.5f, 0, 16, 8}, 0, std::nullopt, {0, 0, 16, 8}, 1},
        {"past the half column", Under::Bytes, {0.5f, 0, 16, 8}, 0, std::nullopt, {1, 0, 16, 8}, 0},
        {"hard border keeps the whole pixel", Under::Bytes, {0.4f, 0, 16, 7.6f}, 1, std::nullopt, {0, 0, 16, 8}, 0},
        {"region past the rectangle", Under::Bytes, {0, 0, 8, 8}, 0, std::nullopt, {0, 0, 12, 8}, 1},
        {"8-bit crop rounds floats", Under::Floats, {0, 0, 16, 8}, 0, k8, {0, 0, 16, 8}, 1},
        {"float crop over floats", Under::Floats, {0, 0, 16, 8}, 0, k32, {0, 0, 16, 8}, 0},
        {"straight bytes are multiplied out first", Under::StraightBytes, {0, 0, 16, 8}, 0, k8, {0, 0, 16, 8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr under;
        switch (c.under) {
            case Under::Bytes: under = byteBitmap(16, 8, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Premultiplied); break;
            case Under::StraightBytes: under = byteBitmap(16, 8, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Straight); break;
            case Under::Floats: under = pattern(16, 8); break;
            case Under::SharpenedBytes: {
                auto sharpen = std::make_shared<SharpenNode>();
                sharpen->setProperty(SharpenNode::kAmount, 2.0f);
                sharpen->setBufferPrecision(k8);
                sharpen->setSource(0, byteBitmap(16, 8, DxgiFormat::B8G8R8A8UNorm, AlphaMode::Premultiplied));
                // Two crops, as a realizer's crop drawn through a source rectangle gives.
                under = crop(sharpen, {0, 0, 16, 8}, 1, k8);
                break;
            }
        }
        const auto top = crop(under, c.rect, c.border, c.precision);
        const RenderOptions options{8, 4, std::nullopt};
        const std::vector<Pixel> source = readColors(*under, c.region, options);
        const std::vector<Pixel> got = readColors(*top, c.region, options);
        EXPECT_EQ(PointwiseChain(*top).actingOn(c.region).length, c.acting);

        Vector4 r = c.rect;
        if (c.border == 1) r = {std::round(r.x), std::round(r.y), std::round(r.z), std::round(r.w)};
        std::vector<Pixel> want;
        for (int y = c.region.y0; y < c.region.y1; ++y) {
            std::vector<Pixel> row;
            for (int x = c.region.x0; x < c.region.x1; ++x) {
                const Pixel& p =
                    source[std::size_t(y - c.region.y0) * std::size_t(c.region.width()) + std::size_t(x - c.region.x0)];
                const float share = float(covered(x, r.x, r.z) * covered(y, r.y, r.w));
                row.push_back({p.r * share, p.g * share, p.b * share, p.a * share});
            }
            quantizeRow(top->outputPrecision(), row.data(), int(row.size()));
            want.insert(want.end(), row.begin(), row.end());
        }
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) expectNear(got[i], want[i], 0.0f, c.what);

        auto target = Bitmap::create(std::uint32_t(c.region.x1), std::uint32_t(c.region.y1), DxgiFormat::B8G8R8A8UNorm);
        drawImage(*target, *top, c.region, 1.0f, CompositeMode::Copy, options);
        std::vector<std::uint8_t> bytes(want.size() * 4);
        storeRow(DxgiFormat::B8G8R8A8UNorm, want.data(), bytes.data(), int(want.size()));
        EXPECT_EQ(target->copyToMemory(c.region), bytes);
    }
}

}  // namespace
}  // namespace gfx::render::test
