#pragma once
// Win2D's CanvasImage statics: the histogram and whether the device offers it.
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"

namespace Microsoft::Graphics::Canvas::implementation {

struct CanvasImage {
    static bool IsHistogramSupported(const Canvas::CanvasDevice& device);
    // The normalised histogram of one channel of the image inside a rectangle (DIPs). E_INVALIDARG
    // for a null image or creator, or a bin count outside 2..1024.
    static rt::com_array<float> ComputeHistogram(const ICanvasImage& image, const ::Windows::Foundation::Rect& sourceRectangle,
                                                 const ICanvasResourceCreator& resourceCreator,
                                                 Effects::EffectChannelSelect channelSelect, std::int32_t numberOfBins);
};

}  // namespace Microsoft::Graphics::Canvas::implementation
