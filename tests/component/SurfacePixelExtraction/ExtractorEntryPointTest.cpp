// The extractor as an application reaches it: activated by name from the shared library.
#include "SwapChainFill.h"
#include "component/SurfacePixelExtraction/SwapChainPixelExtractor.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "tests/support/ComponentLibrary.h"

namespace {

using namespace OrvinellComponent;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasSwapChain;

class ExtractorEntryPoint : public ComponentLibrary {};

TEST_F(ExtractorEntryPoint, ActivatedByNameItReadsBackASwapChain) {
    const auto extractor = Factory(u"OrvinellComponent.SurfacePixelExtraction.SwapChainPixelExtractor")
                               .ActivateInstance()
                               .as<SurfacePixelExtraction::SwapChainPixelExtractor>();
    EXPECT_EQ(extractor.MaxCachedPixelCount(), 262144u);
    const auto statics = Factory(u"OrvinellComponent.Win2DCore.DeviceWrapper").as<Win2DCore::IDeviceWrapperStatics>();
    const auto wrapper = statics.GetOrCreate(rt::guid("8A5D3B2C-61F0-4E7A-9C1D-2B3E4F5A6B7C"), false);
    const CanvasSwapChain swapChain(wrapper.Device(), 2, 1, 96);
    surface_pixel_test::FillBackBuffer(swapChain, {10, 20, 30, 255, 40, 50, 60, 255}, 1);

    const auto result = extractor.GetPixelsFromSwapChain(wrapper, swapChain, {0, 0, 2, 1}, nullptr, false, nullptr,
                                                         CanvasColorSpace::Srgb, 1, false, {0, 0, 0, 0}, false);
    ASSERT_TRUE(result);
    const auto colors = result.GetColorPixels();
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[1].R, 60);
    EXPECT_EQ(colors[1].G, 50);
    EXPECT_EQ(colors[1].B, 40);
    EXPECT_EQ(colors[1].A, 255);
    EXPECT_EQ(result.GetColorPixels().size(), 0u);
}

}  // namespace
