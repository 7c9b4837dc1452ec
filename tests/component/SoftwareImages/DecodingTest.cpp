#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "GifBuilder.h"
#include "IccProfiles.h"
#include "LcmsReference.h"
#include "SoftwareDecodingSupport.h"
#include "component/SoftwareImages/SoftwareImageDecoding.h"

using namespace software_decoding;
using wic_support::FixtureBytes;

namespace {

constexpr std::uint32_t kFrameColour = 0xFF3070B0;      // the large JPEG's frame
constexpr std::uint32_t kThumbnailColour = 0xFFB07030;  // its EXIF thumbnail

DecodeArgs Sized(std::uint32_t width, std::uint32_t height, DecodeImageDimensionsMode mode,
                 DecodeImageEmbeddedThumbnailMode thumbnail = DecodeImageEmbeddedThumbnailMode::None) {
    DecodeArgs args;
    args.width = width;
    args.height = height;
    args.dimensionsMode = mode;
    args.thumbnailMode = thumbnail;
    return args;
}

TEST(SoftwareDecoding, AutoModeTakesTheExifThumbnailOnlyWhenItCoversTheRequest) {
    // JPEG has no container preview or thumbnail: those requests fail and the frame's EXIF
    // thumbnail is the candidate.
    const auto bytes = FixtureBytes("software_large_thumbnail.jpg");
    const auto fit = DecodeImageDimensionsMode::FitWithin;
    const auto autoMode = DecodeImageEmbeddedThumbnailMode::Auto;

    const Pixels small = PixelsOf(Decoded(bytes, Sized(100, 100, fit, autoMode)));
    EXPECT_EQ(small.width, 100u);
    EXPECT_EQ(small.height, 75u);
    EXPECT_TRUE(Near(small.at(50, 37), kThumbnailColour, 6)) << std::hex << small.at(50, 37);

    const Pixels large = PixelsOf(Decoded(bytes, Sized(200, 200, fit, autoMode)));
    EXPECT_EQ(large.width, 200u);
    EXPECT_EQ(large.height, 150u);
    EXPECT_TRUE(Near(large.at(100, 75), kFrameColour, 6)) << std::hex << large.at(100, 75);

    // Without Auto the frame is decoded whatever the size.
    const Pixels frame = PixelsOf(Decoded(bytes, Sized(100, 100, fit)));
    EXPECT_EQ(frame.width, 100u);
    EXPECT_TRUE(Near(frame.at(50, 37), kFrameColour, 6));
}

TEST(SoftwareDecoding, ExplicitEmbeddedModesUseTheirImageOrFail) {
    const auto bytes = FixtureBytes("software_large_thumbnail.jpg");
    const Pixels thumbnail =
        PixelsOf(Decoded(bytes, Sized(0, 0, {}, DecodeImageEmbeddedThumbnailMode::FrameThumbnail)));
    EXPECT_EQ(thumbnail.width, 160u);
    EXPECT_EQ(thumbnail.height, 120u);
    EXPECT_TRUE(Near(thumbnail.at(80, 60), kThumbnailColour, 6));

    EXPECT_EQ(Decode(bytes, Sized(0, 0, {}, DecodeImageEmbeddedThumbnailMode::ContainerThumbnail)).second,
              WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_LT(Decode(bytes, Sized(0, 0, {}, DecodeImageEmbeddedThumbnailMode::ContainerPreview)).second, 0);
    // A BMP has no thumbnail of any kind: Auto falls back to the frame.
    const auto bmp = Bmp24(40, 20, std::vector<std::uint32_t>(800, 0x102030));
    const Pixels frame = PixelsOf(
        Decoded(bmp, Sized(10, 10, DecodeImageDimensionsMode::FitWithin, DecodeImageEmbeddedThumbnailMode::Auto)));
    EXPECT_EQ(frame.width, 10u);
    EXPECT_EQ(frame.height, 5u);
}

TEST(SoftwareDecoding, SizeModesThroughTheHelper) {
    std::vector<std::uint32_t> rgb(600 * 400);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const auto bytes = Bmp24(600, 400, rgb);
    struct Case {
        std::uint32_t width, height;
        DecodeImageDimensionsMode mode;
        std::uint32_t expectedWidth, expectedHeight;
    };
    const auto exact = DecodeImageDimensionsMode::Exact, fit = DecodeImageDimensionsMode::FitWithin;
    const Case cases[] = {
        {300, 0, exact, 300, 200},
        {0, 100, exact, 150, 100},
        {120, 90, exact, 120, 90},
        {1000, 1000, fit, 600, 400},
        {300, 300, fit, 300, 200},
        {0, 100, fit, 150, 100},
        {300, 0, static_cast<DecodeImageDimensionsMode>(7), 300, 200},
    };
    for (const auto& c : cases) {
        const Pixels out = PixelsOf(Decoded(bytes, Sized(c.width, c.height, c.mode)));
        EXPECT_EQ(out.width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(out.height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST(SoftwareDecoding, OutputSizeNeverHasAZeroSide) {
    using OrvinellComponent::SoftwareImages::ComputeOutputSize;
    using OrvinellComponent::SoftwareImages::PixelSize;
    struct Case {
        PixelSize current, requested;
        DecodeImageDimensionsMode mode;
        PixelSize expected;
    };
    const auto exact = DecodeImageDimensionsMode::Exact, fit = DecodeImageDimensionsMode::FitWithin;
    const Case cases[] = {
        {{10000, 10}, {1, 1}, fit, {1, 1}},
        {{10000, 10}, {100, 0}, exact, {100, 1}},  // 0.1 rounds to 0 without the floor of 1
        {{10, 10000}, {0, 1}, exact, {1, 1}},
        {{600, 400}, {100, 0}, fit, {100, 67}},
        {{600, 400}, {0, 0}, exact, {600, 400}},
    };
    for (const auto& c : cases) {
        const PixelSize out = ComputeOutputSize(c.current, c.requested, c.mode);
        EXPECT_EQ(out, c.expected) << c.current.width << "x" << c.current.height << " to " << c.requested.width << "x"
                                   << c.requested.height;
    }
}

TEST(SoftwareDecoding, OrientationSixSwapsTheLimitsAndTurnsUpright) {
    // Stored 60x40: red, green over blue, white. Turned a quarter clockwise it is 40x60 with blue,
    // red over white, green.
    const auto bytes = FixtureBytes("software_orientation6.jpg");
    const auto check = [](const Pixels& p) {
        const std::uint32_t qx = p.width / 4, qy = p.height / 4;
        EXPECT_TRUE(Near(p.at(qx, qy), 0xFF0000FF, 24)) << std::hex << p.at(qx, qy);
        EXPECT_TRUE(Near(p.at(3 * qx, qy), 0xFFFF0000, 24)) << std::hex << p.at(3 * qx, qy);
        EXPECT_TRUE(Near(p.at(qx, 3 * qy), 0xFFFFFFFF, 24)) << std::hex << p.at(qx, 3 * qy);
        EXPECT_TRUE(Near(p.at(3 * qx, 3 * qy), 0xFF00FF00, 24)) << std::hex << p.at(3 * qx, 3 * qy);
    };
    const Pixels whole = PixelsOf(Decoded(bytes));
    EXPECT_EQ(whole.width, 40u);
    EXPECT_EQ(whole.height, 60u);
    check(whole);

    // 20 wide and 30 tall upright is 30 by 20 stored: half the size. Unswapped limits would give 13x20.
    const Pixels fitted = PixelsOf(Decoded(bytes, Sized(20, 30, DecodeImageDimensionsMode::FitWithin)));
    EXPECT_EQ(fitted.width, 20u);
    EXPECT_EQ(fitted.height, 30u);
    check(fitted);
}

// A JPEG thumbnail comes from the decoder's reduced-size decode (800x600 at 1/8, then Fant the
// rest of the way): it stays within a few levels of ImageMagick's block mean of the whole image.
TEST(SoftwareDecoding, ReducedJpegThumbnailStaysCloseToTheAreaMean) {
    const Pixels ours =
        PixelsOf(Decoded(FixtureBytes("jpeg_scaled_plasma.jpg"), Sized(40, 40, DecodeImageDimensionsMode::FitWithin)));
    const Pixels reference = PixelsOf(Decoded(FixtureBytes("jpeg_scaled_plasma_40x30.png")));
    ASSERT_EQ(ours.width, 40u);
    ASSERT_EQ(ours.height, 30u);
    ASSERT_EQ(reference.argb.size(), ours.argb.size());
    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < ours.argb.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(int(ours.argb[i] >> shift & 0xFF) - int(reference.argb[i] >> shift & 0xFF));
            total += d;
            worst = std::max(worst, d);
        }
    // Measured: 0.62 on average and 3 at worst (the whole decode and Fant: 0.50 and 1).
    EXPECT_LT(total / (ours.argb.size() * 3), 1.0);
    EXPECT_LE(worst, 4);
}

// Stored 480x320 (blue, red over white, green) with orientation 6: upright it is white, blue over
// green, red, at the reduced sizes as at full size.
TEST(SoftwareDecoding, ReducedJpegThumbnailTurnsUpright) {
    const auto bytes = FixtureBytes("jpeg_scaled_orientation6.jpg");
    struct Case {
        std::uint32_t width, height;  // asked for, upright
        std::uint32_t expectedWidth, expectedHeight;
    };
    const Case cases[] = {{40, 60, 40, 60}, {50, 70, 47, 70}, {160, 240, 160, 240}, {0, 0, 320, 480}};
    for (const Case& c : cases) {
        const Pixels p = PixelsOf(Decoded(bytes, Sized(c.width, c.height, DecodeImageDimensionsMode::FitWithin)));
        ASSERT_EQ(p.width, c.expectedWidth) << c.width;
        ASSERT_EQ(p.height, c.expectedHeight) << c.width;
        const std::uint32_t qx = p.width / 4, qy = p.height / 4;
        EXPECT_TRUE(Near(p.at(qx, qy), 0xFFFFFFFF, 8)) << c.width << " " << std::hex << p.at(qx, qy);
        EXPECT_TRUE(Near(p.at(3 * qx, qy), 0xFF0000FF, 8)) << c.width << " " << std::hex << p.at(3 * qx, qy);
        EXPECT_TRUE(Near(p.at(qx, 3 * qy), 0xFF00FF00, 8)) << c.width << " " << std::hex << p.at(qx, 3 * qy);
        EXPECT_TRUE(Near(p.at(3 * qx, 3 * qy), 0xFFFF0000, 8)) << c.width << " " << std::hex << p.at(3 * qx, 3 * qy);
    }
}

class GifFrames : public ::testing::Test {
protected:
    // An 8x6 screen: frame 0 red, frame 1 green, frame 2 a 3x2 blue patch at (2, 2).
    const std::vector<std::uint8_t> gif = GifBuilder(8, 6, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF})
                                              .Add(GifBuilder::Solid(0, 0, 8, 6, 0))
                                              .Add(GifBuilder::Solid(0, 0, 8, 6, 1))
                                              .Add(GifBuilder::Solid(2, 2, 3, 2, 2))
                                              .Build();
    DecodeArgs Frame(std::uint32_t index, bool clamp = false, bool compose = false) const {
        DecodeArgs args;
        args.frameIndex = index;
        args.clampFrameIndex = clamp;
        args.composeFrame = compose;
        return args;
    }
};

TEST_F(GifFrames, FrameIndexIsClampedOnlyWhenAsked) {
    EXPECT_EQ(PixelsOf(Decoded(gif, Frame(1))).at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelsOf(Decoded(gif, Frame(5, true))).at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelsOf(Decoded(gif, Frame(3, true))).at(0, 0), 0xFFFF0000u);
    const auto [bitmap, code] = Decode(gif, Frame(5));
    EXPECT_LT(code, 0);
    EXPECT_FALSE(bitmap);
}

TEST_F(GifFrames, ComposedFramesCoverTheScreenAndSizesFollowTheFrame) {
    const Pixels alone = PixelsOf(Decoded(gif, Frame(2)));
    EXPECT_EQ(alone.width, 3u);
    EXPECT_EQ(alone.height, 2u);

    const Pixels composed = PixelsOf(Decoded(gif, Frame(2, false, true)));
    ASSERT_EQ(composed.width, 8u);
    ASSERT_EQ(composed.height, 6u);
    EXPECT_EQ(composed.at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(composed.at(3, 3), 0xFF0000FFu);

    // A width meant for the 3-pixel frame becomes 8 on the composed screen.
    DecodeArgs args = Frame(2, false, true);
    args.width = 3;
    args.dimensionsMode = DecodeImageDimensionsMode::Exact;
    const Pixels screenSized = PixelsOf(Decoded(gif, args));
    EXPECT_EQ(screenSized.width, 3u);
    EXPECT_EQ(screenSized.height, 2u);
    args.sizeRefersToFrame = true;
    const Pixels frameSized = PixelsOf(Decoded(gif, args));
    EXPECT_EQ(frameSized.width, 8u);
    EXPECT_EQ(frameSized.height, 6u);
}

int LargestChannelDifference(const Pixels& a, const Pixels& b) {
    EXPECT_EQ(a.argb.size(), b.argb.size());
    int largest = 0;
    for (std::size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int(a.argb[i] >> shift & 0xFF) - int(b.argb[i] >> shift & 0xFF)));
    return largest;
}

TEST(SoftwareDecoding, ColourManagementConvertsUntaggedImagesOnlyInModeAll) {
    const auto bytes = FixtureBytes("jpeg_rgb.jpg");  // untagged
    const auto with = [&](CustomWICColorManagementMode mode, CustomExifColorSpace target,
                          std::vector<std::uint8_t> icc = {}) {
        DecodeArgs args;
        args.colorManagement = mode;
        args.targetColorSpace = target;
        args.targetIccProfile = std::move(icc);
        return PixelsOf(Decoded(bytes, args));
    };
    const Pixels plain = with(CustomWICColorManagementMode::None, CustomExifColorSpace::AdobeRgb);
    EXPECT_EQ(LargestChannelDifference(
                  with(CustomWICColorManagementMode::EmbeddedProfileOnly, CustomExifColorSpace::AdobeRgb), plain),
              0);
    EXPECT_EQ(LargestChannelDifference(with(CustomWICColorManagementMode::All, CustomExifColorSpace::Srgb), plain), 0);

    const Pixels adobe = with(CustomWICColorManagementMode::All, CustomExifColorSpace::AdobeRgb);
    EXPECT_GT(LargestChannelDifference(adobe, plain), 10);
    // The same target as ICC bytes; the helper works on its own copy of them.
    const Pixels icc = with(CustomWICColorManagementMode::All, CustomExifColorSpace::Unknown, AdobeRgbIccProfile());
    EXPECT_LE(LargestChannelDifference(icc, adobe), 2);
}

// A thumbnail looks like its image: a CMYK JPEG's thumbnail goes through the embedded CMYK
// profile as the whole image does (checked against lcms2), then is scaled.
TEST(SoftwareDecoding, CmykThumbnailGoesThroughTheCmykProfileLikeItsImage) {
    const auto bytes = FixtureBytes("jpeg_cmyk_cmyk_profile.jpg");  // 16 x 16
    Pixels throughProfile{16, 16, images_test::CmykFrameThroughItsProfile(bytes)};
    DecodeArgs args;
    args.colorManagement = CustomWICColorManagementMode::EmbeddedProfileOnly;
    args.targetColorSpace = CustomExifColorSpace::Srgb;
    EXPECT_LE(LargestChannelDifference(PixelsOf(Decoded(bytes, args)), throughProfile), 1);

    // Halving with Fant averages each 2 x 2 block.
    Pixels halved{8, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto channel = [&](std::uint32_t dx, std::uint32_t dy) {
                    return throughProfile.at(2 * x + dx, 2 * y + dy) >> shift & 0xFF;
                };
                word |= (channel(0, 0) + channel(1, 0) + channel(0, 1) + channel(1, 1) + 2) / 4 << shift;
            }
            halved.argb.push_back(word);
        }
    args.width = 8;
    const Pixels thumbnail = PixelsOf(Decoded(bytes, args));
    ASSERT_EQ(thumbnail.width, 8u);
    ASSERT_EQ(thumbnail.height, 8u);
    EXPECT_LE(LargestChannelDifference(thumbnail, halved), 2);
}

TEST(SoftwareDecoding, ProfileBytesAreCopiedBeforeTheCallReturns) {
    const auto bytes = FixtureBytes("jpeg_rgb.jpg");
    DecodeArgs args;
    args.colorManagement = CustomWICColorManagementMode::All;
    args.targetIccProfile = AdobeRgbIccProfile();
    const Pixels expected = PixelsOf(Decoded(bytes, args));
    auto operation = StartDecode(Statics(), StreamOf(bytes), args);
    std::fill(args.targetIccProfile.begin(), args.targetIccProfile.end(), 0);
    args.targetIccProfile.clear();
    args.targetIccProfile.shrink_to_fit();
    const auto [bitmap, code] = Outcome(operation);
    ASSERT_EQ(code, S_OK);
    EXPECT_EQ(LargestChannelDifference(PixelsOf(bitmap), expected), 0);
}

TEST(SoftwareDecoding, FailuresCarryTheirCodes) {
    EXPECT_LT(Decode({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}).second, 0);
    const auto [bitmap, code] = Outcome(StartDecode(Statics(), nullptr, {}));
    EXPECT_LT(code, 0);
    EXPECT_FALSE(bitmap);
    rt::IInspectable factory(OrvinellComponent::module::GetActivationFactoryForClass(
                                 u"OrvinellComponent.SoftwareImages.SoftwareImageDecodingHelper"),
                             rt::take_ownership);
    EXPECT_EQ(CodeOf([&] { factory.as<Windows::Foundation::IActivationFactory>().ActivateInstance(); }), E_NOTIMPL);
}

}  // namespace
