#pragma once
// A device-independent bitmap: the header, colour table and pixel rows shared by BMP files and
// the bitmap entries of icons.
#include <cstdint>
#include <vector>

#include "platform/imaging/codecs/BmpFacts.h"
#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/FrameFacts.h"
#include "platform/imaging/codecs/Result.h"

namespace imaging::codecs {

class DibImage {
public:
    // The header starts at headerOffset. pixelOffset 0 means the rows follow the colour table.
    // For icons the stored height covers the colour rows and the AND mask below them.
    static Result<DibImage> parse(ByteSource& source, std::uint64_t headerOffset, std::uint64_t pixelOffset, bool icon);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    PixelLayout layout() const { return m_layout; }
    const std::vector<PaletteEntry>& palette() const { return m_palette; }
    const BmpFacts& facts() const { return m_facts; }
    double dpiX() const { return m_dpiX; }
    double dpiY() const { return m_dpiY; }
    const std::vector<std::uint8_t>& icc() const { return m_icc; }

    // Rows in layout(), top row first.
    Status decode(ByteSource& source, std::uint8_t* dst, std::size_t stride) const;
    // 32bppBGRA: colour rows through the palette, transparency from alpha or else the AND mask.
    Status decodeIcon(ByteSource& source, std::uint8_t* dst, std::size_t stride) const;

private:
    Status readHeader(ByteSource& source, std::uint64_t headerOffset, bool icon);
    Status decodeRle(ByteSource& source, std::uint8_t* dst, std::size_t stride) const;
    Status decodeRows(ByteSource& source, std::uint8_t* dst, std::size_t stride) const;
    std::uint64_t storedStride() const { return (std::uint64_t(m_width) * m_facts.bitCount + 31) / 32 * 4; }

    std::uint32_t m_width = 0, m_height = 0;
    PixelLayout m_layout = PixelLayout::Unknown;
    bool m_maskedConversion = false;  // channels are moved by mask into BGRA rather than copied
    std::vector<PaletteEntry> m_palette;
    BmpFacts m_facts;
    std::uint64_t m_pixelOffset = 0;
    std::uint64_t m_dataEnd = 0;
    double m_dpiX = 96.0, m_dpiY = 96.0;
    std::vector<std::uint8_t> m_icc;
};

}  // namespace imaging::codecs
