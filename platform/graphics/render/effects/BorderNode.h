#pragma once
// Win2D BorderEffect: the source extended over the whole plane, along each axis by clamping to
// its edge, wrapping around or mirroring (CanvasEdgeBehavior). Its bounds are infinite.
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/BorderProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

enum class EdgeBehavior : std::uint32_t { Clamp = 0, Wrap = 1, Mirror = 2 };

// The source coordinate in [lo, hi) that coordinate v takes under an edge behaviour.
int extendIndex(int v, int lo, int hi, EdgeBehavior behavior) noexcept;

class BorderNode final : public BorderProperties<EffectNode> {
public:
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    EdgeBehavior behavior(std::uint32_t axis) const noexcept { return EdgeBehavior(prop<std::uint32_t>(axis)); }
    RectI sourceBounds() const;
    RectI neededSource(const RectI& output, const RectI& source, EdgeBehavior x, EdgeBehavior y) const noexcept;

    RectI m_sourceBounds;  // captured at prepare for the workers
};

}  // namespace gfx::render

#pragma GCC visibility pop
