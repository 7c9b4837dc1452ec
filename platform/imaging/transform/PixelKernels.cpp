// The row loops are meant to vectorise; the cheap cost model of -O2 declines most of them.
#pragma GCC optimize("vect-cost-model=dynamic")

#include "platform/imaging/transform/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/transform/Half.h"
#include "platform/imaging/transform/Transfer.h"

namespace imaging::transform {
namespace {

// Sample types of the formats, by how a stored sample becomes an intermediate value.
struct Half {
    std::uint16_t bits;
};
struct Fixed16 {  // s2.13
    std::int16_t bits;
};
struct Fixed32 {  // s7.24
    std::int32_t bits;
};

template <typename S>
struct SampleTraits {  // float
    using T = float;
    static T read(S s) { return s; }
    static S write(T v) { return v; }
    static constexpr S one = 1.0f;
};
template <>
struct SampleTraits<std::uint8_t> {
    using T = std::uint8_t;
    static T read(std::uint8_t s) { return s; }
    static std::uint8_t write(T v) { return v; }
    static constexpr std::uint8_t one = 0xFF;
};
template <>
struct SampleTraits<std::uint16_t> {
    using T = std::uint16_t;
    static T read(std::uint16_t s) { return s; }
    static std::uint16_t write(T v) { return v; }
    static constexpr std::uint16_t one = 0xFFFF;
};
template <>
struct SampleTraits<Half> {
    using T = float;
    static T read(Half s) { return HalfToFloat(s.bits); }
    static Half write(T v) { return {FloatToHalf(v)}; }
    static constexpr Half one{0x3C00};
};
template <>
struct SampleTraits<Fixed16> {
    using T = float;
    static T read(Fixed16 s) { return static_cast<float>(s.bits) * (1.0f / 8192.0f); }
};
template <>
struct SampleTraits<Fixed32> {
    using T = float;
    static T read(Fixed32 s) { return static_cast<float>(s.bits) * (1.0f / 16777216.0f); }
};

template <typename T>
constexpr T opaque() {
    if constexpr (std::is_same_v<T, float>) return 1.0f;
    else return static_cast<T>(~T(0));
}

// N samples a pixel; R, G, B, A are sample positions (gray: all three 0), A < 0 for none.
template <typename S, int N, int R, int G, int B, int A>
void unpackSamples(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    using Tr = SampleTraits<S>;
    using T = typename Tr::T;
    auto* out = static_cast<Px<T>*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        S s[N];
        std::memcpy(s, src + std::size_t{i} * sizeof s, sizeof s);
        out[i] = {Tr::read(s[R]), Tr::read(s[G]), Tr::read(s[B]), A >= 0 ? Tr::read(s[A < 0 ? 0 : A]) : opaque<T>()};
    }
}

template <typename S, int N, int R, int G, int B, int A>
void packSamples(const void* inRow, std::uint32_t count, std::uint8_t* dst) {
    using Tr = SampleTraits<S>;
    using T = typename Tr::T;
    const auto* in = static_cast<const Px<T>*>(inRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        S s[N];
        for (int k = 0; k < N; ++k) s[k] = Tr::one;  // padding samples read as opaque white
        s[R] = Tr::write(in[i].r);
        s[G] = Tr::write(in[i].g);
        s[B] = Tr::write(in[i].b);
        if constexpr (A >= 0) s[A] = Tr::write(in[i].a);
        std::memcpy(dst + std::size_t{i} * sizeof s, s, sizeof s);
    }
}

// Sub-byte pixels, most significant bits first.
template <int Bits>
std::uint32_t subByte(const std::uint8_t* src, std::uint32_t i) {
    constexpr std::uint32_t perByte = 8 / Bits;
    const std::uint32_t shift = 8 - Bits * (i % perByte + 1);
    return (src[i / perByte] >> shift) & ((1u << Bits) - 1);
}

template <int Bits>
void unpackIndexed(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView& palette) {
    auto* out = static_cast<Px8*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = Bits == 8 ? src[i] : subByte<Bits < 8 ? Bits : 1>(src, i);
        // An index past the palette has no colour: transparent black.
        out[i] = index < palette.count ? palette.colors[index] : Px8{0, 0, 0, 0};
    }
}

