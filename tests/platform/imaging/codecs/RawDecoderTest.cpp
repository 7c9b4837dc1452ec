/*
 * Opens DNG fixtures and checks the reported facts, the developed RGB48 image and the smaller
 * image embedded in the file. Developed pixels are compared with the curve that bt709 computes.
 * Embedded images come back as decoders of their own, so they are read with the same frame and
 * decodeFrame calls as the main image.
 */
#include "platform/imaging/codecs/RawFacts.h"
#include "tests/platform/imaging/codecs/WideSamples.h"

namespace imaging::codecs::test {
namespace {

// The fixture's camera space is linear sRGB, so a linear level L develops to BT.709's curve.
double bt709(double linear) { return linear < 0.018 ? 4.5 * linear : 1.099 * std::pow(linear, 0.45) - 0.099; }

TEST(RawDecoder, DngOpensThroughTheTiffSignatureAsAdng) {
    auto decoder = openFixture(set2("dng_linear.dng"));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->container().codec, CodecKind::Adng);
    const FrameFacts& f = *decoder->frame(0).value();
    const auto& r = std::get<RawFacts>(f.details);
    EXPECT_TRUE(r.dng);
    EXPECT_EQ(r.make, "Fixture");
    EXPECT_EQ(r.orientation, 6);
    // Delivered as stored: the orientation is reported, not applied.
    EXPECT_EQ(f.width, 32u);
    EXPECT_EQ(f.height, 24u);
    ASSERT_EQ(f.layout, PixelLayout::RGB48);
}

TEST(RawDecoder, DevelopedImageFollowsTheLinearRamp) {
    auto decoder = openFixture(set2("dng_linear.dng"));
    ASSERT_TRUE(decoder);
    const FrameFacts& f = *decoder->frame(0).value();
    const std::vector<std::uint8_t> px = decodeFrame(*decoder);
    for (std::uint32_t x = 0; x < f.width; ++x) {
        // Column x of 32 has linear level x / 31, so column 0 expects 0 and column 31 expects
        // 65535. The ramp runs along x, so one row is enough, and 3% of full scale is allowed for
        // the development.
        const double want = 65535.0 * bt709(double(x) / (f.width - 1));
        for (std::uint32_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(u16At(px, (5 * f.width + x) * 3 + c), want, 0.03 * 65535) << "column " << x << " channel " << c;
        }
    }
}

TEST(RawDecoder, EmbeddedPreviewServesAsPreviewAndThumbnails) {
    auto decoder = openFixture(set2("dng_linear.dng"));
    ASSERT_TRUE(decoder);
    EmbeddedImages& e = embedded(*decoder);
    // All three routes must lead to the same 16 x 8 image, so they share one set of checks.
    Result<std::unique_ptr<Decoder>> images[] = {e.preview(), e.thumbnail(), e.frameThumbnail(0)};
    for (auto& image : images) {
        ASSERT_TRUE(image.isOk()) << image.status().message();
        const FrameFacts& p = *image.value()->frame(0).value();
        EXPECT_EQ(p.width, 16u);
        EXPECT_EQ(p.height, 8u);
        ASSERT_EQ(p.layout, PixelLayout::RGB24);
        const std::vector<std::uint8_t> px = decodeFrame(*image.value());
        EXPECT_EQ(px[0], 200);
        EXPECT_EQ(px[1], 30);
    }
    EXPECT_EQ(e.frameThumbnail(1).code(), WINCODEC_ERR_FRAMEMISSING);
}

// A preview that claims 26072x18761 pixels in a 5.5-KB file is refused before libraw allocates
// for it (1.95 GB); the developed image still decodes.
TEST(RawDecoder, PreviewLargerThanTheFileCouldHoldIsRefused) {
    auto decoder = findCodec(CodecKind::Raw)->open(fixtureSource("fuzz/dng_thumbnail_huge_allocation.dng"));
    ASSERT_TRUE(decoder.isOk()) << decoder.status().message();
    EmbeddedImages& e = embedded(*decoder.value());
    EXPECT_EQ(e.preview().code(), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    EXPECT_EQ(e.frameThumbnail(0).code(), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    // Runs after both refusals on the same decoder, showing that they leave it usable. RGB48 takes
    // 6 bytes per pixel, so 32 x 24 gives 4608 bytes.
    EXPECT_EQ(decodeFrame(*decoder.value()).size(), std::size_t{32} * 24 * 6);
}

}  // namespace
}  // namespace imaging::codecs::test
