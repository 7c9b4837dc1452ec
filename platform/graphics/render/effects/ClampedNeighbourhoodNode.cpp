#include "platform/graphics/render/effects/ClampedNeighbourhoodNode.h"

#include <algorithm>

#include "platform/graphics/render/effects/GaussianBlurNode.h"

namespace gfx::render {

ClampedNeighbourhoodNode::ClampedNeighbourhoodNode(const EffectKind& kind) : EffectNode(kind) {}
ClampedNeighbourhoodNode::~ClampedNeighbourhoodNode() = default;

void ClampedNeighbourhoodNode::prepareSources(const PrepareContext& ctx) {
    EffectNode::prepareSources(ctx);
    const float deviation = preBlurDeviation();
    if (deviation == 0 || !sourceRaw(0)) {
        m_blur.reset();
        return;
    }
    if (!m_blur) m_blur = std::make_shared<GaussianBlurNode>();
    if (m_blur->source(0) != source(0)) m_blur->setSource(0, source(0));
    m_blur->setProperty(GaussianBlurNode::kBlurAmount, deviation);
    m_blur->setProperty(GaussianBlurNode::kBorderMode, std::uint32_t(BorderMode::Hard));
    m_blur->setBufferPrecision(BufferPrecision::Precision32Float);
    m_blur->prepare(ctx);
}

void ClampedNeighbourhoodNode::markSourcesDrawn(RealizationId device) {
    EffectNode::markSourcesDrawn(device);
    if (m_blur) m_blur->markDrawn(device);
}

const Image& ClampedNeighbourhoodNode::blurredSource() const noexcept {
    return m_blur ? static_cast<const Image&>(*m_blur) : *sourceRaw(0);
}

RectI ClampedNeighbourhoodNode::requiredSourceRect(std::uint32_t, const RectI& output) const {
    const RectI s = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    return intersect(inflate(intersect(output, s), margin(), margin()), s);
}

RectI ClampedNeighbourhoodNode::invalidatedOutputRect(std::uint32_t, const RectI& changed) const {
    const RectI s = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
    return intersect(inflate(changed, margin(), margin()), s);
}

void ClampedNeighbourhoodNode::prepareSelf(const PrepareContext& ctx) {
    EffectNode::prepareSelf(ctx);
    m_sourceBounds = sourceRaw(0) ? sourceRaw(0)->pixelBounds() : RectI{};
}

void ClampedNeighbourhoodNode::fillClamped(const Image& image, const TileView& win, Scratch& scratch) const {
    const RectI w = RectI::fromSize(win.x0, win.y0, win.width, win.height);
    const RectI inside = intersect(w, m_sourceBounds);
    image.render(win.sub(inside.x0, inside.y0, inside.width(), inside.height()), scratch);
    for (int y = inside.y0; y < inside.y1; ++y) {
        Pixel* row = win.row(y);
        std::fill(row, row + (inside.x0 - w.x0), row[inside.x0 - w.x0]);
        std::fill(row + (inside.x1 - w.x0), row + win.width, row[inside.x1 - 1 - w.x0]);
    }
    for (int y = w.y0; y < inside.y0; ++y) std::copy_n(win.row(inside.y0), win.width, win.row(y));
    for (int y = inside.y1; y < w.y1; ++y) std::copy_n(win.row(inside.y1 - 1), win.width, win.row(y));
}

}  // namespace gfx::render
