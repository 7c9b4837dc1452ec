// CustomColorProfile: the profile of an image stream, and whether two colour descriptions are the
// same colours.
#include <gtest/gtest.h>

#include "LoadSupport.h"
#include "component/Images/CustomColorProfile.h"

namespace {

using namespace OrvinellComponent::Images;
using namespace images_test;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementSimpleProfile;
using OrvinellComponent::ImageInfoReadWriteCore::CustomExifColorSpace;
using OrvinellComponent::ImageMetadata::CustomColorProfileColorSpaceType;
using ProfileImpl = implementation::CustomColorProfile;

CustomColorProfile LoadProfile(const char* name, bool loadInfo) {
    return AwaitResult(ProfileImpl::LoadFromImageStreamAsync(
        SharedDevice(), RandomAccessStreamOver(wic_support::FixtureBytes(name)), loadInfo));
}

TEST(CustomColorProfileLoad, TheFirstFramesContextBecomesTheProfile) {
    const struct {
        const char* name;
        bool loadInfo;
        CustomExifColorSpace kind;
        const char16_t* description;  // null: no Info
        bool isIcc;
    } cases[] = {
        {"jpeg_rgb_custom_profile.jpg", true, CustomExifColorSpace::Unknown, u"Orvinell fixture RGB", true},
        {"jpeg_rgb_custom_profile.jpg", false, CustomExifColorSpace::Unknown, nullptr, true},
        {"jpeg_rgb_exif.jpg", true, CustomExifColorSpace::Srgb, u"sRGB", false},  // EXIF ColorSpace 1, no ICC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.loadInfo ? " with info" : ""));
        const auto profile = LoadProfile(c.name, c.loadInfo);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile.ExifColorSpace(), c.kind);
        EXPECT_FALSE(profile.IsCmykProfile());
        ASSERT_TRUE(profile.ColorProfile());
        const auto info = profile.Info();
        ASSERT_EQ(bool(info), c.description != nullptr);
        if (info) {
            EXPECT_EQ(info.Description(), c.description);
            EXPECT_EQ(info.IsIccProfile(), c.isIcc);
            EXPECT_EQ(info.ColorSpaceType(), CustomColorProfileColorSpaceType::Rgb);
        }
        profile.UnloadInfo();
        EXPECT_FALSE(profile.Info());
        profile.DisposeColorProfile();
        EXPECT_FALSE(profile.ColorProfile());
        profile.DisposeColorProfile();  // a second time does nothing
    }
}

TEST(CustomColorProfileLoad, NoContextGivesNoProfileAndBadStreamsFail) {
    EXPECT_FALSE(LoadProfile("jpeg_rgb.jpg", true));
    const struct {
        const char* name;
        HRESULT code;
    } failing[] = {
        {"damaged/png_bad_signature.png", WINCODEC_ERR_COMPONENTNOTFOUND},
        {"damaged/jpeg_header_only.jpg", WINCODEC_ERR_STREAMREAD},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(CodeOf([&] { LoadProfile(f.name, true); }), f.code);
    }
    // A missing device or stream fails the operation, as every other failure does.
    EXPECT_EQ(CodeOf([] {
                  AwaitResult(ProfileImpl::LoadFromImageStreamAsync(nullptr, RandomAccessStreamOver({1, 2, 3}), true));
              }),
              E_INVALIDARG);
    EXPECT_EQ(CodeOf([] { AwaitResult(ProfileImpl::LoadFromImageStreamAsync(SharedDevice(), nullptr, true)); }),
              E_INVALIDARG);
}

