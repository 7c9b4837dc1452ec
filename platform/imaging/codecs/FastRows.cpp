// The row loops are meant to vectorise; the cheap cost model of -O2 declines most of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "platform/imaging/codecs/FastRows.h"

#include <cstring>

#include "platform/imaging/codecs/PixelMath.h"

namespace imaging::codecs {
namespace {

// Opaque sources of N bytes a pixel with red, green, blue at R, G, B: alpha becomes 255, so
// straight and premultiplied targets are the same bytes.
template <int N, int R, int G, int B>
void opaqueToBgra(const std::uint8_t* __restrict src, std::uint32_t count, std::uint8_t* __restrict dst) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* s = src + std::size_t{i} * N;
        std::uint8_t* d = dst + std::size_t{i} * 4;
        d[0] = s[B];
        d[1] = s[G];
        d[2] = s[R];
        d[3] = 0xFF;
    }
}

// A four-byte pixel with alpha as a BGRA word; Premultiply says whether the colours are
// multiplied here.
template <int R, int B, bool Premultiply>
inline std::uint32_t alphaPixelToBgra(std::uint32_t p) noexcept {
    const std::uint32_t a = p >> 24;
    std::uint32_t r = (p >> (8 * R)) & 0xFF, g = (p >> 8) & 0xFF, b = (p >> (8 * B)) & 0xFF;
    if constexpr (Premultiply) {
        r = MulDiv255(r, a);
        g = MulDiv255(g, a);
        b = MulDiv255(b, a);
    }
    return b | (g << 8) | (r << 16) | (a << 24);
}

// Whole pixels as 32-bit words keep the loop in vector lanes.
template <int R, int B, bool Premultiply>
void alphaPixelsToBgra(const std::uint8_t* __restrict src, std::uint32_t count, std::uint8_t* __restrict dst) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, src + std::size_t{i} * 4, 4);
        const std::uint32_t out = alphaPixelToBgra<R, B, Premultiply>(p);
        std::memcpy(dst + std::size_t{i} * 4, &out, 4);
    }
}

// Opaque pixels keep their colours when premultiplied (c * 255 / 255 is c), and most pixels of
// most images are opaque: blocks without a translucent pixel only reorder.
template <int R, int B, bool Premultiply>
void alphaToBgra(const std::uint8_t* __restrict src, std::uint32_t count, std::uint8_t* __restrict dst) {
    std::uint32_t i = 0;
    if constexpr (Premultiply) {
        constexpr std::uint32_t kBlock = 16;
        for (; i + kBlock <= count; i += kBlock) {
            const std::uint8_t* s = src + std::size_t{i} * 4;
            std::uint32_t all = ~0u;
            for (std::uint32_t k = 0; k < kBlock; ++k) {
                std::uint32_t p;
                std::memcpy(&p, s + k * 4, 4);
                all &= p;
            }
            if (all >> 24 == 0xFF)
                alphaPixelsToBgra<R, B, false>(s, kBlock, dst + std::size_t{i} * 4);
            else
                alphaPixelsToBgra<R, B, true>(s, kBlock, dst + std::size_t{i} * 4);
        }
    }
    alphaPixelsToBgra<R, B, Premultiply>(src + std::size_t{i} * 4, count - i, dst + std::size_t{i} * 4);
}

void cmykToBgra(const std::uint8_t* __restrict src, std::uint32_t count, std::uint8_t* __restrict dst) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* s = src + std::size_t{i} * 4;
        std::uint8_t* d = dst + std::size_t{i} * 4;
        d[0] = NaiveInk8(s[2], s[3]);
        d[1] = NaiveInk8(s[1], s[3]);
        d[2] = NaiveInk8(s[0], s[3]);
        d[3] = 0xFF;
    }
}

// B, G, R and a fourth byte to B, G, R: a target without alpha takes the colour as it is, which
// for premultiplied pixels is the pixel over black.
void bgr32ToBgr24(const std::uint8_t* __restrict src, std::uint32_t count, std::uint8_t* __restrict dst) {
    for (std::uint32_t i = 0; i < count; ++i) {
        dst[std::size_t{i} * 3] = src[std::size_t{i} * 4];
        dst[std::size_t{i} * 3 + 1] = src[std::size_t{i} * 4 + 1];
        dst[std::size_t{i} * 3 + 2] = src[std::size_t{i} * 4 + 2];
    }
}

struct Fast {
    PixelFormatId from;
    bool toPremultiplied;
    bool toStraight;
    FastRow row;
};

using enum PixelFormatId;
constexpr Fast kFast[] = {
    {BGR24, true, true, opaqueToBgra<3, 2, 1, 0>},   {RGB24, true, true, opaqueToBgra<3, 0, 1, 2>},
    {BGR32, true, true, opaqueToBgra<4, 2, 1, 0>},   {RGB32, true, true, opaqueToBgra<4, 0, 1, 2>},
    {Gray8, true, true, opaqueToBgra<1, 0, 0, 0>},   {CMYK32, true, true, cmykToBgra},
    {BGRA32, true, false, alphaToBgra<2, 0, true>},  {RGBA32, true, false, alphaToBgra<0, 2, true>},
    {RGBA32, false, true, alphaToBgra<0, 2, false>}, {PRGBA32, true, false, alphaToBgra<0, 2, false>},
};

}  // namespace

FastRow FindFastRow(PixelFormatId from, PixelFormatId to) noexcept {
    if (to == BGR24) return from == BGRA32 || from == PBGRA32 || from == BGR32 ? bgr32ToBgr24 : nullptr;
    if (to != PBGRA32 && to != BGRA32) return nullptr;
    for (const Fast& f : kFast)
        if (f.from == from && (to == PBGRA32 ? f.toPremultiplied : f.toStraight)) return f.row;
    return nullptr;
}

void PremultiplyBgraRow(std::uint8_t* row, std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, row + std::size_t{i} * 4, 4);
        p = alphaPixelToBgra<2, 0, true>(p);
        std::memcpy(row + std::size_t{i} * 4, &p, 4);
    }
}

}  // namespace imaging::codecs
