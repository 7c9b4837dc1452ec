#include "platform/imaging/wic/PixelCopy.h"

#include <cstring>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::wic {

HRESULT checkCopyRequest(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel, const WICRect* rect,
                         std::uint32_t stride, std::uint32_t bufferSize, const BYTE* buffer, WICRect& out) {
    if (!buffer) return E_INVALIDARG;
    out = rect ? *rect : WICRect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (out.X < 0 || out.Y < 0 || out.Width < 0 || out.Height < 0 ||
        std::uint64_t(out.X) + std::uint64_t(out.Width) > width || std::uint64_t(out.Y) + std::uint64_t(out.Height) > height)
        return E_INVALIDARG;
    return codecs::CachingDecoder::checkBuffer(rowBytesOf(std::uint64_t(out.Width), bitsPerPixel),
                                               static_cast<std::uint32_t>(out.Height), stride, bufferSize)
        .code();
}

void copyRect(const BYTE* src, std::uint64_t srcStride, std::uint32_t bitsPerPixel, const WICRect& rect, BYTE* dst,
              std::uint32_t stride) {
    const std::uint64_t bitOffset = std::uint64_t(rect.X) * bitsPerPixel;
    const std::uint64_t bits = std::uint64_t(rect.Width) * bitsPerPixel;
    const std::uint64_t bytes = (bits + 7) / 8;
    for (INT y = 0; y < rect.Height; ++y) {
        const BYTE* row = src + (std::uint64_t(rect.Y) + y) * srcStride;
        BYTE* to = dst + std::uint64_t(y) * stride;
        if (bitOffset % 8 == 0) {
            std::memcpy(to, row + bitOffset / 8, bytes);
            continue;
        }
        const unsigned shift = bitOffset % 8;
        const BYTE* s = row + bitOffset / 8;
        const std::uint64_t available = (shift + bits + 7) / 8;
        for (std::uint64_t i = 0; i < bytes; ++i) {
            const unsigned lo = i + 1 < available ? s[i + 1] : 0;
            to[i] = static_cast<BYTE>((s[i] << shift) | (lo >> (8 - shift)));
        }
    }
}

}  // namespace imaging::wic
