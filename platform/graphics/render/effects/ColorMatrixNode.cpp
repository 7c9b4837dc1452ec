#include "platform/graphics/render/effects/ColorMatrixNode.h"

namespace gfx::render {

void ColorMatrixNode::prepareSelf(const PrepareContext& ctx) {
    ColorMatrixProperties::prepareSelf(ctx);
    const Values& v = values();
    m_terms = MatrixTerms(v.colorMatrix.m, inputValues().onLevels);
    int terms = 0;
    bool kept = false;
    for (const MatrixTerms::Row& row : m_terms.rows) terms += row.count, kept = kept || row.kept;
    // Dense matrices run faster as the straight formula.
    m_sparse = v.alphaMode == 0 && !v.clampOutput && inputValues().finite && (kept || terms <= 12);
}

void ColorMatrixNode::processPlanes(Planes& planes, int count, int x, int y) const {
    processPlanesAt(BufferPrecision::Precision32Float, planes, count, x, y);
}

void ColorMatrixNode::processPlanesAt(BufferPrecision precision, Planes& planes, int count, int, int) const {
    const float levels = unormLevels(precision);
    if (m_sparse && levels != 0.0f && precision == outputPrecision()) {
        matrixTermsPlanes(m_terms, planes, count, levels);
        return;
    }
    const Values& v = values();
    colorMatrixPlanes(v.colorMatrix.m, v.alphaMode == 1, v.clampOutput, planes, count, levels);
    if (levels == 0.0f) quantizePlanes(precision, planes, count);
}

}  // namespace gfx::render
