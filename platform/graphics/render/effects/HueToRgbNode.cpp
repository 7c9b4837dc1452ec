/*
 * Hands each segment to the shared hue kernel, ignoring its position; the property picks the
 * colour model.
 */
#include "platform/graphics/render/effects/HueToRgbNode.h"

#include "platform/graphics/render/HueKernels.h"

namespace gfx::render {

void HueToRgbNode::processPlanes(Planes& planes, int count, int, int) const {
    hueToRgbPlanes(values().sourceColorSpace == 1, planes, count);  // 1: Hsl
}

}  // namespace gfx::render
