#include "platform/graphics/render/Bitmap.h"

#include <cstring>

#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, DxgiFormat format, AlphaMode alpha)
    : m_width(width), m_height(height), m_format(format), m_alpha(alpha) {
    std::size_t bpp = bytesPerPixel(format);
    if (bpp == 0 || width > std::uint32_t(RectI::kInfinite) || height > std::uint32_t(RectI::kInfinite))
        rt::throw_hresult(E_INVALIDARG);
    m_stride = bpp * width;
    std::size_t total;
    if (__builtin_mul_overflow(m_stride, std::size_t(height), &total)) rt::throw_hresult(E_OUTOFMEMORY);
    m_bytes = rt::large_buffer(total);
    if (!m_bytes) rt::throw_hresult(E_OUTOFMEMORY);
}

std::shared_ptr<Bitmap> Bitmap::create(std::uint32_t width, std::uint32_t height, DxgiFormat format, AlphaMode alpha) {
    return std::make_shared<Bitmap>(width, height, format, alpha);
}

void Bitmap::checkOpen() const {
    if (m_closed) rt::throw_hresult(RO_E_CLOSED);
}

void Bitmap::copyFromMemory(const RectI& rect, std::span<const std::uint8_t> bytes, std::size_t stride) {
    checkOpen();
    if (rect.empty() || rect.x0 < 0 || rect.y0 < 0 || rect.x1 > std::int32_t(m_width) ||
        rect.y1 > std::int32_t(m_height))
        rt::throw_hresult(E_INVALIDARG);
    std::size_t rowBytes = bytesPerPixel(m_format) * std::size_t(rect.width());
    // The last row needs only rowBytes, not a whole stride.
    if (stride < rowBytes || bytes.size() < stride * std::size_t(rect.height() - 1) + rowBytes)
        rt::throw_hresult(E_INVALIDARG);
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(
            m_bytes.data() + std::size_t(rect.y0 + y) * m_stride + bytesPerPixel(m_format) * std::size_t(rect.x0),
            bytes.data() + std::size_t(y) * stride, rowBytes);
    invalidate(rect);
}

std::size_t Bitmap::packedSize(const RectI& rect) const {
    checkOpen();
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > std::int32_t(m_width) || rect.y1 > std::int32_t(m_height))
        rt::throw_hresult(E_INVALIDARG);
    return bytesPerPixel(m_format) * std::size_t(std::max(0, rect.width())) * std::size_t(std::max(0, rect.height()));
}

std::vector<std::uint8_t> Bitmap::copyToMemory(const RectI& rect) const {
    std::vector<std::uint8_t> out(packedSize(rect));
    copyToMemory(rect, out);
    return out;
}

std::size_t Bitmap::copyToMemory(const RectI& rect, std::span<std::uint8_t> out) const {
    const std::size_t size = packedSize(rect);
    if (out.size() < size) rt::throw_hresult(E_INVALIDARG);
    if (size) copyStored(rect, out.data(), bytesPerPixel(m_format) * std::size_t(rect.width()));
    return size;
}

void Bitmap::copyStored(const RectI& rect, std::uint8_t* dst, std::size_t stride) const {
    const std::size_t rowBytes = bytesPerPixel(m_format) * std::size_t(rect.width());
    for (int y = rect.y0; y < rect.y1; ++y)
        std::memcpy(dst + std::size_t(y - rect.y0) * stride,
                    pixelRow(y) + bytesPerPixel(m_format) * std::size_t(rect.x0), rowBytes);
}

void Bitmap::close() noexcept {
    m_closed = true;
    m_bytes = rt::large_buffer();
}

void applyStoredAlpha(AlphaMode mode, Pixel* row, int count) noexcept {
    if (mode == AlphaMode::Straight) {
        for (int i = 0; i < count; ++i) row[i] = premultiply(row[i]);
    } else if (mode == AlphaMode::Ignore) {
        for (int i = 0; i < count; ++i) row[i].a = 1.0f;
    }
}

RectF Bitmap::bounds() const { return {0, 0, double(m_width), double(m_height)}; }

void Bitmap::prepareSelf(const PrepareContext&) { checkOpen(); }

void Bitmap::render(const TileView& out, Scratch&) const {
    RectI want = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI inside = intersect(want, {0, 0, std::int32_t(m_width), std::int32_t(m_height)});
    if (inside != want) clearTile(out);
    if (inside.empty() || m_closed) return;
    const std::size_t bpp = bytesPerPixel(m_format);
    for (int y = inside.y0; y < inside.y1; ++y) {
        Pixel* dst = out.row(y) + (inside.x0 - out.x0);
        loadRow(m_format, m_bytes.data() + std::size_t(y) * m_stride + bpp * std::size_t(inside.x0), dst,
                inside.width());
        applyStoredAlpha(m_alpha, dst, inside.width());
    }
}

}  // namespace gfx::render
