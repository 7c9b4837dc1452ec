// The load-options record and the luminance record, as activated by name.
#include <gtest/gtest.h>

#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Images/ImageCharacteristicsData.h"
#include "component/module/Module.h"
#include "platform/runtime/Windows.Foundation.g.h"

namespace {

using namespace OrvinellComponent::Images;

template <typename T>
T Activate(std::u16string_view name) {
    void* raw = OrvinellComponent::module::GetActivationFactoryForClass(name);
    EXPECT_NE(raw, nullptr);
    Windows::Foundation::IActivationFactory factory(raw, rt::take_ownership);
    return factory.ActivateInstance().as<T>();
}

TEST(CustomCanvasVirtualBitmapLoadOptions, ActivatesWithTheDefaults) {
    auto options = Activate<CustomCanvasVirtualBitmapLoadOptions>(
        u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions");
    EXPECT_FALSE(options.AllowHighPrecisionPixelFormat());
    EXPECT_EQ(options.PreferredMaxBitsPerPixel(), 32u);
    EXPECT_TRUE(options.IncludeColorProfile());
    EXPECT_TRUE(options.IncludeColorProfileInfo());
    EXPECT_EQ(options.ApplyColorProfileOption(), CustomApplyColorProfileOption::CmykWithCmykProfile);
    EXPECT_EQ(options.PreviewOption(), CustomPreviewOption::Frame);
    EXPECT_FALSE(options.ForceCanvasBitmap());
}

TEST(CustomCanvasVirtualBitmapLoadOptions, StoresWhatItIsGiven) {
    auto options = MakeCustomCanvasVirtualBitmapLoadOptions();
    options.AllowHighPrecisionPixelFormat(true);
    options.PreferredMaxBitsPerPixel(0);
    options.IncludeColorProfile(false);
    options.IncludeColorProfileInfo(false);
    options.ApplyColorProfileOption(static_cast<CustomApplyColorProfileOption>(-3));
    options.PreviewOption(static_cast<CustomPreviewOption>(7));
    options.ForceCanvasBitmap(true);
    EXPECT_TRUE(options.AllowHighPrecisionPixelFormat());
    EXPECT_EQ(options.PreferredMaxBitsPerPixel(), 0u);
    EXPECT_FALSE(options.IncludeColorProfile());
    EXPECT_FALSE(options.IncludeColorProfileInfo());
    EXPECT_EQ(static_cast<int>(options.ApplyColorProfileOption()), -3);
    EXPECT_EQ(static_cast<int>(options.PreviewOption()), 7);
    EXPECT_TRUE(options.ForceCanvasBitmap());
}

TEST(ImageCharacteristicsData, ActivatesUnknownAndStoresTheLuminance) {
    auto data = Activate<ImageCharacteristicsData>(u"OrvinellComponent.Images.ImageCharacteristicsData");
    EXPECT_EQ(data.MaxLuminance(), -1.0f);
    data.MaxLuminance(17200.5f);
    EXPECT_EQ(data.MaxLuminance(), 17200.5f);
}

}  // namespace
