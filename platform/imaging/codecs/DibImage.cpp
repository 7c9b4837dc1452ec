/*
 * Reads device-independent bitmaps, the format shared by BMP files and icon images. parse()
 * validates the header and settles the layout, palette, masks and pixel offset, all of which the
 * decoding methods then use unchanged. decode() picks between plain rows and run-length data and
 * writes top row first whichever way the rows are stored. decodeIcon() builds on decode(): it
 * decodes into a temporary native bitmap, widens that to BGRA and takes transparency from the
 * pixels' own alpha or from the mask stored after them.
 */
#include "platform/imaging/codecs/DibImage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kMaxProfileBytes = 16u << 20;

Status badHeader(const std::string& why) { return {WINCODEC_ERR_BADHEADER, "BMP: " + why}; }
Status truncated() { return {WINCODEC_ERR_STREAMREAD, "BMP: pixel data is truncated"}; }

// One channel moved by mask and widened to 8 bits.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    // A missing mask has to leave early: countr_zero(0) is 32, and shifting a 32-bit value that
    // far is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t bits = static_cast<std::uint32_t>(std::popcount(mask));
    const std::uint32_t v = (value & mask) >> shift;
    // Wide channels drop their low bits, while narrow ones are scaled so that the maximum becomes
    // 255: a 5-bit 31 gives 31 * 255 / 31 = 255, and 16 gives 131.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
}

// False stands for a failed allocation as well as a failed read. The vector may already have been
// resized by then, so its contents mean nothing after a failure.
bool readBytes(ByteSource& source, std::uint64_t offset, std::vector<std::uint8_t>& out, std::uint64_t count) {
    try {
        out.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return source.readAt(offset, out.data(), out.size());
}

// Pixels are packed from the top bit down. With 1 bit per pixel, x = 10 is in byte 1 at shift 8 -
// 3 = 5; with 4 bits, an even x takes the high half of its byte.
std::uint8_t indexAt(const std::uint8_t* row, std::uint32_t x, std::uint32_t bits) {
    const std::uint32_t perByte = 8 / bits;
    const std::uint32_t shift = 8 - bits * (x % perByte + 1);
    return static_cast<std::uint8_t>((row[x / perByte] >> shift) & ((1u << bits) - 1));
}

// One row of a copied layout widened to BGRA, for icons.
void rowToBgra(PixelLayout layout, const std::vector<PaletteEntry>& palette, const std::uint8_t* src, std::uint8_t* dst,
               std::uint32_t width) {
    const std::uint32_t bits = bitsPerPixel(layout);
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* d = dst + std::size_t(x) * 4;
        PaletteEntry c{};
        if (isIndexed(layout)) {
            const std::uint8_t i = bits == 8 ? src[x] : indexAt(src, x, bits);
            // An index past the end of a short palette keeps the zeroed entry and comes out as
            // opaque black.
            if (i < palette.size()) c = palette[i];
            c.a = 0xFF;
        } else if (layout == PixelLayout::BGR555 || layout == PixelLayout::BGR565) {
            const std::uint16_t v = le16(src + std::size_t(x) * 2);
            const bool wide = layout == PixelLayout::BGR565;
            c = {channel(v, 0x1F), channel(v, wide ? 0x7E0 : 0x3E0), channel(v, wide ? 0xF800 : 0x7C00), 0xFF};
        } else {
            const std::uint32_t step = bits / 8;
            const std::uint8_t* s = src + std::size_t(x) * step;
            // The fourth byte is taken as alpha for BGRA32 alone; in BGR32 it is padding and the
            // pixel becomes opaque.
            c = {s[0], s[1], s[2], step == 4 && layout == PixelLayout::BGRA32 ? s[3] : std::uint8_t(0xFF)};
        }
        // Depends on PaletteEntry being four bytes in B, G, R, A order.
        std::memcpy(d, &c, 4);
    }
}

}  // namespace

