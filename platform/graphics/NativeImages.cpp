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
        const gfx::render::RectI rect{std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)};
        if (rect.empty()) return;
        const std::size_t rowBytes = gfx::render::bytesPerPixel(m_pixels->format()) * std::size_t(rect.width());
        if (pitch < rowBytes) rt::throw_hresult(E_INVALIDARG);
        const std::size_t size = std::size_t(pitch) * std::size_t(rect.height() - 1) + rowBytes;
        m_pixels->copyFromMemory(rect, {static_cast<const std::uint8_t*>(srcData), size}, pitch);
    });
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
