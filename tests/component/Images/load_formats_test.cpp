// Sources that take the loader off its ordinary road: HDR10, CMYK with and without a CMYK
// profile, sixteen bits with high precision allowed, and images too wide for a weak device.
#include <gtest/gtest.h>

#include "LcmsReference.h"
#include "LoadSupport.h"
#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"
#include "platform/imaging/wic/IWICColorContext.h"

namespace {

using namespace OrvinellComponent::Images;
using namespace images_test;
using ::Microsoft::Graphics::Canvas::CanvasBitmap;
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

// The first colour context of frame 0.
rt::com_ptr<IWICColorContext> ColorContextOf(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    rt::com_ptr<IWICColorContext> context;
    EXPECT_EQ(factory->CreateColorContext(context.put()), S_OK);
    UINT count = 0;
    IWICColorContext* contexts[] = {context.get()};
    EXPECT_EQ(frame->GetColorContexts(1, contexts, &count), S_OK);
    EXPECT_EQ(count, 1u);
    return context;
}

// The frame's CMYK samples through lcms2 with its embedded profile into sRGB, as 0xAARRGGBB.
std::vector<std::uint32_t> TransformedByLcms(const std::vector<std::uint8_t>& bytes) {
    auto factory = wic_support::Factory();
    auto frame = wic_support::FrameOf(wic_support::DecoderOver(factory.get(), bytes).get());
    const auto context = ColorContextOf(factory.get(), frame.get());
    UINT size = 0;
    EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
    std::vector<std::uint8_t> icc(size);
    EXPECT_EQ(context->GetProfileBytes(size, icc.data(), &size), S_OK);
    UINT width = 0, height = 0;
    EXPECT_EQ(frame->GetSize(&width, &height), S_OK);
    std::vector<std::uint8_t> cmyk(std::size_t{width} * height * 4);
    EXPECT_EQ(frame->CopyPixels(nullptr, width * 4, UINT(cmyk.size()), cmyk.data()), S_OK);
    return CmykThroughProfileToSrgb(icc, cmyk);
}

// The CMYK fixture with a genuine CMYK profile, what lcms2 makes of it, and whether the device
// can hold that profile as a Win2D one (option 2 needs it to read the profile's colour space).
struct CmykFixture {
    std::vector<std::uint8_t> bytes = wic_support::FixtureBytes("jpeg_cmyk_cmyk_profile.jpg");
    std::vector<std::uint32_t> throughProfile = TransformedByLcms(bytes);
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
    ASSERT_GT(LargestChannelDifference(fixture.throughProfile, fixture.plain), 16) << "the fixture's profile must matter";
    const CmykCase cases[] = {
        {"option 1", Option::CmykWithColorContext, true, true},
        {"option 0", Option::Never, true, false},
        {"option 9 counts as 0", Option(9), true, false},
    };
    for (const auto& c : cases) ExpectCmykLoad(fixture.bytes, c, true, fixture.throughProfile);
    ExpectCmykLoad(wic_support::FixtureBytes("jpeg_cmyk_icc.jpg"), {"RGB profile, option 2", Option::CmykWithCmykProfile, true, false},
                   true, {});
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
