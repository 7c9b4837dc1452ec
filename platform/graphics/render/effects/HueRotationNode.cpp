#include "platform/graphics/render/effects/HueRotationNode.h"

#include <cmath>

namespace gfx::render {

void HueRotationNode::prepareSelf(const PrepareContext& ctx) {
    HueRotationProperties::prepareSelf(ctx);
    const double c = std::cos(double(values().angle)), s = std::sin(double(values().angle));
    // Rows of the column-vector matrix (R' = a[0][0] R + a[0][1] G + a[0][2] B), in double so that
    // an angle of 0 gives the identity exactly.
    const double a[3][3] = {
        {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928},
        {0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283},
        {0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072},
    };
    Matrix5x4 m = diagonal(1, 1, 1, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(a[j][i]);
    setMatrix(m, false, false);
}

}  // namespace gfx::render
