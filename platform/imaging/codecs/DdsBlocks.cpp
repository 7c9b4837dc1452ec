/*
 * Turns BC1, BC2 and BC3 blocks of 4x4 pixels into B, G, R, A bytes. A surface is walked block by
 * block: each block is decoded into a 16-pixel scratch array, and the part of it inside the image
 * is copied to the destination. The colour half is common to the three formats and writes all four
 * channels, so BC2 and BC3 must run it first and then overwrite alpha from the first 8 bytes of
 * the block.
 */
#include "platform/imaging/codecs/DdsBlocks.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/codecs/Bytes.h"

namespace imaging::codecs {
namespace {

struct Colour {
    unsigned b, g, r;
};

// The top bits are repeated in the low ones so that full intensity stays full: a 5-bit 31 gives
// 248 | 7 = 255, where a plain shift would stop at 248.
Colour expand565(std::uint16_t c) {
    const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(b << 3) | (b >> 2), (g << 2) | (g >> 4), (r << 3) | (r >> 2)};
}

Colour mix(Colour a, Colour b, unsigned wa, unsigned wb) {
    const unsigned d = wa + wb;
    return {(a.b * wa + b.b * wb) / d, (a.g * wa + b.g * wb) / d, (a.r * wa + b.r * wb) / d};
}

// The colour half of every BC format; BC2 and BC3 always use the four-colour mode.
void decodeColours(const std::uint8_t* block, bool allowTransparent, std::uint8_t out[16][4]) {
    const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
    const std::uint32_t indices = le32(block + 4);
    Colour palette[4] = {expand565(c0), expand565(c1), {}, {}};
    std::uint8_t alpha[4] = {255, 255, 255, 255};
    // For BC1 the order of the endpoints selects the mode. Channel values 255 and 0 blend to 170
    // and 85 here; the other branch gives the midpoint 127 and a transparent black.
    if (c0 > c1 || !allowTransparent) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = {0, 0, 0};
        alpha[3] = 0;
    }
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned k = (indices >> (2 * i)) & 3;
        out[i][0] = static_cast<std::uint8_t>(palette[k].b);
        out[i][1] = static_cast<std::uint8_t>(palette[k].g);
        out[i][2] = static_cast<std::uint8_t>(palette[k].r);
        out[i][3] = alpha[k];
    }
}

void decodeBc3Alpha(const std::uint8_t* block, std::uint8_t out[16][4]) {
    const unsigned a0 = block[0], a1 = block[1];
    unsigned table[8] = {a0, a1};
    // Again the endpoint order is the mode: 140 and 0 give the six steps 120, 100, 80, 60, 40, 20,
    // while 0 and 140 give 28, 56, 84, 112 plus exact 0 and 255.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (unsigned i = 1; i < 5; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    std::uint64_t bits = 0;
    // Loading from the last byte down makes the six bytes one little-endian number, so an index
    // that straddles two bytes, such as pixel 2 at bits 6 to 8, needs no special case.
    for (int i = 5; i >= 0; --i) bits = (bits << 8) | block[2 + i];
    for (unsigned i = 0; i < 16; ++i) out[i][3] = static_cast<std::uint8_t>(table[(bits >> (3 * i)) & 7]);
}

}  // namespace

void decodeBcBlock(BcFormat format, const std::uint8_t* block, std::uint8_t out[16][4]) {
    switch (format) {
        case BcFormat::Bc1: decodeColours(block, true, out); break;
        case BcFormat::Bc2:
            decodeColours(block + 8, false, out);
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned a = (block[i / 2] >> (4 * (i % 2))) & 15;
                // Multiplying by 17 spreads 0..15 evenly over 0..255, as 15 * 17 = 255.
                out[i][3] = static_cast<std::uint8_t>(a * 17);
            }
            break;
        case BcFormat::Bc3:
            decodeColours(block + 8, false, out);
            decodeBc3Alpha(block, out);
            break;
    }
}

void decodeBcSurface(BcFormat format, const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* dst, std::size_t stride) {
    const std::uint32_t blocksWide = std::max(1u, (width + 3) / 4);
    const std::size_t blockBytes = bcBlockBytes(format);
    std::uint8_t pixels[16][4];
    for (std::uint32_t by = 0; by * 4 < height; ++by) {
        for (std::uint32_t bx = 0; bx < blocksWide; ++bx) {
            decodeBcBlock(format, blocks + (std::size_t(by) * blocksWide + bx) * blockBytes, pixels);
            // Blocks on the right and bottom edges may reach past the image: at width 6 the second
            // block contributes 2 columns, and copying all 4 would overrun the row.
            const std::uint32_t w = std::min(4u, width - bx * 4), h = std::min(4u, height - by * 4);
            for (std::uint32_t y = 0; y < h; ++y) {
                std::memcpy(dst + (std::size_t(by) * 4 + y) * stride + std::size_t(bx) * 16, pixels[y * 4],
                            std::size_t(w) * 4);
            }
        }
    }
}

}  // namespace imaging::codecs
