#pragma once
// Win2D's HdrToneMapEffect: whether the system offers it.
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

struct HdrToneMapEffect {
    static bool IsSupported();
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
