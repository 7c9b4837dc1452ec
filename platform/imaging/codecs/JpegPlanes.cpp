// The row loops are meant to vectorise; the cheap cost model of -O2 declines most of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

#include "platform/imaging/codecs/JpegPlanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Integer loops: the same bits on every instruction set, eight lanes where AVX2 has them. Not
// under TSan: the loader runs ifunc resolvers before the TSan runtime is up.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ORV_PLANES_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ORV_PLANES_KERNEL
#endif

namespace imaging::codecs {
namespace {

// Output columns upsampled and converted at a time, from buffers on the stack.
constexpr std::uint32_t kChunk = 256;
// How far ahead of the row being made its planes' rows are fetched.
constexpr std::uint32_t kPrefetchRows = 4;

// libjpeg-turbo's YCbCr to RGB: 16-bit fixed point, rounded at one half, range limited.
constexpr int kScaleBits = 16;
constexpr std::int32_t kOneHalf = std::int32_t{1} << (kScaleBits - 1);
constexpr std::int32_t fix(double x) { return static_cast<std::int32_t>(x * (1 << kScaleBits) + 0.5); }
constexpr std::int32_t kCrToR = fix(1.40200), kCbToB = fix(1.77200), kCrToG = fix(0.71414), kCbToG = fix(0.34414);

inline std::uint8_t rangeLimit(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One row segment to N bytes a pixel with red, green and blue at R, G, B; a fourth byte is 255
// as libjpeg-turbo writes it for its four-byte orders.
template <int R, int G, int B, int N>
ORV_PLANES_KERNEL void yccToRgb(const std::uint8_t* __restrict y, const std::uint8_t* __restrict cb,
                                const std::uint8_t* __restrict cr, std::uint32_t count, std::uint8_t* __restrict out) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t luma = y[i], b = std::int32_t{cb[i]} - 128, r = std::int32_t{cr[i]} - 128;
        const std::uint32_t red = rangeLimit(luma + ((kCrToR * r + kOneHalf) >> kScaleBits));
        const std::uint32_t green = rangeLimit(luma + ((-kCbToG * b + kOneHalf - kCrToG * r) >> kScaleBits));
        const std::uint32_t blue = rangeLimit(luma + ((kCbToB * b + kOneHalf) >> kScaleBits));
        if constexpr (N == 4) {
            // One word a pixel, which the loop vectorises into.
            static_assert(std::endian::native == std::endian::little);
            const std::uint32_t word = red << (8 * R) | green << (8 * G) | blue << (8 * B) | 0xFFu << 24;
            std::memcpy(out + std::size_t{i} * 4, &word, 4);
        } else {
            std::uint8_t* p = out + std::size_t{i} * N;
            p[R] = static_cast<std::uint8_t>(red);
            p[G] = static_cast<std::uint8_t>(green);
            p[B] = static_cast<std::uint8_t>(blue);
        }
    }
}

using RowKernel = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t*);

RowKernel kernelFor(PixelLayout target) {
    switch (target) {
        case PixelLayout::BGR24: return yccToRgb<2, 1, 0, 3>;
        case PixelLayout::RGB24: return yccToRgb<0, 1, 2, 3>;
        case PixelLayout::BGR32:
        case PixelLayout::BGRA32:
        case PixelLayout::PBGRA32: return yccToRgb<2, 1, 0, 4>;
        case PixelLayout::RGBA32: return yccToRgb<0, 1, 2, 4>;
        default: return nullptr;
    }
}

}  // namespace

std::shared_ptr<const JpegPlanes> JpegPlanes::of(const jpeg_decompress_struct& c) {
    if (c.num_components != 3 || c.jpeg_color_space != JCS_YCbCr || c.data_precision != 8 || c.CCIR601_sampling)
        return nullptr;
    const jpeg_component_info* comp = c.comp_info;
    const int rows = comp[0].v_samp_factor;
    if (comp[0].h_samp_factor != 2 || (rows != 1 && rows != 2)) return nullptr;
    for (int ci = 1; ci < 3; ++ci) {
        if (comp[ci].h_samp_factor != 1 || comp[ci].v_samp_factor != 1) return nullptr;
    }
    // libjpeg-turbo replicates chroma two samples wide or less instead of filtering it.
    const std::uint32_t chromaWidth = (c.image_width + 1) / 2;
    if (chromaWidth <= 2) return nullptr;
    std::shared_ptr<JpegPlanes> planes(new JpegPlanes());
    planes->m_width = c.image_width;
    planes->m_height = c.image_height;
    planes->m_rowsPerChromaRow = std::uint32_t(rows);
    planes->m_chromaWidth = chromaWidth;
    planes->m_chromaHeight = (c.image_height + std::uint32_t(rows) - 1) / std::uint32_t(rows);
    const std::size_t mcuColumns = (std::size_t{c.image_width} + 15) / 16;
    const std::size_t mcuRows = (std::size_t{c.image_height} + 8 * std::size_t(rows) - 1) / (8 * std::size_t(rows));
    planes->m_lumaStride = mcuColumns * 16;
    planes->m_lumaRows = mcuRows * 8 * std::size_t(rows);
    planes->m_chromaStride = mcuColumns * 8;
    planes->m_chromaRows = mcuRows * 8;
    return planes;
}

bool JpegPlanes::serves(PixelLayout target) { return kernelFor(target) != nullptr; }

std::uint64_t JpegPlanes::bytes() const {
    return std::uint64_t{m_lumaStride} * m_lumaRows + 2 * std::uint64_t{m_chromaStride} * m_chromaRows;
}

