#pragma once
// Win2D ColorSourceEffect (Direct2D's flood): ColorHdr over the whole plane, passed on as given,
// so it is taken as premultiplied (Direct2D leaves premultiplying to the caller); its bounds are
// infinite.
#include "platform/graphics/render/effects/ColorSourceProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ColorSourceNode final : public ColorSourceProperties<EffectNode> {
protected:
    RectF boundsFromSources() const override { return RectF::infinite(); }
    void renderEffect(const TileView& out, Scratch&) const override {
        const Vector4& c = values().colorHdr;
        const Pixel p{c.x, c.y, c.z, c.w};
        for (int y = 0; y < out.height; ++y)
            std::fill(out.data + y * out.stride, out.data + y * out.stride + out.width, p);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
