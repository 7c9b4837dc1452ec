#pragma once
// Win2D DiscreteTransferEffect (see TransferTableNode and transferTablePlane).
#include "platform/graphics/render/effects/DiscreteTransferProperties.g.h"
#include "platform/graphics/render/effects/TransferTableNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class DiscreteTransferNode final : public DiscreteTransferProperties<TransferTableNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        DiscreteTransferProperties::prepareSelf(ctx);
        capture(values(), true);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