// Profiles compare equal only as named ICC spaces; custom ICC profiles never, not even with the
// same bytes; a missing profile is described by its colour space alone.
TEST(ColorProfileComparison, NamedSpacesAreEquivalentCustomProfilesAreNot) {
    using implementation::AreColorProfilesEquivalent;
    using implementation::AreColorSpacesEquivalent;
    const auto srgb = ColorManagementProfile(CanvasColorSpace::Srgb);
    const auto otherSrgb = ColorManagementProfile(CanvasColorSpace::Srgb);
    const auto scrgb = ColorManagementProfile(CanvasColorSpace::ScRgb);
    const auto custom = LoadProfile("jpeg_rgb_custom_profile.jpg", false).ColorProfile();
    ASSERT_TRUE(custom);
    const auto bytes = custom.IccProfile();
    const auto sameBytes = ColorManagementProfile::CreateCustom(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const auto simple = ColorManagementProfile::CreateSimple(ColorManagementSimpleProfile{});
    const ColorManagementProfile none{nullptr};

    const struct {
        const char* what;
        const ColorManagementProfile& a;
        const ColorManagementProfile& b;
        bool equivalent;
    } profiles[] = {
        {"both null", none, none, true},
        {"one null", srgb, none, false},
        {"two sRGB objects", srgb, otherSrgb, true},
        {"sRGB and scRGB", srgb, scrgb, false},
        {"a custom profile with itself", custom, custom, true},
        {"two custom profiles of the same bytes", custom, sameBytes, false},
        {"a simple profile", simple, srgb, false},
    };
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(AreColorProfilesEquivalent(p.a, p.b), p.equivalent);
        EXPECT_EQ(AreColorProfilesEquivalent(p.b, p.a), p.equivalent);
        if (p.a && p.b) {
            EXPECT_EQ(AreColorSpacesEquivalent(p.a, CanvasColorSpace::Custom, p.b, CanvasColorSpace::Custom),
                      p.equivalent);
        }
    }

    const struct {
        const char* what;
        const ColorManagementProfile& profile;
        CanvasColorSpace space;
        CanvasColorSpace otherSpace;
        bool equivalent;
    } spaces[] = {
        {"no profiles, same space", none, CanvasColorSpace::Srgb, CanvasColorSpace::Srgb, true},
        {"no profiles, other space", none, CanvasColorSpace::Srgb, CanvasColorSpace::ScRgb, false},
        {"sRGB profile against the sRGB space", srgb, CanvasColorSpace::Custom, CanvasColorSpace::Srgb, true},
        {"sRGB profile against the scRGB space", srgb, CanvasColorSpace::Custom, CanvasColorSpace::ScRgb, false},
        {"custom profile against the custom space", custom, CanvasColorSpace::Custom, CanvasColorSpace::Custom, false},
        {"simple profile", simple, CanvasColorSpace::Custom, CanvasColorSpace::Srgb, false},
    };
    for (const auto& s : spaces) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(AreColorSpacesEquivalent(s.profile, s.space, nullptr, s.otherSpace), s.equivalent);
        EXPECT_EQ(AreColorSpacesEquivalent(nullptr, s.otherSpace, s.profile, s.space), s.equivalent);
    }
}

TEST(ColorProfileComparison, ConversionEffectOnlyWhereTheColoursDiffer) {
    using implementation::CreateColorConversionEffectIfNeeded;
    const auto srgb = ColorManagementProfile(CanvasColorSpace::Srgb);
    EXPECT_FALSE(
        CreateColorConversionEffectIfNeeded(nullptr, CanvasColorSpace::Srgb, srgb, CanvasColorSpace::Custom, true));
    EXPECT_FALSE(
        CreateColorConversionEffectIfNeeded(nullptr, CanvasColorSpace::ScRgb, nullptr, CanvasColorSpace::ScRgb, false));

    const auto custom = LoadProfile("jpeg_rgb_custom_profile.jpg", false).ColorProfile();
    for (const bool best : {false, true}) {
        SCOPED_TRACE(best);
        const auto effect = CreateColorConversionEffectIfNeeded(custom, CanvasColorSpace::Custom, nullptr,
                                                                CanvasColorSpace::ScRgb, best);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect.SourceColorProfile(), custom);
        ASSERT_TRUE(effect.OutputColorProfile());
        EXPECT_EQ(effect.OutputColorProfile().ColorSpace(), CanvasColorSpace::ScRgb);
        EXPECT_EQ(effect.Quality() == ColorManagementEffectQuality::Best, best);
        EXPECT_FALSE(effect.Source()) << "the caller sets the source";
    }
}

}  // namespace
