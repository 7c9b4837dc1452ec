#pragma once
// A 4:2:0 or 4:2:2 colour JPEG kept as libjpeg-turbo hands it over raw: the full-size Y plane and
// the half-width Cb and Cr planes, 1.5 or 2 bytes a pixel instead of 3. Each rectangle is upsampled
// and converted on the caller's thread with the library's own fancy upsampling and integer YCbCr
// tables, so its bytes are those of the library's decode to RGB.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <memory>

#include <jpeglib.h>

#include "platform/imaging/codecs/CachingDecoder.h"

namespace imaging::codecs {

class JpegPlanes final : public CachingDecoder::CompactForm {
public:
    // Null unless libjpeg-turbo would decode c (its header read) with fancy h2v2 or h2v1
    // upsampling of two chroma planes and its YCbCr to RGB conversion, at full size.
    static std::shared_ptr<const JpegPlanes> of(const jpeg_decompress_struct& c);
    // The layouts libjpeg-turbo's extended RGB outputs give.
    static bool serves(PixelLayout target);

    // Planes padded to whole MCUs, as jpeg_read_raw_data writes them.
    std::uint64_t bytes() const override;
    void copy(const std::uint8_t* planes, PixelLayout target, const Rect& rect, std::uint8_t* dst,
              std::size_t stride) const override;

    // Where component ci (0 Y, 1 Cb, 2 Cr) starts in the kept bytes, and its row stride.
    std::size_t offset(int ci) const;
    std::size_t stride(int ci) const { return ci == 0 ? m_lumaStride : m_chromaStride; }
    // Whether a session started raw on the same stream has this shape, so its rows fit.
    bool matches(const jpeg_decompress_struct& c) const;

private:
    JpegPlanes() = default;
    // The upsampled Cb or Cr of output row y from column x rounded down to even, through column
    // x + count - 1 rounded up to odd (count at most kChunk).
    void upsampleRow(const std::uint8_t* plane, std::uint32_t y, std::uint32_t x, std::uint32_t count,
                     std::uint8_t* out) const;

    void prefetchRows(const std::uint8_t* planes, std::uint32_t y, std::uint32_t x, std::uint32_t count) const;

    std::uint32_t m_width = 0, m_height = 0;
    std::uint32_t m_rowsPerChromaRow = 0;  // 2 for 4:2:0, 1 for 4:2:2
    std::uint32_t m_chromaWidth = 0, m_chromaHeight = 0;
    std::size_t m_lumaStride = 0, m_lumaRows = 0, m_chromaStride = 0, m_chromaRows = 0;
};

}  // namespace imaging::codecs
