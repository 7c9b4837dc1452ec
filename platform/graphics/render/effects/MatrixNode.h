#pragma once
// The base of the point-wise effects that are a colour matrix: ColorMatrix itself and those whose
// matrix follows from their properties (grayscale, hue rotation, opacity, ...). They share one
// kernel, with its sparse form and its rounding in the same pass.
#include "platform/graphics/render/EffectNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class MatrixNode : public PointwiseNode {
public:
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    void processPlanesAt(BufferPrecision precision, Planes& planes, int count, int x, int y) const override;

protected:
    using PointwiseNode::PointwiseNode;
    // Called by each kind's prepareSelf, after the base's: out = [r g b a 1] x m, on premultiplied
    // values, or on straight ones when `straight`; clamped in straight space when `clamp`.
    void setMatrix(const Matrix5x4& m, bool straight, bool clamp);
    // The matrix scaling each channel.
    static Matrix5x4 diagonal(float r, float g, float b, float a) noexcept {
        return {{{r, 0, 0, 0}, {0, g, 0, 0}, {0, 0, b, 0}, {0, 0, 0, a}, {0, 0, 0, 0}}};
    }

private:
    Matrix5x4 m_matrix;
    bool m_straight = false, m_clamp = false;
    MatrixTerms m_terms;
    bool m_sparse = false;  // m_terms may stand in for the matrix when the output is rounded
};

}  // namespace gfx::render

#pragma GCC visibility pop
