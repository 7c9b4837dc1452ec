// Loading a picture as an application does: the component library opened at run time, every
// factory asked of its DllGetActivationFactory, the picture read from a file stream, and the
// result drawn into a render target of the platform.
#include "tests/support/ComponentLibrary.h"

#include "AwaitResult.h"
#include "PixelWords.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"

namespace {

using namespace OrvinellComponent::Images;
using images_test::DecodedByWic;
using images_test::Words;
using OrvinellComponent::Win2DCore::DeviceWrapper;
using OrvinellComponent::Win2DCore::IDeviceWrapperStatics;
using ::Windows::Foundation::IActivationFactory;

class ImagesEntryPoint : public ComponentLibrary {
protected:
    // The picture loaded on the shared device, as a canvas bitmap when forced, else as a virtual one.
    static CustomCanvasVirtualBitmap Load(const std::vector<std::uint8_t>& bytes, bool forceCanvasBitmap) {
        const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
        const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
        const auto options = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
                                 .ActivateInstance()
                                 .as<CustomCanvasVirtualBitmapLoadOptions>();
        options.ForceCanvasBitmap(forceCanvasBitmap);
        const auto loader =
            Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
        return AwaitResult(
            loader.LoadAsync(device, wic_support::RandomAccessStreamOver(bytes), options, 0, false, false));
    }

    // The loaded image drawn at the origin of a 96-DPI target of width x height DIPs.
    static std::vector<std::uint32_t> Drawn(const CustomCanvasVirtualBitmap& bitmap, std::uint32_t width,
                                            std::uint32_t height) {
        ::Microsoft::Graphics::Canvas::CanvasRenderTarget target(bitmap.Device().Device(), float(width), float(height));
        auto session = target.CreateDrawingSession();
        session.DrawImage(bitmap.VirtualBitmap());
        session.Close();
        return Words(target.GetPixelColors());
    }
};

TEST_F(ImagesEntryPoint, LoadsAJpegOnTheSharedDeviceAndDrawsIt) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const DeviceWrapper device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    ASSERT_TRUE(device);
    EXPECT_EQ(deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false), device) << "one shared wrapper";

    const auto options = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
                             .ActivateInstance()
                             .as<CustomCanvasVirtualBitmapLoadOptions>();
    const auto loader =
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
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

        const auto drawn = Drawn(bitmap, size.Width, size.Height);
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

// A 300-DPI JPEG (16 x 16, orientation 6, red rising to the right and green downwards as stored)
// loaded as a canvas bitmap keeps its DPI; the orientation effect over it works in DIPs, so the
// picture lands upright at the origin, 16 x 96 / 300 = 5.12 DIPs a side. As a virtual bitmap it
// is drawn pixel for pixel.
TEST_F(ImagesEntryPoint, AJpegOfAnotherDpiLandsUprightAtItsSizeInDips) {
    const auto bytes = wic_support::FixtureBytes("jpeg_rgb_exif.jpg");
    const auto stored = DecodedByWic(bytes);
    {
        SCOPED_TRACE("virtual bitmap");
        const auto bitmap = Load(bytes, false);
        EXPECT_EQ(bitmap.Dpi(), 96.0f);
        const auto drawn = Drawn(bitmap, 16, 16);
        std::size_t mismatches = 0;
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x)
                if (drawn[y * 16 + x] != stored[(15 - x) * 16 + y]) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
    }
    SCOPED_TRACE("canvas bitmap");
    const auto bitmap = Load(bytes, true);
    EXPECT_EQ(bitmap.Dpi(), 300.0f);
    EXPECT_EQ(bitmap.Dimensions().Width, 16u);
    EXPECT_EQ(bitmap.Dimensions().Height, 16u);
    const auto drawn = Drawn(bitmap, 16, 16);
    auto channel = [&](std::uint32_t x, std::uint32_t y, int shift) {
        return int((drawn[y * 16 + x] >> shift) & 0xFF);
    };
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const int alpha = channel(x, y, 24);
            if (x >= 6 || y >= 6) {
                EXPECT_EQ(alpha, 0) << x << "," << y << ": past 5.12 DIPs";
            } else if (x >= 1 && x <= 4 && y >= 1 && y <= 4) {
                EXPECT_EQ(alpha, 255) << x << "," << y;
            }
        }
    // Upright, red rises downwards and green falls to the right.
    for (std::uint32_t i = 1; i < 4; ++i) {
        EXPECT_LT(channel(2, i, 16), channel(2, i + 1, 16)) << "red at row " << i;
        EXPECT_GT(channel(i, 2, 8), channel(i + 1, 2, 8)) << "green at column " << i;
    }
}

TEST_F(ImagesEntryPoint, ADamagedJpegFailsTheOperationWithTheImagingCode) {
    const auto deviceStatics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<IDeviceWrapperStatics>();
    const auto device = deviceStatics.GetOrCreate(deviceStatics.SharedDeviceKey(), false);
    const auto options = Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
                             .ActivateInstance()
                             .as<CustomCanvasVirtualBitmapLoadOptions>();
    const auto loader =
        Factory(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap").as<ICustomCanvasVirtualBitmapStatics>();
    auto operation = loader.LoadAsync(
        device, wic_support::RandomAccessStreamOver(wic_support::FixtureBytes("damaged/jpeg_truncated.jpg")), options,
        0, false, false);
    EXPECT_EQ(CodeOf([&] { AwaitResult(operation); }), WINCODEC_ERR_STREAMREAD);
    EXPECT_EQ(operation.Status(), ::Windows::Foundation::AsyncStatus::Error);
    EXPECT_EQ(operation.ErrorCode(), WINCODEC_ERR_STREAMREAD);
}

}  // namespace