Result<DibImage> DibImage::parse(ByteSource& source, std::uint64_t headerOffset, std::uint64_t pixelOffset, bool icon) {
    DibImage dib;
    CODEC_RETURN_IF_FAILED(dib.readHeader(source, headerOffset, icon));
    // The caller's offset wins only if it lies at or beyond the end of the header, masks and
    // palette and within the source. Otherwise the pixels are taken to follow directly, the
    // position readHeader worked out.
    if (pixelOffset != 0 && !icon && pixelOffset >= dib.m_pixelOffset && pixelOffset <= source.size()) {
        dib.m_pixelOffset = pixelOffset;
    }
    dib.m_dataEnd = source.size();
    const std::uint64_t decoded = rowBytes(dib.m_layout, dib.m_width) * dib.m_height;
    // Run-length data is exempt, since its size does not follow from the width and height.
    if (dib.m_facts.compression != kRle8 && dib.m_facts.compression != kRle4) {
        // Stored rows are never smaller than half the decoded ones (16 bits to BGRA at most).
        CODEC_RETURN_IF_FAILED(Limits::checkStoredSize(decoded, dib.storedStride() * dib.m_height / 2, source.size()));
    }
    return dib;
}

Status DibImage::readHeader(ByteSource& source, std::uint64_t headerOffset, bool icon) {
    // Zeroed so that a field beyond a shorter header reads as 0, such as the alpha mask at offset
    // 52 after a 52-byte header.
    std::uint8_t h[124] = {};
    // The first four bytes give the header's size; once that is known to be one of the accepted
    // values, and so to fit the buffer, the whole header is read again from its start.
    if (!source.readAt(headerOffset, h, 4)) return badHeader("header is truncated");
    const std::uint32_t size = le32(h);
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124) {
        return {WINCODEC_ERR_UNSUPPORTEDVERSION, "BMP: header of " + std::to_string(size) + " bytes"};
    }
    if (!source.readAt(headerOffset, h, size)) return badHeader("header is truncated");
    m_facts.headerSize = size;
    std::int64_t height = 0;
    std::uint32_t colorsUsed = 0;
    if (size == 12) {
        m_width = le16(h + 4);
        height = le16(h + 6);
        m_facts.bitCount = le16(h + 10);
    } else {
        m_width = le32(h + 4);
        height = static_cast<std::int32_t>(le32(h + 8));
        m_facts.bitCount = le16(h + 14);
        m_facts.compression = le32(h + 16);
        const std::int32_t ppmX = static_cast<std::int32_t>(le32(h + 24)),
                           ppmY = static_cast<std::int32_t>(le32(h + 28));
        if (ppmX > 0 && ppmY > 0) {
            // Pixels per metre to pixels per inch: 3780 * 0.0254 is about 96. Unless both values
            // are positive, the members' existing resolution stays.
            m_dpiX = ppmX * 0.0254;
            m_dpiY = ppmY * 0.0254;
        }
        colorsUsed = le32(h + 32);
    }
    if (static_cast<std::int32_t>(m_width) < 0) return badHeader("negative width");
    m_facts.topDown = height < 0;
    // The height is held in 64 bits, so negating the lowest 32-bit value cannot overflow.
    if (m_facts.topDown) height = -height;
    // An icon's header counts the colour rows and the mask rows together: a 32-pixel icon states
    // 64.
    if (icon) height /= 2;
    m_height = static_cast<std::uint32_t>(std::min<std::int64_t>(height, UINT32_MAX));
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(m_width, m_height));

    const std::uint32_t c = m_facts.compression;
    const std::uint16_t bits = m_facts.bitCount;
    std::uint64_t tableOffset = headerOffset + size;
    if (c == kBitfields || c == kAlphaBitfields) {
        // A 40-byte header has no room for masks, so they follow it. Reading them to h + 40 puts
        // them where the longer headers hold theirs, and the palette offset moves past them.
        if (size == 40) {
            const std::uint32_t masks = c == kAlphaBitfields ? 16 : 12;
            if (!source.readAt(tableOffset, h + 40, masks)) return badHeader("bit masks are truncated");
            tableOffset += masks;
        }
        m_facts.redMask = le32(h + 40);
        m_facts.greenMask = le32(h + 44);
        m_facts.blueMask = le32(h + 48);
        m_facts.alphaMask = (c == kAlphaBitfields || size >= 56) ? le32(h + 52) : 0;
        if (bits != 16 && bits != 32) return badHeader("bit masks need 16 or 32 bits per pixel");
    } else if (c == kJpeg || c == kPng) {
        // Run-length coding must match its bit depth, 8 or 4, and whatever is left must be
        // uncompressed.
        return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "BMP: embedded JPEG or PNG"};
    } else if (c == kRle8 ? bits != 8 : c == kRle4 ? bits != 4 : c != kRgb) {
        return badHeader("compression " + std::to_string(c) + " with " + std::to_string(bits) + " bits");
    }
    if ((c == kRle8 || c == kRle4) && m_facts.topDown) return badHeader("run-length rows cannot run top-down");

    switch (bits) {
        case 1: m_layout = PixelLayout::Indexed1; break;
        case 2: m_layout = PixelLayout::Indexed2; break;
        case 4: m_layout = PixelLayout::Indexed4; break;
        case 8: m_layout = PixelLayout::Indexed8; break;
        case 24: m_layout = PixelLayout::BGR24; break;
        case 16:
            // Uncompressed 16-bit pixels are 5-5-5 by definition. Mask sets that match a native
            // layout are copied as they are; other sets go through channel() pixel by pixel and
            // end up as BGRA32.
            if (c == kRgb || (m_facts.redMask == 0x7C00 && m_facts.greenMask == 0x3E0 && m_facts.blueMask == 0x1F &&
                              m_facts.alphaMask == 0)) {
                m_layout = PixelLayout::BGR555;
            } else if (m_facts.redMask == 0xF800 && m_facts.greenMask == 0x7E0 && m_facts.blueMask == 0x1F &&
                       m_facts.alphaMask == 0) {
                m_layout = PixelLayout::BGR565;
            } else {
                m_layout = PixelLayout::BGRA32;
                m_maskedConversion = true;
            }
            break;
        case 32:
            if (c == kRgb) {
                m_layout = PixelLayout::BGR32;
            } else if (m_facts.redMask == 0xFF0000 && m_facts.greenMask == 0xFF00 && m_facts.blueMask == 0xFF &&
                       (m_facts.alphaMask == 0 || m_facts.alphaMask == 0xFF000000)) {
                m_layout = m_facts.alphaMask ? PixelLayout::BGRA32 : PixelLayout::BGR32;
            } else {
                m_layout = PixelLayout::BGRA32;
                m_maskedConversion = true;
            }
            break;
        default: return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "BMP: " + std::to_string(bits) + " bits per pixel"};
    }

    if (bits <= 8) {
        // A count of zero means the full palette for the depth, 16 entries at 4 bits. The cap of
        // 256 bounds the read when the header claims more.
        const std::uint32_t entries = std::min<std::uint32_t>(colorsUsed ? colorsUsed : 1u << bits, 256);
        // The 12-byte header goes with three-byte entries. The fourth byte of the longer ones is
        // ignored, and palette colours are made opaque.
        const std::uint32_t entrySize = size == 12 ? 3 : 4;
        std::vector<std::uint8_t> table;
        if (!readBytes(source, tableOffset, table, std::uint64_t(entries) * entrySize)) {
            return badHeader("colour table is truncated");
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = table.data() + std::size_t(i) * entrySize;
            m_palette.push_back({e[0], e[1], e[2], 0xFF});
        }
        tableOffset += std::uint64_t(entries) * entrySize;
    }
    m_pixelOffset = tableOffset;

    if (size == 124 && le32(h + 56) == kProfileEmbedded) {
        const std::uint32_t at = le32(h + 112), bytes = le32(h + 116);
        // The profile's offset counts from the start of the header. One that cannot be read is
        // dropped, clearing what the resize left behind, and the image still opens.
        if (bytes != 0 && bytes <= kMaxProfileBytes && !readBytes(source, headerOffset + at, m_icc, bytes)) {
            m_icc.clear();
        }
    }
    return Status::ok();
}

