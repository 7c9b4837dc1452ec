#pragma once
// Win2D ColorMatrixEffect: out = [r g b a 1] x M.
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/ColorMatrixProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D ColorMatrixEffect. AlphaMode follows Win2D: Premultiplied (0) applies the matrix to the
// premultiplied values directly, Straight (1) unpremultiplies first and premultiplies after.
class ColorMatrixNode final : public ColorMatrixProperties<PointwiseNode> {
public:
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const override;

protected:
    void prepareSelf(const PrepareContext& ctx) override;

private:
    MatrixTerms m_terms;
    bool m_sparse = false;  // m_terms may stand in for the matrix when the output is rounded
};

}  // namespace gfx::render

#pragma GCC visibility pop