template <int Bits>
void unpackGraySubByte(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<Px8*>(outRow);
    constexpr std::uint32_t scale = 255 / ((1u << Bits) - 1);  // 255, 85, 17: exact expansions
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(subByte<Bits>(src, i) * scale);
        out[i] = {v, v, v, 0xFF};
    }
}

inline std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 5- and 6-bit fields widened by bit replication.
inline std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
inline std::uint8_t widen6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }
inline std::uint16_t widen10(std::uint32_t v) { return static_cast<std::uint16_t>((v << 6) | (v >> 4)); }

template <bool Green6, bool Alpha>
void unpack16Bit(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<Px8*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = load16(src + 2 * i);
        if constexpr (Green6)
            out[i] = {widen5((v >> 11) & 31), widen6((v >> 5) & 63), widen5(v & 31), 0xFF};
        else
            out[i] = {widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31),
                      static_cast<std::uint8_t>(Alpha ? ((v >> 15) ? 0xFF : 0) : 0xFF)};
    }
}

// 10-bit channels from the low bits: R, G, B then 2-bit alpha, or B, G, R and 2 unused bits.
template <bool Bgr>
void unpack1010102(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<Px16*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = load32(src + 4 * i);
        const std::uint16_t lo = widen10(v & 1023), mid = widen10((v >> 10) & 1023), hi = widen10((v >> 20) & 1023);
        if constexpr (Bgr) out[i] = {hi, mid, lo, 0xFFFF};
        else out[i] = {lo, mid, hi, static_cast<std::uint16_t>((v >> 30) * 0x5555)};
    }
}

void pack1010102(const void* inRow, std::uint32_t count, std::uint8_t* dst) {
    const auto* in = static_cast<const Px16*>(inRow);
    auto to10 = [](std::uint32_t v) { return (v * 1023 + 32767) / 65535; };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = to10(in[i].r) | (to10(in[i].g) << 10) | (to10(in[i].b) << 20) |
                                (((in[i].a * 3u + 32767) / 65535) << 30);
        std::memcpy(dst + 4 * i, &v, 4);
    }
}

// Extended range: code 384 is 0.0 and 894 is 1.0, sRGB-encoded.
void unpackXr(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<PxF*>(outRow);
    auto decode = [](std::uint32_t c) { return SrgbToLinear((static_cast<float>(c) - 384.0f) / 510.0f); };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = load32(src + 4 * i);
        out[i] = {decode(v & 1023), decode((v >> 10) & 1023), decode((v >> 20) & 1023), static_cast<float>(v >> 30) / 3.0f};
    }
}

// PQ with BT.2020 primaries into linear scRGB.
void unpackHdr10(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<PxF*>(outRow);
    const float* pq = PqToScRgb10();
    const float* m = kBt2020ToBt709;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = load32(src + 4 * i);
        const float r = pq[v & 1023], g = pq[(v >> 10) & 1023], b = pq[(v >> 20) & 1023];
        out[i] = {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b,
                  static_cast<float>(v >> 30) / 3.0f};
    }
}

void unpackRgbe(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    auto* out = static_cast<PxF*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = src + 4 * i;
        const float f = p[3] ? std::ldexp(1.0f, p[3] - 136) : 0.0f;
        out[i] = {p[0] * f, p[1] * f, p[2] * f, 1.0f};
    }
}

// C, M, Y, K (then alpha) with 0 meaning no ink, without a profile.
template <typename S, bool Alpha>
void unpackCmyk(const std::uint8_t* src, std::uint32_t count, void* outRow, const PaletteView&) {
    constexpr int N = Alpha ? 5 : 4;
    auto* out = static_cast<Px<S>*>(outRow);
    for (std::uint32_t i = 0; i < count; ++i) {
        S s[N];
        std::memcpy(s, src + std::size_t{i} * sizeof s, sizeof s);
        if constexpr (sizeof(S) == 1)
            out[i] = {NaiveInk8(s[0], s[3]), NaiveInk8(s[1], s[3]), NaiveInk8(s[2], s[3]), Alpha ? s[N - 1] : S(0xFF)};
        else
            out[i] = {NaiveInk16(s[0], s[3]), NaiveInk16(s[1], s[3]), NaiveInk16(s[2], s[3]),
                      Alpha ? s[N - 1] : S(0xFFFF)};
    }
}

using enum PixelFormatId;
using U8 = std::uint8_t;
using U16 = std::uint16_t;
constexpr Depth D8 = Depth::U8, D16 = Depth::U16, DF = Depth::F32;

