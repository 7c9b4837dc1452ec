#pragma once
// Win2D ArithmeticCompositeEffect: Direct2D's O = C1 A B + C2 A + C3 B + C4 on each premultiplied
// channel of Source1 (A) and Source2 (B), clamped to [0, 1] on request.
#include "platform/graphics/render/effects/ArithmeticCompositeProperties.g.h"
#include "platform/graphics/render/effects/CombineNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ArithmeticCompositeNode final : public ArithmeticCompositeProperties<CombineNode> {
protected:
    void combineRow(std::uint32_t index, const Pixel* source, Pixel* result, int count, int x, int y) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
