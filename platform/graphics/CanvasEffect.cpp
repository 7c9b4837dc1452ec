/*
 * Answers the geometry queries of an effect by translating between DIPs and the renderer's whole
 * pixels. The queries that take a DPI get one scale, s, from dipsPerPixel, multiply rectangles by
 * 1/s on the way in and by s on the way out, and leave the graph work to the node or to
 * RequiredInputRect. PropertyIndex stands apart: it gives the property accessors their table
 * index.
 */
#include "platform/graphics/CanvasEffect.h"

#include "platform/graphics/CanvasDevice.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {
namespace {

using gfx::render::RectI;

float dipsPerPixel(const ICanvasResourceCreatorWithDpi& creator) {
    if (!creator) rt::throw_hresult(E_INVALIDARG);
    const float dpi = creator.Dpi();
    // The negated test also refuses NaN. A DPI of 192 gives 0.5 DIPs per pixel.
    if (!(dpi > 0) || !std::isfinite(dpi)) rt::throw_hresult(E_INVALIDARG);
    return 96.0f / dpi;
}

gfx::render::RectF scaled(const gfx::render::RectF& r, double s) {
    // An infinite rectangle is returned as it is, so it still counts as infinite afterwards.
    if (r.isInfinite() || s == 1.0) return r;
    return {r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
}

}  // namespace

std::uint32_t PropertyIndex(const gfx::render::EffectKind& kind, std::string_view name) {
    for (const auto& desc : kind.properties)
        if (desc.name == name) return desc.index;
    rt::throw_hresult(E_NOTIMPL);
}

void EffectQueries::InvalidateSourceRectangle(gfx::render::EffectNode& node,
                                              const ICanvasResourceCreatorWithDpi& creator, std::uint32_t sourceIndex,
                                              const Rect& rect) {
    const float s = dipsPerPixel(creator);
    if (sourceIndex >= node.sourceCount()) rt::throw_hresult(E_INVALIDARG);
    // At 192 DPI, an edge at 1.25 DIPs becomes 2.5 pixels before rounding.
    node.sourceInvalidated(sourceIndex, gfx::render::roundOut(scaled(graphics::ToRectF(rect), 1.0 / s)));
}

rt::com_array<Rect> EffectQueries::GetInvalidRectangles(gfx::render::EffectNode& node,
                                                        const ICanvasResourceCreatorWithDpi& creator) {
    const float s = dipsPerPixel(creator);
    const auto rects =
        node.invalidRectangles(Canvas::implementation::CanvasDevice::From(creator.Device()).Native().Realization());
    rt::com_array<Rect> result(std::uint32_t(rects.size()));
    for (std::size_t i = 0; i < rects.size(); ++i)
        result.data()[i] = graphics::ToRect(scaled(gfx::render::toRectF(rects[i]), s));
    return result;
}

// E_INVALIDARG when the source effect is not reached from this one, or has no such input.
Rect EffectQueries::GetRequiredSourceRectangle(gfx::render::EffectNode& node,
                                               const ICanvasResourceCreatorWithDpi& creator, const Rect& output,
                                               const ICanvasEffect& sourceEffect, std::uint32_t sourceIndex,
                                               const Rect& sourceBounds) {
    const float s = dipsPerPixel(creator);
    const auto target = std::dynamic_pointer_cast<gfx::render::EffectNode>(graphics::RenderImageOf(sourceEffect));
    // The cast is null when the source effect's image is not an effect node. The index is checked
    // here, before the graph is searched.
    if (!target || sourceIndex >= target->sourceCount()) rt::throw_hresult(E_INVALIDARG);
    const RectI out = gfx::render::roundOut(scaled(graphics::ToRectF(output), 1.0 / s));
    const auto required = graphics::RequiredInputRect(&node, target.get(), sourceIndex, out);
    if (!required) rt::throw_hresult(E_INVALIDARG);
    const RectI bounds = gfx::render::roundOut(scaled(graphics::ToRectF(sourceBounds), 1.0 / s));
    // Clipped while both rectangles are in whole pixels, and only then scaled back to DIPs.
    return graphics::ToRect(scaled(gfx::render::toRectF(gfx::render::intersect(*required, bounds)), s));
}

Rect EffectQueries::GetBounds(gfx::render::EffectNode& node, const ICanvasResourceCreator& creator) {
    if (!creator) rt::throw_hresult(E_INVALIDARG);
    // Bounds are passed on unscaled; the creator is checked for null and not otherwise used.
    return graphics::ToRect(node.bounds());
}

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
