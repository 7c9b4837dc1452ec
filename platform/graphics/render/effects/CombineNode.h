#pragma once
// The base of effects that combine their sources pixel by pixel, in order: the first source is
// rendered into the tile and each further one, rendered beside it, is folded into the result.
#include <vector>

#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class CombineNode : public EffectNode {
public:
    using EffectNode::EffectNode;

protected:
    // The sources' bounds folded by combineBounds (by default their union).
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

    // What folding a source of bounds `source` into a result of bounds `result` covers.
    virtual RectF combineBounds(const RectF& result, const RectF& source) const;
    // Folds `count` pixels of source `index` (at least 1), starting at (x, y), into `result`.
    virtual void combineRow(std::uint32_t index, const Pixel* source, Pixel* result, int count, int x, int y) const = 0;

    // The sources' pixel bounds, captured at prepare for the workers (empty for an unset one).
    const RectI& preparedSourceBounds(std::uint32_t index) const noexcept { return m_sourceBounds[index]; }

private:
    std::vector<RectI> m_sourceBounds;
};

// The smallest rectangle holding both; an empty one adds nothing.
RectF uniteBounds(const RectF& a, const RectF& b) noexcept;
RectF intersectBounds(const RectF& a, const RectF& b) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
