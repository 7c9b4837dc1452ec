#include "platform/graphics/NativeImages.h"

namespace graphics {

void D2DBitmap::GetDpi(float* dpiX, float* dpiY) noexcept {
    if (dpiX) *dpiX = m_dpi;
    if (dpiY) *dpiY = m_dpi;
}

HRESULT D2DBitmap::CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, std::uint32_t pitch) noexcept {
    if (!srcData) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        const D2D1_RECT_U r = dstRect ? *dstRect : D2D1_RECT_U{0, 0, m_pixels->width(), m_pixels->height()};
        if (r.right < r.left || r.bottom < r.top || r.right > m_pixels->width() || r.bottom > m_pixels->height())
            rt::throw_hresult(E_INVALIDARG);
        const gfx::render::RectI rect{std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right),
                                      std::int32_t(r.bottom)};
        if (rect.empty()) return;
        const std::size_t rowBytes = gfx::render::bytesPerPixel(m_pixels->format()) * std::size_t(rect.width());
        if (pitch < rowBytes) rt::throw_hresult(E_INVALIDARG);
        const std::size_t size = std::size_t(pitch) * std::size_t(rect.height() - 1) + rowBytes;
        m_pixels->copyFromMemory(rect, {static_cast<const std::uint8_t*>(srcData), size}, pitch);
    });
}

D2D1_PIXEL_FORMAT D2DBitmap::GetPixelFormat() noexcept {
    D2D1_ALPHA_MODE alpha = D2D1_ALPHA_MODE::PREMULTIPLIED;
    if (m_pixels->alphaMode() == gfx::render::AlphaMode::Straight) alpha = D2D1_ALPHA_MODE::STRAIGHT;
    if (m_pixels->alphaMode() == gfx::render::AlphaMode::Ignore) alpha = D2D1_ALPHA_MODE::IGNORE;
    return {std::uint32_t(m_pixels->format()), alpha};
}

HRESULT D2DBitmap::CopyFromBitmap(const D2D1_POINT_2U* destPoint, ID2D1Bitmap* bitmap,
                                  const D2D1_RECT_U* srcRect) noexcept {
    if (!bitmap) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        bitmap->AddRef();
        auto* source = rt::try_get_self<D2DBitmap>(rt::IUnknown(bitmap, rt::take_ownership));
        if (!source || source->Pixels()->format() != m_pixels->format() || source->IsMapped() || IsMapped())
            rt::throw_hresult(E_INVALIDARG);
        const auto& from = *source->Pixels();
        const D2D1_RECT_U r = srcRect ? *srcRect : D2D1_RECT_U{0, 0, from.width(), from.height()};
        const D2D1_POINT_2U at = destPoint ? *destPoint : D2D1_POINT_2U{0, 0};
        if (r.right < r.left || r.bottom < r.top || r.right > from.width() || r.bottom > from.height())
            rt::throw_hresult(E_INVALIDARG);
        const std::uint64_t w = r.right - r.left, h = r.bottom - r.top;
        if (at.x + w > m_pixels->width() || at.y + h > m_pixels->height()) rt::throw_hresult(E_INVALIDARG);
        if (w == 0 || h == 0) return;
        // Read first: the two may be one bitmap with overlapping rectangles.
        const auto bytes = from.copyToMemory(
            {std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)});
        m_pixels->copyFromMemory(
            {std::int32_t(at.x), std::int32_t(at.y), std::int32_t(at.x + w), std::int32_t(at.y + h)}, bytes,
            gfx::render::bytesPerPixel(m_pixels->format()) * std::size_t(w));
    });
}

HRESULT D2DBitmap::Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mappedRect) noexcept {
    if (!mappedRect) return E_INVALIDARG;
    *mappedRect = {};
    if (options != D2D1_MAP_OPTIONS::READ || !HasOption(m_options, D2D1_BITMAP_OPTIONS::CPU_READ)) return E_INVALIDARG;
    if (m_pixels->closed()) return RO_E_CLOSED;
    bool expected = false;
    if (!m_mapped.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return E_INVALIDARG;
    mappedRect->pitch = std::uint32_t(m_pixels->stride());
    mappedRect->bits = m_pixels->pixelRow(0);
    return S_OK;
}

HRESULT D2DBitmap::Unmap() noexcept {
    bool expected = true;
    return m_mapped.compare_exchange_strong(expected, false, std::memory_order_acq_rel) ? S_OK : E_INVALIDARG;
}

HRESULT D2DBitmap::GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept {
    if (!image) return E_POINTER;
    *image = m_pixels;
    return S_OK;
}

gfx::render::Matrix3x2 OrientationMatrix(D2D1_ORIENTATION orientation, float w, float h) {
    switch (orientation) {
        case D2D1_ORIENTATION::FLIP_HORIZONTAL: return {-1, 0, 0, 1, w, 0};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE180: return {-1, 0, 0, -1, w, h};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE180_FLIP_HORIZONTAL: return {1, 0, 0, -1, 0, h};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE90_FLIP_HORIZONTAL: return {0, 1, 1, 0, 0, 0};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE270: return {0, -1, 1, 0, 0, w};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE270_FLIP_HORIZONTAL: return {0, -1, -1, 0, h, w};
        case D2D1_ORIENTATION::ROTATE_CLOCKWISE90: return {0, 1, -1, 0, h, 0};
        default: return {};
    }
}

}  // namespace graphics
