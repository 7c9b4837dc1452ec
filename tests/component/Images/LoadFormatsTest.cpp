// Sources that take the loader off its ordinary road: HDR10, CMYK with and without a CMYK
// profile, sixteen bits with high precision allowed, and images too wide for a weak device.
#include <gtest/gtest.h>

#include <cmath>

#include "LcmsReference.h"
#include "LoadSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"
#include "component/Images/CustomColorProfile.h"

namespace {

using namespace OrvinellComponent::Images;
using namespace images_test;
using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfileType;
using ::Windows::Graphics::DirectX::DirectXColorSpace;

constexpr std::int32_t kR10G10B10A2 = 24, kR16G16B16A16 = 11, kB8G8R8A8 = 87;

TEST(LoadFormats, Hdr10GetsTheExtendedProfileOnlyWhereTheDeviceHasOne) {
    const auto bytes = wic_support::FixtureBytes("set2/heif_hdr10.heic");
    auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    options.AllowHighPrecisionPixelFormat(true);
    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended profiles" : "no extended profiles");
        graphics::DeviceProfile abilities;
        abilities.extendedColorProfiles = extended;
        const auto device = WrapperWith(abilities);
        auto bitmap = LoadWith(bytes, options, rt::as_projected<OrvinellComponent::Win2DCore::DeviceWrapper>(device));
        EXPECT_EQ(bitmap.PixelFormat(), kR10G10B10A2);
        EXPECT_FALSE(bitmap.WasPixelFormatLimitedByLoadOptions());
        EXPECT_EQ(bitmap.Dimensions().Width, 16u);
        EXPECT_EQ(bitmap.Dimensions().Height, 8u);
        EXPECT_EQ(bitmap.IsExplicitHdr(), extended);
        EXPECT_EQ(bitmap.SdrLuminance(), extended ? 203.0f : 0.0f);
        EXPECT_EQ(bitmap.HdrReferenceLuminance(), extended ? 80.0f : 0.0f);
        const auto profile = bitmap.ColorProfile();
        if (extended) {
            ASSERT_TRUE(profile);
            EXPECT_FALSE(profile.IsCmykProfile());
            const auto win2d = profile.ColorProfile();
            ASSERT_TRUE(win2d);
            EXPECT_EQ(win2d.Type(), ColorManagementProfileType::Extended);
            ASSERT_TRUE(win2d.ExtendedProfile());
            EXPECT_EQ(win2d.ExtendedProfile().Value().ColorSpace, DirectXColorSpace::RgbFullG2084NoneP2020);
        } else if (profile && profile.ColorProfile()) {
            EXPECT_NE(profile.ColorProfile().Type(), ColorManagementProfileType::Extended);
        }
        bitmap.Close();
    }
}

// SMPTE ST 2084 code (0..1) to nits, then BT.2020 to BT.709 primaries (ITU-R BT.2087) with scRGB's
// 80-nit white, clipped and sRGB-encoded: what an SDR screen shows of an HDR10 pixel.
std::uint32_t Hdr10ToSrgb(const double code[3]) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                     c3 = 2392.0 / 4096 * 32;
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        const double p = std::pow(code[c], 1.0 / m2);
        linear[c] = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1) * 10000.0 / 80.0;
    }
    constexpr double m[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    std::uint32_t word = 0xFF000000u;
    for (int row = 0; row < 3; ++row) {
        const double v = std::clamp(m[row][0] * linear[0] + m[row][1] * linear[1] + m[row][2] * linear[2], 0.0, 1.0);
        const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        word |= std::uint32_t(std::lround(encoded * 255.0)) << (16 - 8 * row);
    }
    return word;
}

// The HDR10 fixture's PQ codes as decoded (R, G, B from the low bits), each seen through `levels`
// steps (1023: as stored; 255: as an 8-bit bitmap holds them), converted once to sRGB.
std::vector<std::uint32_t> Hdr10Reference(const std::vector<std::uint8_t>& bytes, double levels) {
    auto factory = wic_support::Factory();
    auto frame = wic_support::FrameOf(wic_support::DecoderOver(factory.get(), bytes).get());
    UINT width = 0, height = 0;
    EXPECT_EQ(frame->GetSize(&width, &height), S_OK);
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    EXPECT_EQ(frame->CopyPixels(nullptr, width * 4, UINT(words.size() * 4), reinterpret_cast<BYTE*>(words.data())),
              S_OK);
    for (auto& w : words) {
        double code[3];
        for (int c = 0; c < 3; ++c) code[c] = std::round((w >> (10 * c) & 1023) / 1023.0 * levels) / levels;
        w = Hdr10ToSrgb(code);
    }
    return words;
}

