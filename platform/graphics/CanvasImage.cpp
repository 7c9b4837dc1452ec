#include "platform/graphics/CanvasImage.h"

#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/render/Renderer.h"

namespace Microsoft::Graphics::Canvas::implementation {

rt::com_array<float> CanvasImage::ComputeHistogram(const ICanvasImage& image,
                                                   const ::Windows::Foundation::Rect& sourceRectangle,
                                                   const ICanvasResourceCreator& resourceCreator,
                                                   Effects::EffectChannelSelect channelSelect,
                                                   std::int32_t numberOfBins) {
    if (!image || !resourceCreator ||
        std::uint32_t(channelSelect) > std::uint32_t(Effects::EffectChannelSelect::Alpha) || numberOfBins < 2 ||
        numberOfBins > 1024)
        rt::throw_hresult(E_INVALIDARG);
    // Win2D measures the image as the source of a histogram effect, so a bitmap is DPI-compensated.
    const auto render = graphics::EffectInputOf(image);
    auto& device = CanvasDevice::From(resourceCreator.Device());
    std::lock_guard deviceLock(device.DeviceLockObject());  // as drawing does
    const auto region = gfx::render::roundOut(graphics::ToRectF(sourceRectangle));
    gfx::render::RenderOptions options;
    options.device = device.Native().Realization();
    const auto bins = gfx::render::computeHistogram(*render, region, gfx::render::Channel(channelSelect),
                                                    std::uint32_t(numberOfBins), options);
    return rt::com_array<float>(bins.begin(), bins.end());
}

}  // namespace Microsoft::Graphics::Canvas::implementation
