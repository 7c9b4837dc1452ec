/*
 * Checks that drawing through the shortcuts for 8-bit bitmaps stores the same bytes as rendering
 * float pixels and converting them at the end. Small helpers build the inputs (raw bitmaps, a
 * three-node colour chain, crops), and generalCopy and generalDraw recompute the expected bytes
 * from readColors on the same image. Where a shortcut may or may not apply, the tests also ask
 * PointwiseChain or ByteSink directly, because equal pixels alone would not tell which path
 * produced them.
 */
#include "RenderTestUtil.h"

#include <algorithm>

#include "platform/graphics/render/ByteSink.h"
#include "platform/graphics/render/Composite.h"
#include "platform/graphics/render/PointwiseChain.h"
#include "platform/graphics/render/VirtualBitmap.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/CropNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"
#include "platform/graphics/render/effects/SharpenNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace gfx::render::test {
namespace {

// 8-bit bytes with transparent pixels, colour above alpha and every channel value.
std::shared_ptr<Bitmap> byteBitmap(int w, int h, DxgiFormat format, AlphaMode alpha) {
    // The products wrap modulo 256. Pixel 1 gets the bytes 7, 18, 3, 11, so a colour lies above
    // its alpha; pixel 9 gets 63, 122, 27, 0, colour under zero alpha. The factors 7, 13 and 3 are
    // odd, so each of the first three channels runs through all 256 values once in 256 pixels;
    // smaller bitmaps see only some of them.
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
    // The entries differ from channel to channel, so red and blue swapped between the RGBA and
    // BGRA layouts would change the result.
    m.m[0][0] = 0.8f, m.m[1][0] = 0.3f, m.m[2][1] = -0.2f, m.m[4][2] = 0.05f, m.m[3][3] = 0.9f;
    straight->setProperty(ColorMatrixNode::kColorMatrix, m);
    straight->setProperty(ColorMatrixNode::kAlphaMode, std::uint32_t(1));
    straight->setProperty(ColorMatrixNode::kClampOutput, true);
    // Each node has its own precision, so a fused pass has to round between the steps just as
    // separately rendered nodes would.
    straight->setBufferPrecision(BufferPrecision::Precision16UIntNormalized);
    straight->setSource(0, std::move(source));
    auto gamma = std::make_shared<GammaTransferNode>();
    gamma->setProperty(GammaTransferNode::kGreenExponent, 2.2f);
    gamma->setProperty(GammaTransferNode::kRedOffset, 0.1f);
    gamma->setBufferPrecision(BufferPrecision::Precision32Float);
    gamma->setSource(0, straight);
    auto premultiplied = std::make_shared<ColorMatrixNode>();
    Matrix5x4 k;
    // A red of 0.9 becomes 1.26 here and no clamp is set on this node, so values beyond one can
    // reach the final rounding or the store.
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
        // Opacity scales all four channels and comes before the division by alpha, so in a
        // straight target it ends up in alpha alone: colour 0.3 with alpha 0.5 at opacity 0.6
        // becomes 0.18 and 0.3, which is still a straight colour of 0.6.
        p = {p.r * opacity, p.g * opacity, p.b * opacity, p.a * opacity};
        if (alpha == AlphaMode::Straight) p = unpremultiply(p);
    }
    std::vector<std::uint8_t> bytes(px.size() * 4);
    // The pixels are packed without padding between rows, so the whole region is stored as a
    // single long row.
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
    // Neither the source width 263 nor the target width 270 is a multiple of 64, and 5 rows do not
    // divide into tiles of 2, so the source's right and bottom edges fall inside tiles.
    const RenderOptions options{64, 2, std::nullopt};
    const std::optional<BufferPrecision> tops[] = {std::nullopt, BufferPrecision::Precision8UIntNormalized};
    // The loops make 96 combinations. Ignore is tried as a source mode only; the targets are
    // premultiplied or straight.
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
                            // Copy replaces the whole region, including the part beyond the
                            // source, so the new target's initial contents do not matter.
                            drawImage(*target, *chain, region, opacity, CompositeMode::Copy, options);
                            // The expected side renders the same chain again with the same tile
                            // options, so the way of storing is what differs between the two.
                            EXPECT_EQ(target->copyToMemory(region),
                                      generalCopy(*chain, region, targetFormat, targetAlpha, opacity, options));
                        }
}

