#pragma once
// Win2D ExposureEffect: colour times 2^Exposure (photographic stops); linear, so it scales the
// premultiplied colour and keeps alpha.
#include <cmath>

#include "platform/graphics/render/effects/ExposureProperties.g.h"
#include "platform/graphics/render/effects/MatrixNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ExposureNode final : public ExposureProperties<MatrixNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        ExposureProperties::prepareSelf(ctx);
        const float k = std::exp2(values().exposure);
        setMatrix(diagonal(k, k, k, 1), false, false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
