/*
 * Runs each batch of planes through the shared hue kernel, ignoring the pixel position it is
 * given.
 */
#include "platform/graphics/render/effects/RgbToHueNode.h"

#include "platform/graphics/render/HueKernels.h"

namespace gfx::render {

void RgbToHueNode::processPlanes(Planes& planes, int count, int, int) const {
    rgbToHuePlanes(values().outputColorSpace == 1, planes, count);  // 1: Hsl
}

}  // namespace gfx::render
