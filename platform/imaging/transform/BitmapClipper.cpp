#include "platform/imaging/transform/BitmapClipper.h"

namespace imaging::transform {

HRESULT BitmapClipper::Initialize(IWICBitmapSource* source, const WICRect* rect) noexcept {
    std::lock_guard lock(m_lock);
    if (!rect) return E_INVALIDARG;
    UINT width = 0, height = 0;
    const PixelFormatFacts* format = nullptr;
    const HRESULT hr = readSource(source, width, height, format);
    if (hr < 0) return hr;
    // Sums in 64 bits: a rectangle near INT_MAX must not wrap back inside the source.
    if (rect->X < 0 || rect->Y < 0 || rect->Width <= 0 || rect->Height <= 0 ||
        std::int64_t{rect->X} + rect->Width > std::int64_t{width} ||
        std::int64_t{rect->Y} + rect->Height > std::int64_t{height})
        return E_INVALIDARG;
    m_x = rect->X;
    m_y = rect->Y;
    return rt::impl::boundary(
        [&] { commit(source, static_cast<UINT>(rect->Width), static_cast<UINT>(rect->Height), *format); });
}

HRESULT BitmapClipper::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    const WICRect moved{rect.X + m_x, rect.Y + m_y, rect.Width, rect.Height};
    const std::uint64_t size =
        std::uint64_t{stride} * (rect.Height - 1) + (std::uint64_t(rect.Width) * m_format->bitsPerPixel + 7) / 8;
    return m_source->CopyPixels(&moved, stride, static_cast<UINT>(size), buffer);
}

}  // namespace imaging::transform
