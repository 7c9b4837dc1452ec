#include "platform/imaging/transform/SourceTransform.h"

namespace imaging::transform {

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
