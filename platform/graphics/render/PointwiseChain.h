#pragma once
// The run of fused point-wise effects below an output, resolved once and run segment by segment.
// Internal to the renderer: the fused tile pass and the byte-to-byte sink share it.
#include <array>
#include <cstddef>

#include "platform/graphics/render/EffectNode.h"

namespace gfx::render {

struct PointwiseChain {
    static constexpr std::size_t kMaxLength = 64;

    // Walks down from `top` through fusable sources; `base` is the first other image (or null).
    explicit PointwiseChain(const PointwiseNode& top) noexcept;
    PointwiseChain() noexcept = default;

    // Counts a rendered tile on every node of the chain; the top's own render counts the top.
    void countTile(bool includingTop) const noexcept;
    // Every kernel and its quantisation over one segment, the source-most first; without
    // `quantizeTop` the top's quantisation is left to a store that rounds the same way.
    void run(Planes& planes, int count, int x, int y, bool quantizeTop = true) const;
    // The nodes that change some pixel of `region`, in the same order over the same base.
    PointwiseChain actingOn(const RectI& region) const noexcept;
    // The top's bounds captured at prepare.
    const RectI& bounds() const noexcept { return nodes[0]->preparedBounds(); }

    std::array<const PointwiseNode*, kMaxLength> nodes;
    std::size_t length = 0;
    const Image* base = nullptr;
};

}  // namespace gfx::render
