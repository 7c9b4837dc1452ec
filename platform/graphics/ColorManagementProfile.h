#pragma once
// Win2D's ColorManagementProfile; for now the statics the device layer asks.
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

struct ColorManagementProfile {
    static bool IsSupported(ColorManagementProfileType type, const Canvas::CanvasDevice& device);
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
