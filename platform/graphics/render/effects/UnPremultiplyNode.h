#pragma once
// Win2D UnPremultiplyEffect: straight colour out, which what follows takes as premultiplied (the
// read-back of a swap chain uses it to hand out straight pixels).
#include "platform/graphics/render/effects/KernelNode.h"
#include "platform/graphics/render/effects/UnPremultiplyProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class UnPremultiplyNode final : public UnPremultiplyProperties<KernelNode> {
protected:
    bool kernel(Planes& p, int count, float) const override {
        unpremultiplyPlanes(p, count);
        return false;
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
