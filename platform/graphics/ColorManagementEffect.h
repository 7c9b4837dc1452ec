#pragma once
// Win2D's ColorManagementEffect; for now the statics the device layer asks.
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

struct ColorManagementEffect {
    static bool IsBestQualitySupported(const Canvas::CanvasDevice& device);
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