struct Entry {
    PixelFormatId id;
    RowFormat row;
};

// The premultiplied and has-alpha flags come from the catalogue; each entry names its kernels.
constexpr RowFormat rf(Depth d, UnpackRow u, PackRow p = nullptr) { return {d, false, false, u, p}; }

constexpr Entry kEntries[] = {
    {Indexed1, rf(D8, unpackIndexed<1>)},
    {Indexed2, rf(D8, unpackIndexed<2>)},
    {Indexed4, rf(D8, unpackIndexed<4>)},
    {Indexed8, rf(D8, unpackIndexed<8>)},
    {BlackWhite, rf(D8, unpackGraySubByte<1>)},
    {Gray2, rf(D8, unpackGraySubByte<2>)},
    {Gray4, rf(D8, unpackGraySubByte<4>)},
    {Gray8, rf(D8, unpackSamples<U8, 1, 0, 0, 0, -1>, packSamples<U8, 1, 0, 0, 0, -1>)},
    {Gray16, rf(D16, unpackSamples<U16, 1, 0, 0, 0, -1>, packSamples<U16, 1, 0, 0, 0, -1>)},
    {GrayHalf16, rf(DF, unpackSamples<Half, 1, 0, 0, 0, -1>)},
    {GrayFixed16, rf(DF, unpackSamples<Fixed16, 1, 0, 0, 0, -1>)},
    {GrayFloat32, rf(DF, unpackSamples<float, 1, 0, 0, 0, -1>)},
    {GrayFixed32, rf(DF, unpackSamples<Fixed32, 1, 0, 0, 0, -1>)},
    {BGR555, rf(D8, unpack16Bit<false, false>)},
    {BGR565, rf(D8, unpack16Bit<true, false>)},
    {BGRA5551, rf(D8, unpack16Bit<false, true>)},
    {BGR24, rf(D8, unpackSamples<U8, 3, 2, 1, 0, -1>, packSamples<U8, 3, 2, 1, 0, -1>)},
    {RGB24, rf(D8, unpackSamples<U8, 3, 0, 1, 2, -1>, packSamples<U8, 3, 0, 1, 2, -1>)},
    {BGR32, rf(D8, unpackSamples<U8, 4, 2, 1, 0, -1>, packSamples<U8, 4, 2, 1, 0, -1>)},
    {BGRA32, rf(D8, unpackSamples<U8, 4, 2, 1, 0, 3>, packSamples<U8, 4, 2, 1, 0, 3>)},
    {PBGRA32, rf(D8, unpackSamples<U8, 4, 2, 1, 0, 3>, packSamples<U8, 4, 2, 1, 0, 3>)},
    {RGB32, rf(D8, unpackSamples<U8, 4, 0, 1, 2, -1>, packSamples<U8, 4, 0, 1, 2, -1>)},
    {RGBA32, rf(D8, unpackSamples<U8, 4, 0, 1, 2, 3>, packSamples<U8, 4, 0, 1, 2, 3>)},
    {PRGBA32, rf(D8, unpackSamples<U8, 4, 0, 1, 2, 3>, packSamples<U8, 4, 0, 1, 2, 3>)},
    {RGB48, rf(D16, unpackSamples<U16, 3, 0, 1, 2, -1>, packSamples<U16, 3, 0, 1, 2, -1>)},
    {BGR48, rf(D16, unpackSamples<U16, 3, 2, 1, 0, -1>, packSamples<U16, 3, 2, 1, 0, -1>)},
    {RGBA64, rf(D16, unpackSamples<U16, 4, 0, 1, 2, 3>, packSamples<U16, 4, 0, 1, 2, 3>)},
    {BGRA64, rf(D16, unpackSamples<U16, 4, 2, 1, 0, 3>, packSamples<U16, 4, 2, 1, 0, 3>)},
    {PRGBA64, rf(D16, unpackSamples<U16, 4, 0, 1, 2, 3>, packSamples<U16, 4, 0, 1, 2, 3>)},
    {PBGRA64, rf(D16, unpackSamples<U16, 4, 2, 1, 0, 3>, packSamples<U16, 4, 2, 1, 0, 3>)},
    {RGB48Half, rf(DF, unpackSamples<Half, 3, 0, 1, 2, -1>, packSamples<Half, 3, 0, 1, 2, -1>)},
    {RGB64Half, rf(DF, unpackSamples<Half, 4, 0, 1, 2, -1>, packSamples<Half, 4, 0, 1, 2, -1>)},
    {RGBA64Half, rf(DF, unpackSamples<Half, 4, 0, 1, 2, 3>, packSamples<Half, 4, 0, 1, 2, 3>)},
    {PRGBA64Half, rf(DF, unpackSamples<Half, 4, 0, 1, 2, 3>, packSamples<Half, 4, 0, 1, 2, 3>)},
    {RGB96Float, rf(DF, unpackSamples<float, 3, 0, 1, 2, -1>, packSamples<float, 3, 0, 1, 2, -1>)},
    {RGB128Float, rf(DF, unpackSamples<float, 4, 0, 1, 2, -1>, packSamples<float, 4, 0, 1, 2, -1>)},
    {RGBA128Float, rf(DF, unpackSamples<float, 4, 0, 1, 2, 3>, packSamples<float, 4, 0, 1, 2, 3>)},
    {PRGBA128Float, rf(DF, unpackSamples<float, 4, 0, 1, 2, 3>, packSamples<float, 4, 0, 1, 2, 3>)},
    {RGB48Fixed, rf(DF, unpackSamples<Fixed16, 3, 0, 1, 2, -1>)},
    {RGB64Fixed, rf(DF, unpackSamples<Fixed16, 4, 0, 1, 2, -1>)},
    {RGBA64Fixed, rf(DF, unpackSamples<Fixed16, 4, 0, 1, 2, 3>)},
    {RGB96Fixed, rf(DF, unpackSamples<Fixed32, 3, 0, 1, 2, -1>)},
    {RGB128Fixed, rf(DF, unpackSamples<Fixed32, 4, 0, 1, 2, -1>)},
    {RGBA128Fixed, rf(DF, unpackSamples<Fixed32, 4, 0, 1, 2, 3>)},
    {RGBE32, rf(DF, unpackRgbe)},
    {BGR101010, rf(D16, unpack1010102<true>)},
    {RGBA1010102, rf(D16, unpack1010102<false>, pack1010102)},
    {RGBA1010102XR, rf(DF, unpackXr)},
    {R10G10B10A2, rf(D16, unpack1010102<false>, pack1010102)},
    {R10G10B10A2HDR10, rf(DF, unpackHdr10)},
    {CMYK32, rf(D8, unpackCmyk<U8, false>)},
    {CMYK64, rf(D16, unpackCmyk<U16, false>)},
    {CMYKA40, rf(D8, unpackCmyk<U8, true>)},
    {CMYKA80, rf(D16, unpackCmyk<U16, true>)},
};
static_assert(std::size(kEntries) == static_cast<std::size_t>(Count));

