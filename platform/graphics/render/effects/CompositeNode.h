#pragma once
// Win2D CompositeEffect: its list of sources composited in order, each over the result of the
// ones before it, by one CanvasComposite mode.
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/CombineNode.h"
#include "platform/graphics/render/effects/CompositeProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// No sources until the list is given (setSourceCount).
class CompositeNode final : public CompositeProperties<CombineNode> {
protected:
    RectF combineBounds(const RectF& result, const RectF& source) const override;
    void combineRow(std::uint32_t index, const Pixel* source, Pixel* result, int count, int x, int y) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
