#include "platform/graphics/CanvasImageInternal.h"

#include <cfloat>

#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace graphics {

gfx::render::ImagePtr RenderImageOf(const rt::IUnknown& source) {
    if (!source) return nullptr;
    rt::com_ptr<ICanvasImageInternal> internal;
    if (source.abi()->QueryInterface(ICanvasImageInternal::iid, internal.put_void()) < 0)
        rt::throw_hresult(E_INVALIDARG);
    gfx::render::ImagePtr image;
    rt::check_hresult(internal->GetRenderImage(&image));
    return image;
}

// Every sink evaluates effect graphs in DIPs and scales the result to its target afterwards, so
// the DPI a bitmap is compensated to is 96 whatever the sink's DPI; a 96-DPI bitmap gets no node.
gfx::render::ImagePtr EffectInputOf(const rt::IUnknown& source) {
    constexpr float kGraphDpi = 96.0f;
    auto image = RenderImageOf(source);
    if (!image) return image;
    const auto bitmap = source.try_as<::Microsoft::Graphics::Canvas::ICanvasBitmap>();
    if (!bitmap) return image;
    const float dpi = bitmap.Dpi();
    if (dpi == kGraphDpi) return image;
    using gfx::render::Transform2DNode;
    auto compensation = std::make_shared<Transform2DNode>();
    compensation->setSource(0, std::move(image));
    compensation->setProperty(Transform2DNode::kTransformMatrix,
                              gfx::render::Matrix3x2::scale(kGraphDpi / dpi, kGraphDpi / dpi));
    compensation->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(gfx::render::Interpolation::Linear));
    compensation->setProperty(Transform2DNode::kBorderMode, std::uint32_t(gfx::render::BorderMode::Soft));
    return compensation;
}

std::shared_ptr<gfx::render::Bitmap> RenderBitmapOf(const rt::IUnknown& bitmap) {
    if (!bitmap) rt::throw_hresult(E_INVALIDARG);
    auto result = std::dynamic_pointer_cast<gfx::render::Bitmap>(RenderImageOf(bitmap));
    if (!result) rt::throw_hresult(E_INVALIDARG);
    return result;
}

std::optional<gfx::render::RectI> RequiredInputRect(const gfx::render::Image* from,
                                                    const gfx::render::EffectNode* target, std::uint32_t index,
                                                    const gfx::render::RectI& output) {
    const auto* node = dynamic_cast<const gfx::render::EffectNode*>(from);
    if (!node) return std::nullopt;
    if (node == target) return node->requiredSourceRect(index, output);
    std::optional<gfx::render::RectI> result;
    for (std::uint32_t i = 0; i < node->sourceCount(); ++i)
        if (auto r = RequiredInputRect(node->source(i).get(), target, index, node->requiredSourceRect(i, output)))
            result = result ? gfx::render::unite(*result, *r) : *r;
    return result;
}

::Windows::Foundation::Rect ToRect(const gfx::render::RectF& r) noexcept {
    if (r.empty()) return {float(r.x0), float(r.y0), 0, 0};
    auto side = [](double v) { return std::isinf(v) ? (v < 0 ? -FLT_MAX : FLT_MAX) : float(v); };
    const float x0 = side(r.x0), y0 = side(r.y0), x1 = side(r.x1), y1 = side(r.y1);
    return {x0, y0, x1 - x0, y1 - y0};  // FLT_MAX - -FLT_MAX is infinite, as in Win2D
}

gfx::render::RectF ToRectF(const ::Windows::Foundation::Rect& r) noexcept {
    auto side = [](double v) { return v >= FLT_MAX ? HUGE_VAL : (v <= -FLT_MAX ? -HUGE_VAL : v); };
    const double x0 = side(r.X), y0 = side(r.Y);
    return {x0, y0, side(double(r.X) + r.Width), side(double(r.Y) + r.Height)};
}

::Windows::Foundation::Rect TransformedBounds(const gfx::render::RectF& bounds,
                                              const ::Windows::Foundation::Numerics::Matrix3x2& transform) noexcept {
    return ToRect(gfx::render::transformBounds(bounds, gfx::render::Affine::from(ToMatrix(transform))));
}

}  // namespace graphics
