#pragma once
// What the Win2D image classes of this platform share underneath: the renderer image behind each
// object, and conversions between Win2D's rectangles and matrices and the renderer's.
#include <memory>
#include <optional>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/Image.h"
#include "platform/runtime/Windows.Foundation.Numerics.g.h"
#include "platform/runtime/Windows.Foundation.g.h"
#include "platform/runtime/api.h"
#include "platform/runtime/implements.h"

namespace graphics {

// Served by every Win2D image and effect of this platform. Ours.
struct ICanvasImageInternal : rt::abi::IUnknown {
    static constexpr rt::guid iid{"6C2B0E5D-4F1A-4B8E-9D37-2A5C8E1F0B64"};
    // The renderer image behind the object; RO_E_CLOSED after Close. A render target first
    // carries out the drawing recorded on it.
    virtual HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept = 0;
};

// The renderer image of a Win2D image or effect source: null for null, E_INVALIDARG for an object
// of another platform.
RT_API gfx::render::ImagePtr RenderImageOf(const rt::IUnknown& source);
// The renderer image of an effect source, as Win2D hands it to the effect: a bitmap whose DPI is
// not 96 is scaled to its size in DIPs first (Win2D's automatic DpiCompensationEffect: Linear,
// soft border), because effect graphs work in DIPs; other sources are RenderImageOf's.
RT_API gfx::render::ImagePtr EffectInputOf(const rt::IUnknown& source);
// The renderer bitmap of a CanvasBitmap or CanvasRenderTarget; E_INVALIDARG for anything else.
RT_API std::shared_ptr<gfx::render::Bitmap> RenderBitmapOf(const rt::IUnknown& bitmap);

// The part of input `index` of `target` that `from` needs for `output`, along every path that
// leads from one to the other; nullopt when none does (Direct2D's required input rectangles).
RT_API std::optional<gfx::render::RectI> RequiredInputRect(const gfx::render::Image* from, const gfx::render::EffectNode* target,
                                                           std::uint32_t index, const gfx::render::RectI& output);

// Direct2D's infinite rectangle (-FLT_MAX to FLT_MAX) for unbounded sides, as Win2D passes it on.
RT_API ::Windows::Foundation::Rect ToRect(const gfx::render::RectF& r) noexcept;
RT_API gfx::render::RectF ToRectF(const ::Windows::Foundation::Rect& r) noexcept;
inline gfx::render::Matrix3x2 ToMatrix(const ::Windows::Foundation::Numerics::Matrix3x2& m) noexcept {
    return {m.M11, m.M12, m.M21, m.M22, m.M31, m.M32};
}
inline ::Windows::Foundation::Numerics::Matrix3x2 FromMatrix(const gfx::render::Matrix3x2& m) noexcept {
    return {m.m11, m.m12, m.m21, m.m22, m.m31, m.m32};
}
// Bounds in DIPs through a transform (Win2D's GetBounds with a transform).
RT_API ::Windows::Foundation::Rect TransformedBounds(const gfx::render::RectF& bounds,
                                                     const ::Windows::Foundation::Numerics::Matrix3x2& transform) noexcept;

}  // namespace graphics
