/*
 * Renders the source straight into the output, then rewrites it pixel by pixel against a blurred
 * copy held in scratch memory. The blurred copy supplies the local brightness that weighs the
 * adjustment, while the pixel's own luminance is what gets moved. Each colour is unpremultiplied,
 * adjusted in encoded form and premultiplied again, with alpha kept.
 */
#include "platform/graphics/render/effects/HighlightsAndShadowsNode.h"

#include <algorithm>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/ColorProfile.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"

namespace gfx::render {
namespace {

inline float luminance(float r, float g, float b) noexcept { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

}  // namespace

int HighlightsAndShadowsNode::margin() const noexcept {
    // The same radius as the mask's blur: an amount of 1.5 gives ceil(4.5) = 5 pixels.
    return GaussianBlurNode::radiusOf(prop<float>(kMaskBlurAmount));
}

void HighlightsAndShadowsNode::renderEffect(const TileView& out, Scratch& scratch) const {
    TileView part;
    if (!boundedPart(out, part)) return;
    sourceRaw(0)->render(part, scratch);
    const Values& v = values();
    // The source is already in the output, so returning here passes it through and saves the mask.
    if (v.clarity == 0 && v.highlights == 0 && v.shadows == 0) return;
    Scratch::Buffer maskBuf = scratch.acquire(std::size_t(part.width) * std::size_t(part.height));
    const TileView mask{maskBuf.data(), part.width, part.x0, part.y0, part.width, part.height};
    blurredSource().render(mask, scratch);
    const bool linear = v.sourceIsLinearGamma;
    auto encode = [linear](Pixel p) {
        return linear ? Pixel{linearToSrgb(p.r), linearToSrgb(p.g), linearToSrgb(p.b), p.a} : p;
    };
    for (int y = part.y0; y < part.y0 + part.height; ++y) {
        Pixel* o = part.row(y);
        const Pixel* m = mask.row(y);
        for (int i = 0; i < part.width; ++i) {
            if (o[i].a <= 0) continue;
            const Pixel s = encode(unpremultiply(o[i]));
            const Pixel ms = encode(unpremultiply(m[i]));
            const float l = luminance(s.r, s.g, s.b), lm = std::clamp(luminance(ms.r, ms.g, ms.b), 0.0f, 1.0f);
            const float tone = v.shadows * (1 - lm) * (1 - lm) + v.highlights * lm * lm;
            // With shadows 1, the others 0, l 0.25 and lm 0.5, tone is 0.25 and target 0.34375.
            const float target = std::clamp(l + tone * 2 * l * (1 - l) + v.clarity * (l - lm), 0.0f, 1.0f);
            // Scaled to keep the hue; black has none to keep and is lifted evenly.
            auto apply = [&](float c) {
                // At l = 0 the tone term vanishes, so only a negative clarity lifts black: -0.5
                // with lm 0.4 gives 0.2.
                const float t = l > 0 ? c * (target / l) : c + target;
                const float e = std::clamp(t, 0.0f, 1.0f);
                return linear ? srgbToLinear(e) : e;
            };
            o[i] = premultiply({apply(s.r), apply(s.g), apply(s.b), s.a});
        }
    }
}

}  // namespace gfx::render
