#include "RenderTestUtil.h"

#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"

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

}  // namespace
}  // namespace gfx::render::test
