#pragma once
// Win2D's CanvasImage statics; for now the histogram capability question.
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"

namespace Microsoft::Graphics::Canvas::implementation {

struct CanvasImage {
    static bool IsHistogramSupported(const Canvas::CanvasDevice& device);
};

}  // namespace Microsoft::Graphics::Canvas::implementation
