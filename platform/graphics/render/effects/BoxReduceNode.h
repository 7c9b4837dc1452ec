#pragma once
// The Gaussian blur's pre-scaling for wide kernels: the source averaged over blocks of
// factor x factor pixels. Cell (i, j) covers source pixels [i f, (i+1) f) x [j f, (j+1) f), so
// cells sit on one grid whatever tile asks for them. Beyond the source's bounds it reads
// transparent black, or with `mirrored` the source mirrored at its edges. Internal to the blur,
// which keeps its source in step; the output is cached, as every blurred tile reads a margin of it.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class BoxReduceNode final : public EffectNode {
public:
    static const EffectKind& Kind();
    BoxReduceNode();

    // A change invalidates the whole output. `margin` cells beyond the source's cells are
    // produced when mirrored (transparent cells need none).
    void configure(int factor, bool mirrored, int margin);

    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    RectI cellsOf(const RectI& pixels) const noexcept;
    // The source column or row a pixel reads, or kNone for transparent.
    int sourceIndex(int v, int lo, int hi) const noexcept;

    int m_factor = 1;
    bool m_mirrored = false;
    int m_margin = 0;
    RectI m_sourceBounds;  // captured at prepare
};

}  // namespace gfx::render

#pragma GCC visibility pop
