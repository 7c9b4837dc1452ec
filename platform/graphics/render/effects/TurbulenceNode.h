#pragma once
// Win2D TurbulenceEffect: SVG's feTurbulence, as Direct2D documents it, over (0, 0) to Size,
// sampled at each pixel's top-left corner plus Offset. The noise is the SVG 1.1 reference code
// in double, a pure function of the pixel, the seed and the properties, so every machine,
// instruction set, tiling and thread count gives the same bytes; Tileable adjusts the
// frequencies as that code does (and as Direct2D describes it), librsvg's bytes being the check.
#include <memory>

#include "platform/graphics/render/effects/TurbulenceProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D TurbulenceEffectNoise.
enum class TurbulenceNoise : std::uint32_t { FractalSum = 0, Turbulence = 1 };

class TurbulenceNode final : public TurbulenceProperties<EffectNode> {
public:
    TurbulenceNode();
    ~TurbulenceNode() override;

    // The straight colour of the noise at a point of noise space (a pixel's top-left corner plus
    // Offset), with the properties the last prepare captured. For tests.
    Pixel straightAt(double x, double y) const;

    struct Lattice;  // the seed's permutation and gradients

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    std::shared_ptr<const Lattice> m_lattice;
    std::int32_t m_latticeSeed = 0;
};

}  // namespace gfx::render

#pragma GCC visibility pop