Status DibImage::decode(ByteSource& source, std::uint8_t* dst, std::size_t stride) const {
    if (m_facts.compression == kRle8 || m_facts.compression == kRle4) return decodeRle(source, dst, stride);
    return decodeRows(source, dst, stride);
}

Status DibImage::decodeRows(ByteSource& source, std::uint8_t* dst, std::size_t stride) const {
    const std::uint64_t srcStride = storedStride();
    // Plain rows are read without their padding, straight into the caller's buffer, so nothing
    // past the visible pixels is overwritten. Masked rows go through a scratch row because 16-bit
    // pixels grow to 32 bits.
    const std::size_t copyBytes =
        static_cast<std::size_t>(m_maskedConversion ? srcStride : rowBytes(m_layout, m_width));
    std::vector<std::uint8_t> row;
    if (m_maskedConversion) {
        try {
            row.resize(copyBytes);
        } catch (const std::bad_alloc&) {
            return {E_OUTOFMEMORY, "BMP: cannot allocate a row"};
        }
    }
    for (std::uint32_t i = 0; i < m_height; ++i) {
        // Stored rows run bottom to top unless the height was negative: of 10 rows, stored row 0
        // lands in output row 9.
        std::uint8_t* out = dst + std::size_t(m_facts.topDown ? i : m_height - 1 - i) * stride;
        std::uint8_t* target = m_maskedConversion ? row.data() : out;
        if (!source.readAt(m_pixelOffset + std::uint64_t(i) * srcStride, target, copyBytes)) return truncated();
        if (!m_maskedConversion) continue;
        const bool wide = m_facts.bitCount == 32;
        for (std::uint32_t x = 0; x < m_width; ++x) {
            const std::uint32_t v =
                wide ? le32(row.data() + std::size_t(x) * 4) : le16(row.data() + std::size_t(x) * 2);
            std::uint8_t* d = out + std::size_t(x) * 4;
            d[0] = channel(v, m_facts.blueMask);
            d[1] = channel(v, m_facts.greenMask);
            d[2] = channel(v, m_facts.redMask);
            // With no alpha mask the pixel is opaque; channel() would return 0 for it and make the
            // image vanish.
            d[3] = m_facts.alphaMask ? channel(v, m_facts.alphaMask) : 0xFF;
        }
    }
    return Status::ok();
}

