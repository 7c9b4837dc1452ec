/*
 * Serves a flipped and rotated view of a source without changing its pixel format. Initialize
 * stores the options and the source's size, and commits swapped dimensions for a quarter turn. For
 * each request, copy maps the output rectangle back to the source, reads that area into a scratch
 * buffer and places pixels one by one through SourceOf.
 */
#include "platform/imaging/transform/FlipRotator.h"

#include <algorithm>
#include <cstring>

namespace imaging::transform {

namespace {
constexpr int kFlipHorizontal = WICBitmapTransformFlipHorizontal;
constexpr int kFlipVertical = WICBitmapTransformFlipVertical;
constexpr int kValidOptions = 0x3 | kFlipHorizontal | kFlipVertical;
}  // namespace

FlipRotator::Point FlipRotator::SourceOf(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                                         WICBitmapTransformOptions options) noexcept {
    // Undo the clockwise rotation into the flipped image, then undo the flips.
    Point p{x, y};
    // In a 4 x 3 source turned by 90 degrees, output (0, 0) comes from (0, 2), the bottom left
    // pixel. The flips below work on source coordinates, so they need the source's width and
    // height, not the output's.
    switch (options & 0x3) {
    case WICBitmapTransformRotate90: p = {y, height - 1 - x}; break;
    case WICBitmapTransformRotate180: p = {width - 1 - x, height - 1 - y}; break;
    case WICBitmapTransformRotate270: p = {width - 1 - y, x}; break;
    default: break;
    }
    if (options & kFlipHorizontal) p.x = width - 1 - p.x;
    if (options & kFlipVertical) p.y = height - 1 - p.y;
    return p;
}

HRESULT FlipRotator::Initialize(IWICBitmapSource* source, WICBitmapTransformOptions options) noexcept {
    std::lock_guard lock(m_lock);
    if (options & ~kValidOptions) return E_INVALIDARG;
    UINT width = 0, height = 0;
    const PixelFormatFacts* format = nullptr;
    const HRESULT hr = readSource(source, width, height, format);
    if (hr < 0) return hr;
    // The low bit of the rotation is set for 90 and 270 degrees, the turns that exchange width and
    // height.
    const bool quarter = (options & 1) != 0;
    m_options = options;
    m_sourceWidth = width;
    m_sourceHeight = height;
    return rt::impl::boundary([&] {
        commit(source, quarter ? height : width, quarter ? width : height, *format, quarter);
    });
}

HRESULT FlipRotator::copy(const WICRect& rect, UINT stride, BYTE* buffer) {
    // The source rectangle under the output rectangle: the images of two opposite corners.
    const Point a = SourceOf(rect.X, rect.Y, m_sourceWidth, m_sourceHeight, m_options);
    const Point b = SourceOf(rect.X + rect.Width - 1, rect.Y + rect.Height - 1, m_sourceWidth, m_sourceHeight, m_options);
    // A turn or flip can swap the corners, hence min and max. For the 4 x 3 source at 90 degrees,
    // the output rectangle 2 wide and 1 high at (0, 0) has corners (0, 2) and (0, 1), so one
    // column of two rows is read from (0, 1).
    const INT sx = static_cast<INT>(std::min(a.x, b.x)), sy = static_cast<INT>(std::min(a.y, b.y));
    const INT sw = static_cast<INT>(std::max(a.x, b.x)) - sx + 1, sh = static_cast<INT>(std::max(a.y, b.y)) - sy + 1;
    UINT sourceStride = 0;
    const HRESULT hr = ReadSourceRows(m_source.get(), *m_format, sx, sw, sy, sh, m_scratch, sourceStride);
    if (hr < 0) return hr;

    const std::uint32_t bits = m_format->bitsPerPixel;
    for (INT y = 0; y < rect.Height; ++y) {
        BYTE* out = buffer + std::size_t{stride} * y;
        // Pixels narrower than a byte share bytes, so the row is cleared before they are put in.
        if (bits < 8) std::memset(out, 0, (std::size_t(rect.Width) * bits + 7) / 8);
        for (INT x = 0; x < rect.Width; ++x) {
            const Point p = SourceOf(rect.X + x, rect.Y + y, m_sourceWidth, m_sourceHeight, m_options);
            const std::uint8_t* row = m_scratch.data() + std::size_t{sourceStride} * (p.y - sy);
            CopyPixel(row, static_cast<std::uint64_t>(p.x - sx), out, static_cast<std::uint64_t>(x), bits);
        }
    }
    return S_OK;
}

}  // namespace imaging::transform
