#pragma once
// The base of Win2D's TableTransferEffect and DiscreteTransferEffect: one list of values per
// channel of straight colour, each channel on its own Disable flag, and ClampOutput. They differ
// only in how the list is read (see transferTablePlane).
#include <vector>

#include "platform/graphics/render/PointwiseKernels.h"
#include "platform/graphics/render/effects/KernelNode.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class TransferTableNode : public KernelNode {
protected:
    using KernelNode::KernelNode;
    // Called by each kind's prepareSelf with its values.
    template <typename Values>
    void capture(const Values& v, bool discrete) {
        m_channels[0] = {v.redTable, !v.redDisable, {}};
        m_channels[1] = {v.greenTable, !v.greenDisable, {}};
        m_channels[2] = {v.blueTable, !v.blueDisable, {}};
        m_channels[3] = {v.alphaTable, !v.alphaDisable, {}};
        captured(discrete, v.clampOutput);
    }
    bool kernel(Planes& p, int count, float levels) const override;

private:
    void captured(bool discrete, bool clamp);

    struct Channel {
        std::vector<float> values;
        bool enabled = false;
        TransferTable table;
        float levels[256] = {};  // the list at each 8-bit level, with the bits the kernel gives them
    };
    Channel m_channels[4];
    bool m_clamp = false;
    bool m_identity = false;  // every enabled list is the linear {0, 1}, and nothing clamps
    bool m_tabled = false;    // input on the 8-bit levels, read from `levels` where opaque
};

}  // namespace gfx::render

#pragma GCC visibility pop