// The rectangle holds edges, not a size: left, top, right, bottom. Border 0 keeps the partial
// coverage of cut pixels, and border 1 snaps the edges to whole pixels.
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
    // For pixel 0 and the span 0.5 to 16 this is 1 - 0.5 = 0.5. A pixel outside the span gives a
    // negative difference, as 8 - 12 = -4 for pixel 12 and a span ending at 8, which the clamp
    // turns into 0.
    return std::clamp(std::min(p + 1.0, hi) - std::max(double(p), lo), 0.0, 1.0);
}

// A crop to the bounds (what a drawn source rectangle and a realizer's crop back to its source
// usually are) must leave the fused pass where it keeps every pixel whole and its rounding gives
// them back, and run wherever either fails; the pixels are the cut source's both ways, in tiles
// and from bytes to bytes.
TEST(FusedDraw, CropLeavesThePassOnlyWhereItKeepsEveryPixel) {
    enum class Under { Bytes, StraightBytes, Floats, SharpenedBytes };
    // One crop over one kind of image. The region matters as much as the rectangle, since whether
    // the crop can be left out is decided for the pixels asked for and not for the whole image.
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
    // Zero is expected when every pixel in the region has full coverage and the crop's rounding
    // returns it unchanged. A left edge at 0.5 halves column 0, so the crop stays for a region
    // from 0 and drops out for one from 1. The hard border rounds 0.4 to 0 and 7.6 to 8, so
    // nothing is cut. Straight bytes fail on rounding: level 100 under alpha 128 multiplies out to
    // about 50.2 levels, which an 8-bit crop would change.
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
                // The sharpened result is already rounded to 8-bit levels, so rounding to 8 bits
                // again in the crops gives the same values back.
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
        // In the sharpened case the image under the top crop is a crop too, so zero there means
        // that both have left the pass.
        EXPECT_EQ(PointwiseChain(*top).actingOn(c.region).length, c.acting);

        Vector4 r = c.rect;
        // Follows the hard border: the edges are rounded first, after which each pixel is either
        // wholly in or wholly out.
        if (c.border == 1) r = {std::round(r.x), std::round(r.y), std::round(r.z), std::round(r.w)};
        std::vector<Pixel> want;
        for (int y = c.region.y0; y < c.region.y1; ++y) {
            std::vector<Pixel> row;
            for (int x = c.region.x0; x < c.region.x1; ++x) {
                const Pixel& p =
                    source[std::size_t(y - c.region.y0) * std::size_t(c.region.width()) + std::size_t(x - c.region.x0)];
                // Coverage is the product of the horizontal and vertical shares, so a pixel cut in
                // half both ways would keep a quarter. All four channels are scaled alike, which
                // is right for premultiplied colours.
                const float share = float(covered(x, r.x, r.z) * covered(y, r.y, r.w));
                row.push_back({p.r * share, p.g * share, p.b * share, p.a * share});
            }
            // Rounding comes after the scaling, as the crop's output precision applies to its
            // result. Done the other way round, cut pixels would keep values between the levels.
            quantizeRow(top->outputPrecision(), row.data(), int(row.size()));
            want.insert(want.end(), row.begin(), row.end());
        }
        ASSERT_EQ(got.size(), want.size());
        // The tolerance is zero: dropping the crop must not change a pixel at all, whichever
        // number of nodes still acts.
        for (std::size_t i = 0; i < got.size(); ++i) expectNear(got[i], want[i], 0.0f, c.what);

        auto target = Bitmap::create(std::uint32_t(c.region.x1), std::uint32_t(c.region.y1), DxgiFormat::B8G8R8A8UNorm);
        // The same case once more through drawImage, this time comparing stored bytes. The
        // expected colours are stored without a division by alpha.
        drawImage(*target, *top, c.region, 1.0f, CompositeMode::Copy, options);
        std::vector<std::uint8_t> bytes(want.size() * 4);
        storeRow(DxgiFormat::B8G8R8A8UNorm, want.data(), bytes.data(), int(want.size()));
        EXPECT_EQ(target->copyToMemory(c.region), bytes);
    }
}

