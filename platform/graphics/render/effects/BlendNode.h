#pragma once
// Win2D BlendEffect: the foreground blended onto the background by one of Direct2D's 26 modes.
#include "platform/graphics/render/effects/BlendProperties.g.h"
#include "platform/graphics/render/effects/CombineNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D's BlendEffectMode (Direct2D's D2D1_BLEND_MODE).
enum class BlendMode : std::uint32_t {
    Multiply = 0,
    Screen,
    Darken,
    Lighten,
    Dissolve,
    ColorBurn,
    LinearBurn,
    DarkerColor,
    LighterColor,
    ColorDodge,
    LinearDodge,
    Overlay,
    SoftLight,
    HardLight,
    VividLight,
    LinearLight,
    PinLight,
    HardMix,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Subtract,
    Division,
};
inline constexpr std::uint32_t kBlendModeCount = 26;

// One premultiplied foreground pixel at (x, y) blended onto a premultiplied background pixel.
Pixel blendPixel(BlendMode mode, const Pixel& background, const Pixel& foreground, int x, int y) noexcept;

// Sources: 0 the background, 1 the foreground.
class BlendNode final : public BlendProperties<CombineNode> {
protected:
    void combineRow(std::uint32_t index, const Pixel* source, Pixel* result, int count, int x, int y) const override;
};

}  // namespace gfx::render

#pragma GCC visibility pop