std::size_t JpegPlanes::offset(int ci) const {
    return ci == 0 ? 0 : m_lumaStride * m_lumaRows + std::size_t(ci - 1) * m_chromaStride * m_chromaRows;
}

bool JpegPlanes::matches(const jpeg_decompress_struct& c) const {
    const auto again = of(c);
    if (!again || c.output_width != m_width || c.output_height != m_height) return false;
    if (again->m_rowsPerChromaRow != m_rowsPerChromaRow || again->bytes() != bytes()) return false;
    if (c.max_v_samp_factor != int(m_rowsPerChromaRow) || c.total_iMCU_rows * 8 != m_chromaRows) return false;
    for (int ci = 0; ci < 3; ++ci) {
        const jpeg_component_info& comp = c.comp_info[ci];
        if (comp.DCT_scaled_size != DCTSIZE || std::size_t{comp.width_in_blocks} * DCTSIZE > stride(ci)) return false;
    }
    return true;
}

ORV_PLANES_KERNEL void JpegPlanes::upsampleRow(const std::uint8_t* plane, std::uint32_t y, std::uint32_t x,
                                               std::uint32_t count, std::uint8_t* out) const {
    // Each output sample is 3/4 of the nearer chroma sample and 1/4 of the further one in each
    // direction, the samples beyond the edges replicated. 4:2:2 has no vertical step (both rows
    // are the same), and its horizontal rounding differs.
    const std::uint32_t nearRow = y / m_rowsPerChromaRow;
    std::uint32_t farRow = nearRow;
    if (m_rowsPerChromaRow == 2) {
        farRow = y % 2 == 0 ? (nearRow > 0 ? nearRow - 1 : 0) : std::min(nearRow + 1, m_chromaHeight - 1);
    }
    const std::int32_t evenBias = m_rowsPerChromaRow == 2 ? 8 : 4, oddBias = m_rowsPerChromaRow == 2 ? 7 : 8;
    const std::uint8_t* __restrict nearSamples = plane + nearRow * m_chromaStride;
    const std::uint8_t* __restrict farSamples = plane + farRow * m_chromaStride;

    // Column sums of the samples first to last, with one clamped column either side.
    const std::uint32_t first = x / 2, last = (x + count - 1) / 2, samples = last - first + 1;
    const auto columnSum = [&](std::uint32_t i) { return 3 * std::int32_t{nearSamples[i]} + farSamples[i]; };
    std::int32_t sums[kChunk / 2 + 3];
    sums[0] = columnSum(first > 0 ? first - 1 : 0);
    for (std::uint32_t k = 0; k < samples; ++k) sums[k + 1] = columnSum(first + k);
    sums[samples + 1] = columnSum(std::min(last + 1, m_chromaWidth - 1));
    for (std::uint32_t k = 0; k < samples; ++k) {
        const std::int32_t here = 3 * sums[k + 1];
        out[2 * k] = static_cast<std::uint8_t>((here + sums[k] + evenBias) >> 4);
        out[2 * k + 1] = static_cast<std::uint8_t>((here + sums[k + 2] + oddBias) >> 4);
    }
}

void JpegPlanes::prefetchRows(const std::uint8_t* planes, std::uint32_t y, std::uint32_t x, std::uint32_t count) const {
    // Tiles read narrow columns of the planes, a new cache line from each plane every row; asked
    // for a few rows ahead, they are in place when the row comes.
    if (y >= m_height) return;
    const std::uint32_t end = x + count - 1;
    const std::uint8_t* luma = planes + std::size_t{y} * m_lumaStride;
    for (std::uint32_t at = x; at <= end + 63; at += 64) __builtin_prefetch(luma + std::min(at, end));
    if (y % m_rowsPerChromaRow != 0) return;
    const std::size_t chromaRow = std::min(y / m_rowsPerChromaRow + 1, m_chromaHeight - 1) * m_chromaStride;
    for (int ci = 1; ci < 3; ++ci) {
        const std::uint8_t* chroma = planes + offset(ci) + chromaRow;
        for (std::uint32_t at = x / 2; at <= end / 2 + 1 + 63; at += 64)
            __builtin_prefetch(chroma + std::min(at, std::min(end / 2 + 1, m_chromaWidth - 1)));
    }
}

void JpegPlanes::copy(const std::uint8_t* planes, PixelLayout target, const Rect& rect, std::uint8_t* dst,
                      std::size_t stride) const {
    const RowKernel kernel = kernelFor(target);
    if (!kernel) return;
    const std::size_t pixelBytes = bitsPerPixel(target) / 8;
    const std::uint8_t* cbPlane = planes + offset(1);
    const std::uint8_t* crPlane = planes + offset(2);
    std::uint8_t cb[kChunk + 2], cr[kChunk + 2];
    for (std::int32_t row = 0; row < rect.height; ++row) {
        const std::uint32_t y = std::uint32_t(rect.y + row);
        const std::uint8_t* luma = planes + std::size_t{y} * m_lumaStride;
        std::uint8_t* out = dst + std::size_t(row) * stride;
        prefetchRows(planes, y + kPrefetchRows, std::uint32_t(rect.x), std::uint32_t(rect.width));
        for (std::uint32_t done = 0; done < std::uint32_t(rect.width);) {
            const std::uint32_t count = std::min(kChunk, std::uint32_t(rect.width) - done);
            const std::uint32_t x = std::uint32_t(rect.x) + done;
            upsampleRow(cbPlane, y, x, count, cb);
            upsampleRow(crPlane, y, x, count, cr);
            kernel(luma + x, cb + x % 2, cr + x % 2, count, out + std::size_t{done} * pixelBytes);
            done += count;
        }
    }
}

}  // namespace imaging::codecs
