#pragma once
// Win2D CropEffect: the source inside a rectangle, transparent outside. Point-wise, so it fuses.
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/CropProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class CropNode final : public CropProperties<PointwiseNode> {
public:
    // SourceRectangle is (left, top, right, bottom) as Direct2D stores it; infinite by default.
    void processRow(Pixel* row, int count, int x, int y) const override;
    bool leavesUnchanged(const RectI& region) const noexcept override;
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;

private:
    RectF rect() const;
    // Captured at prepare: the rectangle, snapped to whole pixels for the hard border.
    RectF m_rect;
};

}  // namespace gfx::render

#pragma GCC visibility pop