const auto kTable = [] {
    std::array<RowFormat, static_cast<std::size_t>(Count)> t{};
    for (const Entry& e : kEntries) {
        const PixelFormatFacts& f = PixelFormatFactsOf(e.id);
        t[static_cast<std::size_t>(e.id)] = {e.row.depth, f.premultiplied, f.supportsTransparency, e.row.unpack,
                                             e.row.pack};
    }
    return t;
}();

template <typename T, typename F>
void forEach(void* row, std::uint32_t count, F f) {
    auto* p = static_cast<Px<T>*>(row);
    for (std::uint32_t i = 0; i < count; ++i) f(p[i]);
}

}  // namespace

std::vector<Px8> PaletteToRgba(std::span<const WICColor> colors) {
    std::vector<Px8> out(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const WICColor c = colors[i];
        out[i] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                  static_cast<std::uint8_t>(c >> 24)};
    }
    return out;
}

const RowFormat& RowFormatOf(PixelFormatId id) noexcept { return kTable[static_cast<std::size_t>(id)]; }

void Premultiply(Depth depth, void* row, std::uint32_t count) noexcept {
    switch (depth) {
    case Depth::U8:
        forEach<std::uint8_t>(row, count, [](Px8& p) {
            p = {MulDiv255(p.r, p.a), MulDiv255(p.g, p.a), MulDiv255(p.b, p.a), p.a};
        });
        break;
    case Depth::U16:
        forEach<std::uint16_t>(row, count, [](Px16& p) {
            p = {MulDiv65535(p.r, p.a), MulDiv65535(p.g, p.a), MulDiv65535(p.b, p.a), p.a};
        });
        break;
    case Depth::F32:
        forEach<float>(row, count, [](PxF& p) { p = {p.r * p.a, p.g * p.a, p.b * p.a, p.a}; });
        break;
    }
}