// What drawImage's general path stores: the rendered colours composited pixel by pixel onto the
// target's bytes (only inside the image for source-over).
std::vector<std::uint8_t> generalDraw(Image& image, const Bitmap& before, const RectI& region, CompositeMode mode,
                                      float opacity, const RenderOptions& options) {
    // The caller passes an untouched copy of the destination as before, because source-over needs
    // the colours that were there ahead of the draw.
    const std::vector<Pixel> px = readColors(image, region, options);
    std::vector<std::uint8_t> bytes = before.copyToMemory(region);
    std::vector<Pixel> d(px.size());
    loadRow(before.format(), bytes.data(), d.data(), int(d.size()));
    applyStoredAlpha(before.alphaMode(), d.data(), int(d.size()));
    // Copy writes the whole region, so pixels beyond the image take its transparent colour;
    // source-over leaves everything outside the image's bounds as it was.
    const RectI inside = mode == CompositeMode::SourceOver ? image.pixelBounds() : region;
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Turns the running index back into coordinates: in a region 40 wide that starts at 0,
        // index 85 is x = 5, y = 2.
        const int x = region.x0 + int(i % std::size_t(region.width())),
                  y = region.y0 + int(i / std::size_t(region.width()));
        if (!inside.contains(RectI{x, y, x + 1, y + 1})) continue;
        const Pixel s{px[i].r * opacity, px[i].g * opacity, px[i].b * opacity, px[i].a * opacity};
        d[i] = composite(mode, s, d[i]);
        // Compositing works on premultiplied colours, so a straight target needs the division by
        // alpha before its bytes are stored.
        if (before.alphaMode() == AlphaMode::Straight) d[i] = unpremultiply(d[i]);
    }
    std::vector<std::uint8_t> drawn(bytes.size());
    storeRow(before.format(), d.data(), drawn.data(), int(d.size()));
    // Only pixels inside are copied from the converted row; the others keep their original bytes.
    // In a straight target the skipped pixels were never divided by alpha again, and colour under
    // zero alpha would not survive the conversion in any case, so storing the whole row would
    // alter pixels that the draw must not touch.
    for (std::size_t i = 0; i < px.size(); ++i) {
        const int x = region.x0 + int(i % std::size_t(region.width())),
                  y = region.y0 + int(i / std::size_t(region.width()));
        if (inside.contains(RectI{x, y, x + 1, y + 1}))
            std::copy_n(drawn.begin() + std::ptrdiff_t(4 * i), 4, bytes.begin() + std::ptrdiff_t(4 * i));
    }
    return bytes;
}

// A region source keeping its pixels as a bitmap does, resident or pulled tile by tile.
class BitmapRegionSource final : public RegionSource {
public:
    // The flag is only reported through resident(); copyRegion delivers the same bytes either way,
    // so both kinds of source must lead to the same picture.
    BitmapRegionSource(std::shared_ptr<Bitmap> pixels, bool resident)
        : m_pixels(std::move(pixels)), m_resident(resident) {}
    std::uint32_t width() const override { return m_pixels->width(); }
    std::uint32_t height() const override { return m_pixels->height(); }
    DxgiFormat format() const override { return m_pixels->format(); }
    AlphaMode alphaMode() const override { return m_pixels->alphaMode(); }
    bool resident() const override { return m_resident; }
    // The stride is that of the caller's buffer and is handed on unchanged.
    void copyRegion(const RectI& r, std::uint8_t* dst, std::size_t stride) override {
        m_pixels->copyStored(r, dst, stride);
    }

private:
    // Shared ownership keeps the bitmap alive for as long as the source is in use.
    std::shared_ptr<Bitmap> m_pixels;
    bool m_resident;
};

