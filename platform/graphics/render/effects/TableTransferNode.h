#pragma once
// Win2D TableTransferEffect (see TransferTableNode and transferTablePlane).
#include "platform/graphics/render/effects/TableTransferProperties.g.h"
#include "platform/graphics/render/effects/TransferTableNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class TableTransferNode final : public TableTransferProperties<TransferTableNode> {
protected:
    void prepareSelf(const PrepareContext& ctx) override {
        TableTransferProperties::prepareSelf(ctx);
        capture(values(), false);
    }
};

}  // namespace gfx::render

#pragma GCC visibility pop
