// Loading a picture as an application does: the component library opened at run time, every
// factory asked of its DllGetActivationFactory, the picture read from a file stream, and the
// result drawn into a render target of the platform.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "AwaitResult.h"
#include "PixelWords.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"

namespace {

using namespace OrvinellComponent::Images;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using OrvinellComponent::Win2DCore::IDeviceWrapperStatics;
using ::Windows::Foundation::IActivationFactory;
using images_test::DecodedByWic;
using images_test::Words;

class ComponentLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_library = dlopen(COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        s_getFactory = reinterpret_cast<GetFactory>(dlsym(s_library, "DllGetActivationFactory"));
        ASSERT_NE(s_getFactory, nullptr);
    }

    static IActivationFactory Factory(std::u16string_view className) {
        const rt::hstring name(className);
        void* raw = nullptr;
        rt::check_hresult(s_getFactory(name.handle(), &raw));
        return IActivationFactory(raw, rt::take_ownership);
    }

    using GetFactory = HRESULT (*)(HSTRING, void**);
    static inline void* s_library = nullptr;
    static inline GetFactory s_getFactory = nullptr;
};

TEST_F(ComponentLibrary, LoadsAJpegOnTheSharedDeviceAndDrawsIt) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    ASSERT_TRUE(device);
    EXPECT_EQ(deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false), device) << "one shared wrapper";

    const auto options =
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions").ActivateInstance().as<CustomCanvasVirtualBitmapLoadOptions>();
    const auto loader = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
    const auto bytes = wic_support::FixtureBytes("software_orientation6.jpg");  // 60 x 40, orientation 6
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "canvas bitmap" : "virtual bitmap");
        options.ForceCanvasBitmap(force);
        auto operation = loader.LoadAsync(device, wic_support::RandomAccessStreamOver(bytes), options, 0, false, false);
        const CustomCanvasVirtualBitmap bitmap = AwaitResult(operation);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(operation.Status(), ::Windows::Foundation::AsyncStatus::Completed);
        EXPECT_EQ(bitmap.Device(), device);
        EXPECT_EQ(bitmap.PixelFormat(), 87);
        const auto size = bitmap.Dimensions();
        ASSERT_EQ(size.Width, 40u);
        ASSERT_EQ(size.Height, 60u);
        EXPECT_EQ(bitmap.Dpi(), 96.0f);

        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target(device.Device(), float(size.Width), float(size.Height));
        auto session = target.CreateDrawingSession();
        session.DrawImage(bitmap.VirtualBitmap());
        session.Close();
        const auto drawn = Words(target.GetPixelColors());
        // Orientation 6: the stored 60 x 40 image turned a quarter clockwise.
        const auto stored = DecodedByWic(bytes);
        ASSERT_EQ(drawn.size(), stored.size());
        std::size_t mismatches = 0;
        for (std::uint32_t y = 0; y < 60; ++y)
            for (std::uint32_t x = 0; x < 40; ++x)
                if (drawn[y * 40 + x] != stored[(39 - x) * 60 + y]) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
        bitmap.as<::Windows::Foundation::IClosable>().Close();
        EXPECT_FALSE(bitmap.Device());
    }
}

TEST_F(ComponentLibrary, ADamagedJpegFailsTheOperationWithTheImagingCode) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const auto device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto options =
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions").ActivateInstance().as<CustomCanvasVirtualBitmapLoadOptions>();
    const auto loader = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
    auto operation = loader.LoadAsync(device, wic_support::RandomAccessStreamOver(wic_support::FixtureBytes("damaged/jpeg_truncated.jpg")),
                                      options, 0, false, false);
    EXPECT_EQ(CodeOf([&] { AwaitResult(operation); }), WINCODEC_ERR_STREAMREAD);
    EXPECT_EQ(operation.Status(), ::Windows::Foundation::AsyncStatus::Error);
    EXPECT_EQ(operation.ErrorCode(), WINCODEC_ERR_STREAMREAD);
}

}  // namespace