Status DibImage::decodeRle(ByteSource& source, std::uint8_t* dst, std::size_t stride) const {
    std::vector<std::uint8_t> data;
    if (!readBytes(source, m_pixelOffset, data, m_dataEnd > m_pixelOffset ? m_dataEnd - m_pixelOffset : 0)) {
        return truncated();
    }
    // Clearing first is required: 4-bit pixels are merged into their byte with OR, and pixels the
    // stream skips must read as index 0.
    for (std::uint32_t y = 0; y < m_height; ++y)
        std::memset(dst + std::size_t(y) * stride, 0, rowBytes(m_layout, m_width));
    const bool four = m_facts.compression == kRle4;
    std::uint32_t x = 0, y = 0;  // y counts stored rows, bottom row first
    // Ignores positions outside the image but still advances x, so an overlong run cannot write
    // out of bounds or shift what follows it.
    auto put = [&](std::uint8_t index) {
        if (x < m_width && y < m_height) {
            std::uint8_t* row = dst + std::size_t(m_height - 1 - y) * stride;
            if (four) {
                row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index & 0x0F : index << 4);
            } else {
                row[x] = index;
            }
        }
        ++x;
    };
    std::size_t pos = 0;
    // Ends when all rows are done, even if the end-of-bitmap marker is absent. Data that runs out
    // earlier is an error, though the rows decoded so far have been written.
    while (y < m_height) {
        if (pos + 2 > data.size()) return truncated();
        const std::uint8_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(count, m_width > x ? m_width - x : 0);
            // A 4-bit run alternates the two halves of its byte, high half first, counted from the
            // start of the run and not from x. The line after adds the clipped remainder, so x
            // still moves by the full count.
            for (std::uint32_t i = 0; i < n; ++i) put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
            x += count - n;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return Status::ok();
        } else if (value == 2) {
            if (pos + 2 > data.size()) return truncated();
            // A jump moves right and towards the top of the picture, since y counts from the
            // bottom row; the pixels passed over keep index 0.
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {
            // A literal run of 3 or more pixels. Five 4-bit pixels occupy (5 + 1) / 2 = 3 bytes.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (pos + bytes > data.size()) return truncated();
            for (std::uint32_t i = 0; i < value; ++i) {
                put(four ? (i % 2 ? data[pos + i / 2] & 0x0F : data[pos + i / 2] >> 4) : data[pos + i]);
            }
            // Literal runs are padded to an even length, so those 3 bytes advance the position by
            // 4. Without this the next pair would be read one byte off.
            pos += (bytes + 1) & ~std::size_t{1};
        }
    }
    return Status::ok();
}

