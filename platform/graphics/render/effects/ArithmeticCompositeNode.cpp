/*
 * Applies the weighted sum to a row in place, with the running result as A and the incoming source
 * as B, reading each pixel as four consecutive floats so alpha follows the same formula.
 */
#include "platform/graphics/render/effects/ArithmeticCompositeNode.h"

#include <algorithm>

namespace gfx::render {
void ArithmeticCompositeNode::combineRow(std::uint32_t, const Pixel* source, Pixel* result, int count, int, int) const {
    const Values& v = values();
    const float c1 = v.multiplyAmount, c2 = v.source1Amount, c3 = v.source2Amount, c4 = v.offset;
    float* r = &result->r;
    const float* s = &source->r;
    for (int i = 0; i < 4 * count; ++i) r[i] = c1 * r[i] * s[i] + c2 * r[i] + c3 * s[i] + c4;
    if (v.clampOutput)
        for (int i = 0; i < 4 * count; ++i) r[i] = std::clamp(r[i], 0.0f, 1.0f);
}

}  // namespace gfx::render
