// EffectRealizerOptions: its initial values, values stored as given, and its factory.
#include <gtest/gtest.h>

#include <cmath>

#include "EffectsTestSupport.h"
#include "platform/graphics/ColorManagementProfile.h"

namespace {

using namespace effects_test;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;

TEST(EffectRealizerOptions, StartsWithTheDefaultsAndStoresValuesAsGiven) {
    // Built directly and not through the factory, with a null manager, to show that the object
    // itself accepts one and reports it back.
    const EffectRealizerOptions options = rt::make<implementation::EffectRealizerOptions>(nullptr);
    EXPECT_FALSE(options.EffectRealizerManager());
    EXPECT_EQ(options.BufferPrecision(), CanvasBufferPrecision::Precision8UIntNormalized);
    EXPECT_TRUE(options.UseAutoBitmapInterpolationMode());
    EXPECT_EQ(options.BitmapInterpolationMode(), CanvasImageInterpolation::Linear);
    EXPECT_FALSE(options.IgnoreAssetColorProfile());
    EXPECT_TRUE(options.RequireAssetColorProfileMatchesPixelFormat());
    EXPECT_FALSE(options.EffectProcessingColorProfile());
    EXPECT_EQ(options.EffectProcessingColorSpace(), CanvasColorSpace::Srgb);
    EXPECT_EQ(options.EffectProcessingColorSpaceDynamicRange(), 0);
    // Not every default is zero: this one is 1, and two of the flags above start as true. A
    // zero-filled object would therefore not match these expectations.
    EXPECT_EQ(options.HdrToneMapping(), 1);
    EXPECT_EQ(options.TargetMaxLuminanceForHdrInputs(), 0);
    EXPECT_FALSE(options.IsToneMapTargetHdr());
    EXPECT_EQ(options.TreatImageAsHdr(), 0);
    EXPECT_EQ(options.ImageProcessingSdrLuminance(), 0);
    EXPECT_EQ(options.ImageProcessingHdrReferenceLuminance(), 0);
    EXPECT_EQ(options.DefaultHdrReferenceLuminance(), 0);
    EXPECT_FALSE(options.IsProcessingInImageSpace());

    // Values that a checking or clamping setter would alter or refuse: a negative luminance, a
    // NaN, and numbers outside the usual choices.
    options.TargetMaxLuminanceForHdrInputs(-5);
    options.ImageProcessingSdrLuminance(NAN);
    options.HdrToneMapping(77);
    // 99 names no member of the enum. The cast lets it through, and the getter must give back the
    // same number.
    options.BufferPrecision(CanvasBufferPrecision(99));
    EXPECT_EQ(options.TargetMaxLuminanceForHdrInputs(), -5);
    // A NaN is unequal to itself, so EXPECT_EQ would fail even when the value was stored
    // correctly.
    EXPECT_TRUE(std::isnan(options.ImageProcessingSdrLuminance()));
    EXPECT_EQ(options.HdrToneMapping(), 77);
    EXPECT_EQ(options.BufferPrecision(), CanvasBufferPrecision(99));

    using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
    // Which simple profile this is does not matter, because the check below compares the object
    // and not its contents.
    const auto profile =
        ColorManagementProfile::CreateSimple(::Microsoft::Graphics::Canvas::Effects::ColorManagementSimpleProfile{});
    options.EffectProcessingColorProfile(profile);
    EXPECT_EQ(options.EffectProcessingColorProfile(), profile);
    // Null is a valid value here and removes the profile set before.
    options.EffectProcessingColorProfile(nullptr);
    EXPECT_FALSE(options.EffectProcessingColorProfile());
}

TEST(EffectRealizerOptions, ComesOnlyFromCreateInstance) {
    const auto manager =
        rt::make<Combined::implementation::DefaultEffectRealizerManager>().as<IEffectRealizerManager>();
    const auto factory =
        rt::make<factory_implementation::EffectRealizerOptions<implementation::EffectRealizerOptions>>()
            .as<IEffectRealizerOptionsFactory>();
    // Comparing the manager by identity shows that the factory passes on the very object it was
    // given.
    EXPECT_EQ(factory.CreateInstance(manager).EffectRealizerManager(), manager);
    // Plain activation has no way to name a manager, so the factory refuses it with E_NOTIMPL
    // instead of making options without one.
    EXPECT_EQ(CodeOf([&] { factory.as<::Windows::Foundation::IActivationFactory>().ActivateInstance(); }), E_NOTIMPL);
}

}  // namespace