// An HDR10 image is converted to sRGB once, whatever it was loaded at: an 8-bit load keeps its PQ
// codes under the HDR10 profile, which is applied when it is drawn; without extended profiles
// the load itself converts and there is no HDR10 profile to apply again.
TEST(LoadFormats, Hdr10IsConvertedToSrgbOnce) {
    const auto bytes = wic_support::FixtureBytes("set2/heif_hdr10.heic");
    const auto exact = Hdr10Reference(bytes, 1023.0), eightBit = Hdr10Reference(bytes, 255.0);
    const auto midGreen = [](std::uint32_t w) { return (w >> 8 & 0xFF) > 16 && (w >> 8 & 0xFF) < 255; };
    ASSERT_GT(std::count_if(exact.begin(), exact.end(), midGreen), 20)
        << "the fixture must have levels an SDR screen shows";
    const struct {
        const char* what;
        bool extended;
        bool highPrecision;
        std::int32_t format;
        const std::vector<std::uint32_t>& reference;
    } cases[] = {
        {"8 bits, HDR10 profile", true, false, kB8G8R8A8, eightBit},
        {"10 bits, HDR10 profile", true, true, kR10G10B10A2, exact},
        {"8 bits, no extended profiles", false, false, kB8G8R8A8, exact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graphics::DeviceProfile abilities;
        abilities.extendedColorProfiles = c.extended;
        const auto device = WrapperWith(abilities);
        auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
        options.AllowHighPrecisionPixelFormat(c.highPrecision);
        auto bitmap = LoadWith(bytes, options, rt::as_projected<OrvinellComponent::Win2DCore::DeviceWrapper>(device));
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_FALSE(bitmap.HasAppliedColorProfile());
        const auto profile = bitmap.ColorProfile() ? bitmap.ColorProfile().ColorProfile() : nullptr;
        EXPECT_EQ(bool(profile), c.extended);
        auto effect = implementation::CreateColorConversionEffectIfNeeded(
            profile, profile ? CanvasColorSpace::Custom : CanvasColorSpace::Srgb, nullptr, CanvasColorSpace::Srgb,
            false);
        ::Microsoft::Graphics::Canvas::ICanvasImage shown = bitmap.VirtualBitmap();
        if (effect) {
            effect.Source(shown);
            shown = effect;
        }
        const auto size = bitmap.Dimensions();
        auto target =
            ::Microsoft::Graphics::Canvas::CanvasRenderTarget(device->Device(), float(size.Width), float(size.Height));
        auto session = target.CreateDrawingSession();
        session.DrawImage(shown);
        session.Close();
        EXPECT_LE(LargestChannelDifference(Words(target.GetPixelColors()), c.reference), 1);
        bitmap.Close();
    }
}

// The CMYK fixture with a genuine CMYK profile, what lcms2 makes of it, and whether the device
// can hold that profile as a Win2D one (option 2 needs it to read the profile's colour space).
struct CmykFixture {
    std::vector<std::uint8_t> bytes = wic_support::FixtureBytes("jpeg_cmyk_cmyk_profile.jpg");
    std::vector<std::uint32_t> throughProfile = CmykFrameThroughItsProfile(bytes);
    std::vector<std::uint32_t> plain = DecodedByWic(bytes);
};

struct CmykCase {
    const char* name;
    CustomApplyColorProfileOption option;
    bool includeProfile;
    bool applied;
};

void ExpectCmykLoad(const std::vector<std::uint8_t>& bytes, const CmykCase& c, bool profileKept,
                    const std::vector<std::uint32_t>& throughProfile) {
    SCOPED_TRACE(c.name);
    auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ApplyColorProfileOption(c.option);
    options.IncludeColorProfile(c.includeProfile);
    auto bitmap = LoadWith(bytes, options);
    EXPECT_EQ(bitmap.HasAppliedColorProfile(), c.applied);
    EXPECT_EQ(bitmap.PixelFormat(), kB8G8R8A8);
    const auto profile = bitmap.ColorProfile();
    EXPECT_EQ(bool(profile), profileKept);
    if (profile) {
        EXPECT_TRUE(profile.IsCmykProfile());
    }
    const auto drawn = Drawn(bitmap);
    if (c.applied) {
        EXPECT_LE(LargestChannelDifference(drawn, throughProfile), 1);
    } else {
        EXPECT_EQ(drawn, DecodedByWic(bytes));
    }
    bitmap.Close();
}

// Option 1 transforms a CMYK source through any embedded context, option 0 (and any unknown
// value) never; the RGB profile a damaged file carries is no CMYK profile for option 2.
TEST(LoadFormats, CmykIsColourTransformedThroughAnyContextWithOptionOne) {
    using Option = CustomApplyColorProfileOption;
    const CmykFixture fixture;
    ASSERT_GT(LargestChannelDifference(fixture.throughProfile, fixture.plain), 16)
        << "the fixture's profile must matter";
    const CmykCase cases[] = {
        {"option 1", Option::CmykWithColorContext, true, true},
        {"option 0", Option::Never, true, false},
        {"option 9 counts as 0", Option(9), true, false},
    };
    for (const auto& c : cases) ExpectCmykLoad(fixture.bytes, c, true, fixture.throughProfile);
    ExpectCmykLoad(wic_support::FixtureBytes("jpeg_cmyk_icc.jpg"),
                   {"RGB profile, option 2", Option::CmykWithCmykProfile, true, false}, true, {});
}

// Option 2 transforms only when the embedded profile is itself a CMYK one, which it learns from
// the Win2D profile's description; with IncludeColorProfile false the profile is not kept.
TEST(LoadFormats, CmykIsColourTransformedThroughACmykProfileWithOptionTwo) {
    using Option = CustomApplyColorProfileOption;
    const CmykFixture fixture;
    ExpectCmykLoad(fixture.bytes, {"option 2", Option::CmykWithCmykProfile, true, true}, true, fixture.throughProfile);
    ExpectCmykLoad(fixture.bytes, {"option 2, no profile kept", Option::CmykWithCmykProfile, false, true}, false,
                   fixture.throughProfile);
}

// A 16-bit source keeps 16 bits when the options allow 64 bits a pixel, and draws as its decode.
TEST(LoadFormats, SixteenBitPngKeepsSixteenBitsWhenAllowed) {
    const auto bytes = wic_support::FixtureBytes("png_rgba16.png");
    const struct {
        bool allowHighPrecision;
        std::uint32_t bits;
        std::int32_t format;
        bool limited;
    } cases[] = {
        {true, 64, kR16G16B16A16, false},
        {true, 128, kR16G16B16A16, false},
        {true, 32, kB8G8R8A8, true},
        {false, 64, kB8G8R8A8, true},
    };
    const auto decoded = DecodedByWic(bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowHighPrecision << " " << c.bits);
        auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
        options.AllowHighPrecisionPixelFormat(c.allowHighPrecision);
        options.PreferredMaxBitsPerPixel(c.bits);
        for (const bool force : {false, true}) {
            options.ForceCanvasBitmap(force);
            auto bitmap = LoadWith(bytes, options);
            EXPECT_EQ(bitmap.PixelFormat(), c.format);
            EXPECT_EQ(bitmap.WasPixelFormatLimitedByLoadOptions(), c.limited);
            EXPECT_LE(LargestChannelDifference(Drawn(bitmap), decoded), 1);
            bitmap.Close();
        }
    }
}

