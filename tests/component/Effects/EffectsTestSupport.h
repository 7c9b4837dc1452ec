#pragma once
// Shared by the effect-pipeline tests: the shared device and its wrapper, a small bitmap, options
// over the default manager, and the renderer node behind a Win2D effect.
#include <vector>

#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/Effects/EffectRealizerOptions.h"
#include "component/Effects/GroupedEffectData.h"
#include "component/Effects/GroupedEffectRealizer.h"
#include "component/Effects/ImageProcessingState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/render/Image.h"
#include "platform/runtime/collections/vector_view.h"
#include "tests/component/Effects/TestGammaEffect.h"
#include "tests/support/HresultOf.h"

namespace effects_test {

using namespace OrvinellComponent::Effects;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using Testing::ITestGammaEffectData;
using TestGammaData = Testing::implementation::TestGammaEffectData;
using TestGammaRealizer = Testing::implementation::TestGammaEffectRealizer;

inline OrvinellComponent::Win2DCore::DeviceWrapper Device() {
    using Wrapper = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
    // The key selects the shared device, the same one the bitmap is created on. Direct2D cannot
    // mix resources of different devices.
    return Wrapper::GetOrCreate(Wrapper::SharedDeviceKey(), false);
}

// A 4 x 2 premultiplied bitmap of distinct colours.
inline CanvasBitmap SmallBitmap() {
    // Eight colours for 4 x 2 pixels, each written as alpha, red, green, blue. No channel exceeds
    // its alpha, as premultiplied data requires: 128 goes with 64, 32 and 16.
    const std::vector<::Windows::UI::Color> colors = {{255, 200, 100, 50},  {255, 10, 20, 30},   {128, 64, 32, 16},
                                                      {255, 255, 255, 255}, {255, 0, 0, 0},      {255, 90, 180, 45},
                                                      {0, 0, 0, 0},         {255, 128, 128, 128}};
    // At 96 DPI one pixel is one device-independent unit, so sizes need no scaling.
    return CanvasBitmap::CreateFromColors(CanvasDevice::GetSharedDevice(false), colors, 4, 2, 96,
                                          CanvasAlphaMode::Premultiplied);
}

// Two calls give two options objects over two managers. The caches treat them as different even
// when all their values agree.
inline EffectRealizerOptions Options() {
    return rt::make<implementation::EffectRealizerOptions>(
        rt::make<Combined::implementation::DefaultEffectRealizerManager>().as<IEffectRealizerManager>());
}

// The default of 2 differs from the 1 of a new Win2D effect, so a test can tell that the exponent
// was really written.
inline Testing::TestGammaEffectData Gamma(double exponent = 2) {
    Testing::TestGammaEffectData data = rt::make<TestGammaData>();
    data.Exponent(exponent);
    return data;
}

inline GroupedEffectData Group(const std::vector<IEffectData>& children) {
    GroupedEffectData group = rt::make<implementation::GroupedEffectData>();
    // The list is handed over as an iterable, so the children are wrapped in a vector view first.
    group.SetEffectList(rt::make<rt::collections::vector_view<IEffectData>>(children)
                            .as<::Windows::Foundation::Collections::IIterable<IEffectData>>());
    return group;
}

// The renderer image behind a Win2D image; its generation moves on every invalidation.
inline std::uint64_t Generation(const rt::IUnknown& image) { return graphics::RenderImageOf(image)->generation(); }

}  // namespace effects_test
