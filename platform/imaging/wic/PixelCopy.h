#pragma once
// The argument rules of CopyPixels, and the copy of a rectangle out of rows in memory.
#include <cstdint>

#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/hresult.h"

namespace imaging::wic {

inline std::uint64_t rowBytesOf(std::uint64_t width, std::uint32_t bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

// Resolves rect (null: the whole width x height) into out: E_INVALIDARG for a null buffer or a
// rectangle outside the source, or a stride below one row; WINCODEC_ERR_INSUFFICIENTBUFFER
// when the rows do not fit bufferSize.
[[nodiscard]] HRESULT checkCopyRequest(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel,
                                       const WICRect* rect, std::uint32_t stride, std::uint32_t bufferSize,
                                       const BYTE* buffer, WICRect& out);

// Copies rect from rows srcStride bytes apart; sub-byte pixels are shifted to start each row.
void copyRect(const BYTE* src, std::uint64_t srcStride, std::uint32_t bitsPerPixel, const WICRect& rect, BYTE* dst,
              std::uint32_t stride);

}  // namespace imaging::wic
