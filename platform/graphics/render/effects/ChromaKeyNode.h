#pragma once
// Win2D ChromaKeyEffect: colours near Color become transparent. Direct2D gives no formula; ours
// is distance keying in RGB (see chromaKeyPlanes): a hard 1-bit key within Tolerance, or with
// Feather a linear ramp from the key colour out to the tolerance.
#include "platform/graphics/render/PointwiseKernels.h"
#include "platform/graphics/render/effects/ChromaKeyProperties.g.h"
#include "platform/graphics/render/effects/KernelNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ChromaKeyNode final : public ChromaKeyProperties<KernelNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        ChromaKeyProperties::prepareSelf(ctx);
        const Values& v = values();
        m_key = {{v.colorHdr.x, v.colorHdr.y, v.colorHdr.z}, v.tolerance, v.invertAlpha, v.feather};
    }
    bool kernel(Planes& p, int count, float levels) const override {
        chromaKeyPlanes(m_key, p, count, levels);
        return levels != 0.0f;
    }

private:
    ChromaKey m_key{};
};

}  // namespace gfx::render

#pragma GCC visibility pop
