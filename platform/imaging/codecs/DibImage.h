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
    static Result<DibImage> parse(ByteSource& source, uint64_t headerOffset, uint64_t pixelOffset, bool icon);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    PixelLayout layout() const { return layout_; }
    const std::vector<PaletteEntry>& palette() const { return palette_; }
    const BmpFacts& facts() const { return facts_; }
    double dpiX() const { return dpiX_; }
    double dpiY() const { return dpiY_; }
    const std::vector<uint8_t>& icc() const { return icc_; }

    // Rows in layout(), top row first.
    Status decode(ByteSource& source, uint8_t* dst, size_t stride) const;
    // 32bppBGRA: colour rows through the palette, transparency from alpha or else the AND mask.
    Status decodeIcon(ByteSource& source, uint8_t* dst, size_t stride) const;

private:
    Status readHeader(ByteSource& source, uint64_t headerOffset, bool icon);
    Status decodeRle(ByteSource& source, uint8_t* dst, size_t stride) const;
    Status decodeRows(ByteSource& source, uint8_t* dst, size_t stride) const;
    uint64_t storedStride() const { return (uint64_t(width_) * facts_.bitCount + 31) / 32 * 4; }

    uint32_t width_ = 0, height_ = 0;
    PixelLayout layout_ = PixelLayout::Unknown;
    bool maskedConversion_ = false;  // channels are moved by mask into BGRA rather than copied
    std::vector<PaletteEntry> palette_;
    BmpFacts facts_;
    uint64_t pixelOffset_ = 0;
    uint64_t dataEnd_ = 0;
    double dpiX_ = 96.0, dpiY_ = 96.0;
    std::vector<uint8_t> icc_;
};

}  // namespace imaging::codecs
