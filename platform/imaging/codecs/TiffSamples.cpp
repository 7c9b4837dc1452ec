/*
 * Decides how a TIFF page's samples become one of the platform's pixel layouts, and converts rows
 * accordingly. planTiffPage turns the layout tags into a plan: the layout, whether stored rows
 * already match it, and if not, which sample feeds each output channel and at what width.
 * convertTiffRow works from that plan alone and keeps nothing between rows, so the planes passed
 * in must be arranged as the plan says. Pages that fit no case go to libtiff's RGBA reader if it
 * can read them.
 */
#include "platform/imaging/codecs/TiffSamples.h"

#include <cstring>

#include <tiff.h>

namespace imaging::codecs {
namespace {

struct Shape {
    PixelLayout plain, straight, premultiplied;
};

// Layouts by output sample kind for gray, RGB and CMYK pages; Unknown where none exists.
constexpr Shape kGray8{PixelLayout::Gray8, PixelLayout::BGRA32, PixelLayout::PBGRA32};
constexpr Shape kGray16{PixelLayout::Gray16, PixelLayout::RGBA64, PixelLayout::PRGBA64};
// Both kinds of alpha share a layout here, as in the other half and CMYK rows, so the layout alone
// does not tell them apart.
constexpr Shape kGrayHalf{PixelLayout::GrayHalf16, PixelLayout::RGBA64Half, PixelLayout::RGBA64Half};
constexpr Shape kGrayFloat{PixelLayout::GrayFloat32, PixelLayout::RGBA128Float, PixelLayout::PRGBA128Float};
constexpr Shape kRgb8{PixelLayout::RGB24, PixelLayout::RGBA32, PixelLayout::PRGBA32};
constexpr Shape kRgb16{PixelLayout::RGB48, PixelLayout::RGBA64, PixelLayout::PRGBA64};
constexpr Shape kRgbHalf{PixelLayout::RGB48Half, PixelLayout::RGBA64Half, PixelLayout::RGBA64Half};
constexpr Shape kRgbFloat{PixelLayout::RGB96Float, PixelLayout::RGBA128Float, PixelLayout::PRGBA128Float};
constexpr Shape kCmyk8{PixelLayout::CMYK32, PixelLayout::CMYKA40, PixelLayout::CMYKA40};
constexpr Shape kCmyk16{PixelLayout::CMYK64, PixelLayout::CMYKA80, PixelLayout::CMYKA80};

std::uint32_t readSample(const std::uint8_t* row, std::uint64_t index, std::uint16_t bits) {
    switch (bits) {
        case 8: return row[index];
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, row + index * 2, 2);
            return v;
        }
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, row + index * 4, 4);
            return v;
        }
        default: break;
    }
    // Other depths are packed from the high bit down, across byte borders. In a 12-bit row 12 34
    // 56, index 1 starts at bit 12 and gives 0x456.
    std::uint64_t bit = index * bits;
    std::uint32_t v = 0;
    for (std::uint16_t i = 0; i < bits; ++i, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

}  // namespace

