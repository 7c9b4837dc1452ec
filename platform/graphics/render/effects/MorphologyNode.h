#pragma once
// Win2D MorphologyEffect: the per-channel minimum (erode) or maximum (dilate) of the source over a
// Width x Height window, transparent beyond the source. Computed with van Herk and Gil-Werman's
// running extremum, so the cost per pixel does not grow with the window.
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/effects/MorphologyProperties.g.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

enum class MorphologyMode : std::uint32_t { Erode = 0, Dilate = 1 };

// The extremum over every window of `k` consecutive elements: out[i] = op(in[i .. i + k - 1]),
// i < n, where in holds n + k - 1 elements. An element is `width` floats, `stride` floats apart;
// `g` and `h` are scratch of (n + k - 1) elements of `width` floats each.
void runningMin(const float* in, std::ptrdiff_t stride, int width, int k, int n, float* out, std::ptrdiff_t outStride,
                float* g, float* h) noexcept;
void runningMax(const float* in, std::ptrdiff_t stride, int width, int k, int n, float* out, std::ptrdiff_t outStride,
                float* g, float* h) noexcept;

class MorphologyNode final : public MorphologyProperties<EffectNode> {
public:
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

    // The window of an output pixel reaches `before` pixels back and `after` pixels on along an
    // axis of size `size`: the odd sizes centred, the even ones one more before.
    static int before(std::uint32_t size) noexcept { return int(size / 2); }
    static int after(std::uint32_t size) noexcept { return int(size) - 1 - int(size / 2); }

protected:
    RectF boundsFromSources() const override;
    void prepareSelf(const PrepareContext& ctx) override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;

private:
    RectI windowOf(const RectI& output) const noexcept;
    RectI m_sourceBounds;  // captured at prepare for the workers
};

}  // namespace gfx::render

#pragma GCC visibility pop