// A quarter turn or mirror with whole-pixel offsets moves stored bytes instead of sampling
// working pixels; the bytes must be the general path's in every filter that returns the pixel
// alone, for every stored and target layout, copied or drawn over a destination that shows
// through, under a point-wise chain or none. Sub-pixel offsets, the multi-sample filter and sRGB
// levels are no moves and stay exact the general way.
TEST(FusedDraw, MovedBytesStoreWhatTheGeneralPathStores) {
    constexpr int kW = 37, kH = 11;
    // The flag says whether the matrix alone permits moving bytes; the variant has a say as well.
    struct Orientation {
        const char* what;
        Matrix3x2 m;
        bool moves;
    };
    // The matrices map x' = x * m11 + y * m21 + dx, and y' likewise. The quarter turn gives x' =
    // 11 - y and y' = x, so the source pixel at (0, 0) lands at (10, 0). With the offset raised by
    // 0.5 that pixel would span 10.5 to 11.5 and mix into two columns, which no move of bytes can
    // do.
    const Orientation orientations[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, true},
        {"mirror", {-1, 0, 0, 1, kW, 0}, true},
        {"upside down", {-1, 0, 0, -1, kW + 2, kH + 1}, true},
        {"flip", {1, 0, 0, -1, 3, kH}, true},
        {"quarter turn", {0, 1, -1, 0, kH, 0}, true},
        {"three quarters", {0, -1, 1, 0, 0, kW}, true},
        {"transpose", {0, 1, 1, 0, 1, 2}, true},
        {"transverse", {0, -1, -1, 0, kH, kW}, true},
        {"half a pixel off", {0, 1, -1, 0, kH + 0.5f, 0}, false},
    };
    struct Variant {
        const char* what;
        Interpolation mode;
        std::optional<BufferPrecision> precision;
        bool moves;
    };
    // Half floats still allow a move: their spacing below one is at most 1/2048, far finer than
    // the 1/255 between byte levels, so each level comes back to the same byte.
    const Variant variants[] = {
        {"linear", Interpolation::Linear, std::nullopt, true},
        {"nearest", Interpolation::NearestNeighbor, std::nullopt, true},
        {"cubic", Interpolation::Cubic, std::nullopt, true},
        {"high-quality cubic", Interpolation::HighQualityCubic, std::nullopt, true},
        {"anisotropic", Interpolation::Anisotropic, std::nullopt, true},
        {"half floats", Interpolation::Linear, BufferPrecision::Precision16Float, true},
        {"multi-sample", Interpolation::MultiSampleLinear, std::nullopt, false},
        {"sRGB levels", Interpolation::Linear, BufferPrecision::Precision8UIntNormalizedSrgb, false},
    };
    // Translucent, Opaque, Resident and Pulled are all premultiplied; the last two wrap the bitmap
    // in a VirtualBitmap and differ only in what the region source reports as resident.
    enum class Source { Translucent, Opaque, Straight, Ignored, Resident, Pulled };
    const RenderOptions options{16, 4, std::nullopt};

    const auto check = [&](const Orientation& o, const Variant& v, Source source, DxgiFormat sourceFormat,
                           DxgiFormat targetFormat, AlphaMode targetAlpha, CompositeMode composite, float opacity,
                           bool chain) {
        SCOPED_TRACE(testing::Message() << o.what << ", " << v.what << ", source " << int(source) << "/"
                                        << int(sourceFormat) << ", target " << int(targetFormat) << "/"
                                        << int(targetAlpha) << ", mode " << int(composite) << ", opacity " << opacity
                                        << ", chain " << chain);
        const AlphaMode alpha = source == Source::Straight  ? AlphaMode::Straight
                                : source == Source::Ignored ? AlphaMode::Ignore
                                                            : AlphaMode::Premultiplied;
        auto bitmap = byteBitmap(kW, kH, sourceFormat, alpha);
        if (source == Source::Opaque) {
            std::vector<std::uint8_t> bytes = bitmap->copyToMemory({0, 0, kW, kH});
            // The fourth byte of a pixel is alpha in both layouts, so one loop makes either of
            // them opaque.
            for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
            bitmap->copyFromMemory({0, 0, kW, kH}, bytes, std::size_t(kW) * 4);
        }
        ImagePtr stored = bitmap;
        if (source == Source::Resident || source == Source::Pulled)
            stored = std::make_shared<VirtualBitmap>(
                std::make_shared<BitmapRegionSource>(bitmap, source == Source::Resident));
        auto turn = std::make_shared<Transform2DNode>();
        turn->setSource(0, stored);
        turn->setProperty(Transform2DNode::kTransformMatrix, o.m);
        turn->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(v.mode));
        turn->setBufferPrecision(v.precision);
        const ImagePtr image = chain ? chainOver(turn, BufferPrecision::Precision8UIntNormalized) : ImagePtr(turn);

        // The region is 40 by 39, which holds the 37 by 11 source both upright and turned. The
        // transpose with its offset of 2 ends exactly at row 39, and the rest of the region shows
        // what happens outside the image.
        const RectI region{0, 0, std::max(kW, kH) + 3, std::max(kW, kH) + 2};
        auto target = byteBitmap(region.x1, region.y1, targetFormat, targetAlpha);  // a destination that shows
        // Filled exactly like the target. The draw overwrites the target, and generalDraw needs
        // the earlier contents.
        auto before = byteBitmap(region.x1, region.y1, targetFormat, targetAlpha);
        // ByteSink::of is asked ahead of drawImage, so the image is prepared here under a new
        // epoch first.
        image->prepare({nextPrepareEpoch(), std::nullopt});
        // Without this check a move that was wrongly refused would go unnoticed, since the general
        // path stores the right bytes too. The answer must depend on orientation and variant
        // alone, not on the source, the opacity or the chain.
        EXPECT_EQ(ByteSink::of(*target, *image, composite).has_value(), o.moves && v.moves);
        drawImage(*target, *image, region, opacity, composite, options);
        EXPECT_EQ(target->copyToMemory(region), generalDraw(*image, *before, region, composite, opacity, options));
    };

    // Each of the 9 orientations meets each of the 8 variants in both composite modes, 144 checks
    // on a plain translucent source.
    for (const Orientation& o : orientations)
        for (const Variant& v : variants)
            for (CompositeMode composite : {CompositeMode::SourceOver, CompositeMode::Copy})
                check(o, v, Source::Translucent, DxgiFormat::B8G8R8A8UNorm, DxgiFormat::B8G8R8A8UNorm,
                      AlphaMode::Premultiplied, composite, 1.0f, false);
    // Index 4 is the quarter turn and variants[0] is linear; rows inserted ahead of them in the
    // tables would silently change what the loops below test.
    const Orientation& turn = orientations[4];
    // These 192 checks hold the geometry fixed and vary storage instead. The target stays BGRA, so
    // an RGBA source also needs its red and blue exchanged on the way, and an opacity of 0.6 lets
    // the destination show through even an opaque source.
    for (Source source :
         {Source::Translucent, Source::Opaque, Source::Straight, Source::Ignored, Source::Resident, Source::Pulled})
        for (DxgiFormat sourceFormat : {DxgiFormat::R8G8B8A8UNorm, DxgiFormat::B8G8R8A8UNorm})
            for (AlphaMode targetAlpha : {AlphaMode::Premultiplied, AlphaMode::Straight})
                for (CompositeMode composite : {CompositeMode::SourceOver, CompositeMode::Copy})
                    for (float opacity : {1.0f, 0.6f})
                        for (bool chain : {false, true})
                            check(turn, variants[0], source, sourceFormat, DxgiFormat::B8G8R8A8UNorm, targetAlpha,
                                  composite, opacity, chain);
}

}  // namespace
}  // namespace gfx::render::test
