#include "platform/graphics/render/effects/CompositeNode.h"

#include <algorithm>

#include "platform/graphics/render/Composite.h"

namespace gfx::render {
// Where the result can be other than transparent: the union, or the part a mode keeps of it.
RectF CompositeNode::combineBounds(const RectF& result, const RectF& source) const {
    switch (CompositeMode(prop<std::uint32_t>(kMode))) {
        case CompositeMode::SourceIn:
        case CompositeMode::DestinationIn: return intersectBounds(result, source);
        case CompositeMode::SourceOut:
        case CompositeMode::DestinationAtop:
        case CompositeMode::Copy: return source;
        case CompositeMode::DestinationOut:
        case CompositeMode::SourceAtop: return result;
        default: return uniteBounds(result, source);
    }
}

void CompositeNode::combineRow(std::uint32_t index, const Pixel* source, Pixel* result, int count, int x, int y) const {
    const auto mode = CompositeMode(values().mode);
    if (mode == CompositeMode::BoundedCopy) {
        // Copied only inside the source's bounds; the result is kept outside them.
        const RectI& b = preparedSourceBounds(index);
        if (y < b.y0 || y >= b.y1) return;
        const int from = std::clamp(b.x0 - x, 0, count), to = std::clamp(b.x1 - x, 0, count);
        std::copy(source + from, source + to, result + from);
        return;
    }
    kCompositeRows[std::uint32_t(mode)](source, result, count, 1.0f);
}

}  // namespace gfx::render
