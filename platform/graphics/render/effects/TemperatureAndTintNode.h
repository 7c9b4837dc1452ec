#pragma once
// Win2D TemperatureAndTintEffect. Direct2D gives no formula; ours is white balance by von Kries
// scaling: the colour is scaled channel by channel by the linear sRGB of a white on the Planckian
// locus (Kim et al. 2002's cubic fit), moved off the locus by the tint, over that of the neutral
// white, with the gains normalised to keep luminance. Temperature 1 is 100 mired warmer than
// 6504 K, -1 100 mired cooler; Tint 1 moves 0.02 in CIE 1960 uv towards magenta, -1 towards
// green; 0 and 0 change nothing.
#include "platform/graphics/render/effects/MatrixNode.h"
#include "platform/graphics/render/effects/TemperatureAndTintProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class TemperatureAndTintNode final : public TemperatureAndTintProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