Status DibImage::decodeIcon(ByteSource& source, std::uint8_t* dst, std::size_t stride) const {
    const std::size_t nativeStride = static_cast<std::size_t>(rowBytes(m_layout, m_width));
    std::vector<std::uint8_t> native;
    try {
        native.resize(nativeStride * m_height);
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "ICO: cannot allocate the bitmap"};
    }
    CODEC_RETURN_IF_FAILED(decode(source, native.data(), nativeStride));
    bool anyAlpha = false;
    for (std::uint32_t y = 0; y < m_height; ++y) {
        std::uint8_t* out = dst + std::size_t(y) * stride;
        // An icon's 32-bit rows carry alpha in the fourth byte even without bit masks.
        const PixelLayout source = m_layout == PixelLayout::BGR32 ? PixelLayout::BGRA32 : m_layout;
        rowToBgra(source, m_palette, native.data() + std::size_t(y) * nativeStride, out, m_width);
        if (m_facts.bitCount == 32) {
            // One pixel with non-zero alpha settles the question for the whole image, so the scan
            // stops there.
            for (std::uint32_t x = 0; x < m_width && !anyAlpha; ++x) anyAlpha = out[std::size_t(x) * 4 + 3] != 0;
        }
    }
    // A 32-bit icon whose alpha is zero throughout would be invisible, so it is treated like the
    // shallower depths and gets its transparency from the mask.
    if (m_facts.bitCount == 32 && anyAlpha) return Status::ok();
    // The AND mask follows the colour rows: 1 bit per pixel, set where the icon is transparent.
    const std::uint64_t maskStride = (std::uint64_t(m_width) + 31) / 32 * 4;
    const std::uint64_t maskOffset = m_pixelOffset + storedStride() * m_height;
    std::vector<std::uint8_t> mask;
    // Mask rows are padded to 32 bits, so 48 pixels take 8 bytes. If the mask cannot be read the
    // icon is still delivered, fully opaque.
    const bool haveMask = readBytes(source, maskOffset, mask, maskStride * m_height);
    for (std::uint32_t y = 0; y < m_height; ++y) {
        std::uint8_t* out = dst + std::size_t(y) * stride;
        // The mask is stored bottom row first, so the last stored row belongs to output row 0.
        const std::uint8_t* m = haveMask ? mask.data() + std::size_t(m_height - 1 - y) * maskStride : nullptr;
        for (std::uint32_t x = 0; x < m_width; ++x) out[std::size_t(x) * 4 + 3] = m && indexAt(m, x, 1) ? 0 : 0xFF;
    }
    return Status::ok();
}

}  // namespace imaging::codecs