// A colour of zero alpha stays zero; colours above alpha (not valid premultiplied data) clamp.
void Unpremultiply(Depth depth, void* row, std::uint32_t count) noexcept {
    switch (depth) {
    case Depth::U8:
        forEach<std::uint8_t>(row, count, [](Px8& p) {
            if (p.a == 0xFF) return;
            if (p.a == 0) {
                p = {0, 0, 0, 0};
                return;
            }
            auto un = [a = std::uint32_t{p.a}](std::uint32_t c) {
                return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            p = {un(p.r), un(p.g), un(p.b), p.a};
        });
        break;
    case Depth::U16:
        forEach<std::uint16_t>(row, count, [](Px16& p) {
            if (p.a == 0xFFFF) return;
            if (p.a == 0) {
                p = {0, 0, 0, 0};
                return;
            }
            auto un = [a = std::uint32_t{p.a}](std::uint32_t c) {
                return static_cast<std::uint16_t>(std::min<std::uint64_t>(65535, (std::uint64_t{c} * 65535 + a / 2) / a));
            };
            p = {un(p.r), un(p.g), un(p.b), p.a};
        });
        break;
    case Depth::F32:
        forEach<float>(row, count, [](PxF& p) {
            if (p.a == 1.0f) return;
            const float inv = p.a > 0.0f ? 1.0f / p.a : 0.0f;
            p = {p.r * inv, p.g * inv, p.b * inv, p.a};
        });
        break;
    }
}

void ConvertDepth(Depth from, const void* inRow, Depth to, void* outRow, std::uint32_t count) noexcept {
    if (from == to) {
        std::memmove(outRow, inRow, std::size_t{count} * kDepthBytes[static_cast<int>(from)]);
        return;
    }
    if (from == Depth::U8 && to == Depth::U16) {
        const auto* in = static_cast<const Px8*>(inRow);
        auto* out = static_cast<Px16*>(outRow);
        auto w = [](std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); };
        for (std::uint32_t i = 0; i < count; ++i) out[i] = {w(in[i].r), w(in[i].g), w(in[i].b), w(in[i].a)};
    } else if (from == Depth::U16 && to == Depth::U8) {
        const auto* in = static_cast<const Px16*>(inRow);
        auto* out = static_cast<Px8*>(outRow);
        auto n = [](std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32895u) >> 16); };
        for (std::uint32_t i = 0; i < count; ++i) out[i] = {n(in[i].r), n(in[i].g), n(in[i].b), n(in[i].a)};
    } else if (to == Depth::F32) {
        auto* out = static_cast<PxF*>(outRow);
        if (from == Depth::U8) {
            const auto* in = static_cast<const Px8*>(inRow);
            const float* lut = SrgbToLinear8();
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = {lut[in[i].r], lut[in[i].g], lut[in[i].b], in[i].a * (1.0f / 255.0f)};
        } else {
            const auto* in = static_cast<const Px16*>(inRow);
            const float* lut = SrgbToLinear16();
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = {lut[in[i].r], lut[in[i].g], lut[in[i].b], in[i].a * (1.0f / 65535.0f)};
        }
    } else {
        const auto* in = static_cast<const PxF*>(inRow);
        // NaN becomes 0, as in a saturating conversion; std::clamp would pass it to the cast.
        auto alpha = [](float a, std::uint32_t max) {
            const float unit = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
            return static_cast<std::uint32_t>(unit * static_cast<float>(max) + 0.5f);
        };
        if (to == Depth::U8) {
            auto* out = static_cast<Px8*>(outRow);
            auto e = [](float v) { return static_cast<std::uint8_t>(LinearToSrgbCode(v, 255)); };
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = {e(in[i].r), e(in[i].g), e(in[i].b), static_cast<std::uint8_t>(alpha(in[i].a, 255))};
        } else {
            auto* out = static_cast<Px16*>(outRow);
            auto e = [](float v) { return static_cast<std::uint16_t>(LinearToSrgbCode(v, 65535)); };
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = {e(in[i].r), e(in[i].g), e(in[i].b), static_cast<std::uint16_t>(alpha(in[i].a, 65535))};
        }
    }
}

}  // namespace imaging::transform
