#include "platform/imaging/transform/SourceTransform.h"

namespace imaging::transform {

HRESULT ResolveCopy(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel, const WICRect* rect,
                    UINT stride, UINT bufferSize, const BYTE* buffer, WICRect& resolved) noexcept {
    resolved = rect ? *rect : WICRect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (!buffer) return E_INVALIDARG;
    if (resolved.X < 0 || resolved.Y < 0 || resolved.Width < 0 || resolved.Height < 0 ||
        std::int64_t{resolved.X} + resolved.Width > std::int64_t{width} ||
        std::int64_t{resolved.Y} + resolved.Height > std::int64_t{height})
        return E_INVALIDARG;
    if (resolved.Width == 0 || resolved.Height == 0) return S_OK;
    const std::uint64_t rowBytes = (std::uint64_t(resolved.Width) * bitsPerPixel + 7) / 8;
    if (stride < rowBytes) return E_INVALIDARG;
    if (std::uint64_t{stride} * (resolved.Height - 1) + rowBytes > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    return S_OK;
}

HRESULT ReadSourceRows(IWICBitmapSource* source, const PixelFormatFacts& format, INT x, INT width, INT y, INT rows,
                       std::vector<std::uint8_t>& buffer, UINT& stride) {
    const std::uint64_t rowBytes = (std::uint64_t(width) * format.bitsPerPixel + 7) / 8;
    const std::uint64_t size = rowBytes * rows;
    if (size > 0xFFFFFFFFu) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    buffer.resize(size);
    stride = static_cast<UINT>(rowBytes);
    const WICRect rect{x, y, width, rows};
    return source->CopyPixels(&rect, stride, static_cast<UINT>(size), buffer.data());
}

}  // namespace imaging::transform
