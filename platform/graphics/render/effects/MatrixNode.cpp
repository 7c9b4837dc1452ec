/*
 * Applies a colour matrix to segments of pixel planes through one of two kernels. setMatrix must
 * run first: it stores the matrix and decides whether its sparse terms may be used, and
 * processPlanesAt then chooses by the requested precision.
 */
#include "platform/graphics/render/effects/MatrixNode.h"

namespace gfx::render {

void MatrixNode::setMatrix(const Matrix5x4& m, bool straight, bool clamp) {
    m_matrix = m;
    m_straight = straight;
    m_clamp = clamp;
    m_terms = MatrixTerms(m.m, inputValues().onLevels);
    int terms = 0;
    bool kept = false;
    for (const MatrixTerms::Row& row : m_terms.rows) terms += row.count, kept = kept || row.kept;
    // Dense matrices run faster as the straight formula.
    m_sparse = !straight && !clamp && inputValues().finite && (kept || terms <= 12);
}

void MatrixNode::processPlanes(Planes& planes, int count, int x, int y) const {
    processPlanesAt(BufferPrecision::Precision32Float, planes, count, x, y);
}

void MatrixNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const {
    const float levels = unormLevels(precision);
    // Any other precision, including the float one processPlanes asks for when levels is 0, takes
    // the full matrix.
    if (m_sparse && levels != 0.0f && precision == outputPrecision()) {
        matrixTermsPlanes(m_terms, planes, count, levels);
        return;
    }
    colorMatrixPlanes(m_matrix.m, m_straight, m_clamp, planes, count, levels);
    // At 0 levels the kernel was given nothing to round to.
    if (levels == 0.0f) quantizePlanes(precision, planes, count);
}

}  // namespace gfx::render