// A device without 16-bit formats gets 8 bits, and that is the device's doing, not the options'.
TEST(LoadFormats, DeviceWithoutTheChosenFormatGetsEightBits) {
    graphics::DeviceProfile abilities;
    abilities.pixelFormats = {kB8G8R8A8};
    const auto device = WrapperWith(abilities);
    auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    options.AllowHighPrecisionPixelFormat(true);
    options.PreferredMaxBitsPerPixel(64);
    auto bitmap = LoadWith(wic_support::FixtureBytes("png_rgba16.png"), options,
                           rt::as_projected<OrvinellComponent::Win2DCore::DeviceWrapper>(device));
    EXPECT_EQ(bitmap.PixelFormat(), kB8G8R8A8);
    EXPECT_FALSE(bitmap.WasPixelFormatLimitedByLoadOptions());
}

// ForceCanvasBitmap gives a CanvasBitmap only when the image fits the device; a 5000 x 3000 image
// on a device that ends at 4096 pixels becomes a virtual bitmap all the same.
TEST(LoadFormats, ForcedCanvasBitmapTooWideForTheDeviceIsVirtual) {
    const auto bytes = wic_support::FixtureBytes("png_5000x3000.png");
    auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ForceCanvasBitmap(true);
    for (const std::int32_t maximum : {4096, 8192}) {
        SCOPED_TRACE(maximum);
        graphics::DeviceProfile abilities;
        abilities.maximumBitmapSize = maximum;
        const auto device = WrapperWith(abilities);
        auto bitmap = LoadWith(bytes, options, rt::as_projected<OrvinellComponent::Win2DCore::DeviceWrapper>(device));
        EXPECT_EQ(bool(bitmap.VirtualBitmap().try_as<CanvasBitmap>()), maximum > 5000);
        EXPECT_EQ(bitmap.VirtualBitmap(), bitmap.OriginalVirtualBitmap());
        EXPECT_EQ(bitmap.Dimensions().Width, 5000u);
        EXPECT_EQ(bitmap.Dimensions().Height, 3000u);
        EXPECT_EQ(bitmap.PixelFormat(), kB8G8R8A8);
        bitmap.Close();
    }
}

}  // namespace