TiffPlan planTiffPage(const TiffPage& page) {
    TiffPlan plan;
    plan.bits = page.bits;
    plan.samples = page.samples;
    plan.sampleFormat = page.sampleFormat;
    // With one sample per pixel both planar settings store the same bytes, so such a page counts
    // as contiguous.
    plan.separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
    const bool isFloat = page.sampleFormat == SAMPLEFORMAT_IEEEFP;
    const int colours = page.samples - page.extraCount;
    const bool alpha =
        page.extraCount > 0 && (page.extraKind == EXTRASAMPLE_ASSOCALPHA || page.extraKind == EXTRASAMPLE_UNASSALPHA);
    const bool premultiplied = alpha && page.extraKind == EXTRASAMPLE_ASSOCALPHA;
    // Starts from a fresh plan, so nothing filled in so far leaks into the result.
    auto fallback = [&] {
        TiffPlan p;
        if (page.rgbaReadable) {
            p.layout = PixelLayout::RGBA32;
            p.viaRgba = true;
        }
        return p;
    };
    if (page.photometric == PHOTOMETRIC_YCBCR && page.compression == COMPRESSION_JPEG && page.bits == 8 &&
        colours == 3) {
        // Continues as RGB below. No colour conversion happens in convertTiffRow, so the samples
        // must reach it as RGB already.
        plan.ycbcrJpeg = true;
    } else if (page.photometric == PHOTOMETRIC_YCBCR) {
        return fallback();
    }
    if (isFloat && page.bits != 16 && page.bits != 32 && page.bits != 64) return fallback();
    if (!isFloat && (page.bits < 1 || page.bits > 32 ||
                     (page.sampleFormat != SAMPLEFORMAT_UINT && page.sampleFormat != SAMPLEFORMAT_INT))) {
        return fallback();
    }
    const bool gray = page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK;
    plan.invert = page.photometric == PHOTOMETRIC_MINISWHITE && !isFloat;
    if (page.photometric == PHOTOMETRIC_PALETTE) {
        if (colours != 1 || page.extraCount || isFloat) return fallback();
        static constexpr PixelLayout kIndexed[] = {PixelLayout::Indexed1, PixelLayout::Indexed2, PixelLayout::Unknown,
                                                   PixelLayout::Indexed4, PixelLayout::Unknown,  PixelLayout::Unknown,
                                                   PixelLayout::Unknown,  PixelLayout::Indexed8};
        // The depth is at least 1 here thanks to the integer check above, which keeps bits - 1 a
        // valid index.
        if (page.bits > 8 || kIndexed[page.bits - 1] == PixelLayout::Unknown) return fallback();
        plan.layout = kIndexed[page.bits - 1];
        plan.exact = true;
        return plan;
    }
    const Shape* shape = nullptr;
    const bool half = isFloat && page.bits == 16;
    if (gray && colours == 1) {
        // These plans, like the palette ones, return before outBits, outChannels and map are set,
        // which convertTiffRow depends on. invert can be set alongside exact here.
        if (page.samples == 1 && !isFloat && (page.bits == 1 || page.bits == 2 || page.bits == 4)) {
            plan.layout = page.bits == 1   ? PixelLayout::BlackWhite
                          : page.bits == 2 ? PixelLayout::Gray2
                                           : PixelLayout::Gray4;
            plan.exact = true;
            return plan;
        }
        shape = half ? &kGrayHalf : isFloat ? &kGrayFloat : page.bits <= 8 ? &kGray8 : &kGray16;
    } else if ((page.photometric == PHOTOMETRIC_RGB || plan.ycbcrJpeg) && colours == 3) {
        shape = half ? &kRgbHalf : isFloat ? &kRgbFloat : page.bits <= 8 ? &kRgb8 : &kRgb16;
    } else if (page.photometric == PHOTOMETRIC_SEPARATED && page.inkSet == INKSET_CMYK && colours == 4 && !isFloat) {
        shape = page.bits <= 8 ? &kCmyk8 : &kCmyk16;
    } else {
        return fallback();
    }
    plan.layout = alpha ? (premultiplied ? shape->premultiplied : shape->straight) : shape->plain;
    plan.outFloat = isFloat;
    // Depths widen to the next output size: 5 bits give 8, 12 give 16. Integers above 16 bits are
    // reduced to 16, and doubles to single floats.
    plan.outBits = half ? 16 : isFloat ? 32 : page.bits <= 8 ? 8 : 16;
    // Gray with alpha spreads the gray sample over three colour channels.
    const bool spread = gray && alpha;
    const bool bgr = plan.layout == PixelLayout::BGRA32 || plan.layout == PixelLayout::PBGRA32;
    if (spread) {
        plan.outChannels = 4;
        plan.map[0] = plan.map[1] = plan.map[2] = 0;
        plan.map[3] = 1;
    } else {
        // Samples past the colours and the alpha are dropped: RGB with two extras, the first being
        // alpha, uses samples 0 to 3 of 5.
        plan.outChannels = static_cast<std::uint8_t>(colours + (alpha ? 1 : 0));
        for (std::uint8_t c = 0; c < plan.outChannels; ++c) plan.map[c] = c;
        if (bgr) std::swap(plan.map[0], plan.map[2]);
    }
    // Holds only if a stored row is already the output row byte for byte. Contiguous 8-bit RGB
    // qualifies; 12-bit or signed samples do not.
    plan.exact = !plan.separate && !plan.invert && !spread && !bgr && plan.outChannels == page.samples &&
                 page.bits == plan.outBits && page.sampleFormat != SAMPLEFORMAT_INT;
    return plan;
}

// dst must have room for width * outChannels * outBits / 8 bytes.
void convertTiffRow(const TiffPlan& plan, const std::uint8_t* const* planes, std::uint32_t width, std::uint8_t* dst) {
    const std::uint16_t bits = plan.bits;
    // The branch also avoids a shift by 64 for doubles, which would be undefined.
    const std::uint64_t maxIn = bits >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t maxOut = (std::uint64_t{1} << plan.outBits) - 1;
    const std::size_t outBytes = plan.outBits / 8;
    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint8_t c = 0; c < plan.outChannels; ++c) {
            const std::uint8_t s = plan.map[c];
            const std::uint8_t* row = plan.separate ? planes[s] : planes[0];
            const std::uint64_t index = plan.separate ? x : std::uint64_t(x) * plan.samples + s;
            std::uint8_t* out = dst + (std::size_t(x) * plan.outChannels + c) * outBytes;
            if (plan.outFloat) {
                if (bits == 64) {
                    double d;
                    std::memcpy(&d, row + index * 8, 8);
                    const float f = static_cast<float>(d);
                    std::memcpy(out, &f, 4);
                } else {
                    // Half and single floats keep their size, so outBytes is the input step as
                    // well.
                    std::memcpy(out, row + index * outBytes, outBytes);
                }
                continue;
            }
            std::uint64_t v = readSample(row, index, bits);
            // For 8 bits, -128 becomes 0, 0 becomes 128 and 127 becomes 255.
            if (plan.sampleFormat == SAMPLEFORMAT_INT) v ^= std::uint64_t{1} << (bits - 1);  // signed to offset binary
            // Only sample 0, the gray one, is inverted; alpha keeps its value.
            if (plan.invert && s == 0) v = maxIn - v;
            // Rescales with rounding so that full scale stays full scale: 12-bit 2748 gives (2748
            // * 65535 + 2047) / 4095 = 43978. Even 32-bit input times 65535 fits in 64 bits.
            if (bits != plan.outBits) v = (v * maxOut + maxIn / 2) / maxIn;
            if (outBytes == 1) {
                *out = static_cast<std::uint8_t>(v);
            } else {
                const std::uint16_t w = static_cast<std::uint16_t>(v);
                std::memcpy(out, &w, 2);
            }
        }
    }
}

}  // namespace imaging::codecs
