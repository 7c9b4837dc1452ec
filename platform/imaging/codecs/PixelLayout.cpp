/*
 * Answers questions about a pixel layout from one constant table indexed by the enumerator's
 * value. The public functions each read one field of the row that info finds, and rowBytes in the
 * header builds on the bit count. Nothing here changes at run time, so calls need no order or
 * locking.
 */
#include "platform/imaging/codecs/PixelLayout.h"

#include <array>

namespace imaging::codecs {
namespace {

// One table row. Bits counts the whole pixel, padding included, and the widest layout, 128, fits
// its byte.
struct LayoutInfo {
    PixelLayout layout;
    std::uint8_t bits;
    bool indexed;
    std::string_view name;
};

// Rows must stand in the enum's order, because lookup goes by position and does not compare the
// layout field. A new enumerator needs its row at the same position and a larger array size; a row
// in the wrong place would give its neighbours the wrong sizes and names.
constexpr std::array<LayoutInfo, 48> kLayouts{{
    {PixelLayout::Unknown, 0, false, "DontCare"},
    {PixelLayout::BlackWhite, 1, false, "BlackWhite"},
    {PixelLayout::Gray2, 2, false, "2bppGray"},
    {PixelLayout::Gray4, 4, false, "4bppGray"},
    {PixelLayout::Gray8, 8, false, "8bppGray"},
    {PixelLayout::Gray16, 16, false, "16bppGray"},
    {PixelLayout::Indexed1, 1, true, "1bppIndexed"},
    {PixelLayout::Indexed2, 2, true, "2bppIndexed"},
    {PixelLayout::Indexed4, 4, true, "4bppIndexed"},
    {PixelLayout::Indexed8, 8, true, "8bppIndexed"},
    {PixelLayout::BGR555, 16, false, "16bppBGR555"},
    {PixelLayout::BGR565, 16, false, "16bppBGR565"},
    {PixelLayout::BGR24, 24, false, "24bppBGR"},
    {PixelLayout::RGB24, 24, false, "24bppRGB"},
    {PixelLayout::BGR32, 32, false, "32bppBGR"},
    {PixelLayout::BGRA32, 32, false, "32bppBGRA"},
    {PixelLayout::PBGRA32, 32, false, "32bppPBGRA"},
    {PixelLayout::RGBA32, 32, false, "32bppRGBA"},
    {PixelLayout::RGB48, 48, false, "48bppRGB"},
    {PixelLayout::RGBA64, 64, false, "64bppRGBA"},
    {PixelLayout::CMYK32, 32, false, "32bppCMYK"},
    {PixelLayout::RGB32, 32, false, "32bppRGB"},
    {PixelLayout::PRGBA32, 32, false, "32bppPRGBA"},
    {PixelLayout::PRGBA64, 64, false, "64bppPRGBA"},
    {PixelLayout::RGB48Half, 48, false, "48bppRGBHalf"},
    {PixelLayout::RGB64Half, 64, false, "64bppRGBHalf"},
    {PixelLayout::RGBA64Half, 64, false, "64bppRGBAHalf"},
    {PixelLayout::RGB96Float, 96, false, "96bppRGBFloat"},
    {PixelLayout::RGB128Float, 128, false, "128bppRGBFloat"},
    {PixelLayout::RGBA128Float, 128, false, "128bppRGBAFloat"},
    {PixelLayout::PRGBA128Float, 128, false, "128bppPRGBAFloat"},
    {PixelLayout::RGB48Fixed, 48, false, "48bppRGBFixedPoint"},
    {PixelLayout::RGB64Fixed, 64, false, "64bppRGBFixedPoint"},
    {PixelLayout::RGBA64Fixed, 64, false, "64bppRGBAFixedPoint"},
    {PixelLayout::RGB96Fixed, 96, false, "96bppRGBFixedPoint"},
    {PixelLayout::RGB128Fixed, 128, false, "128bppRGBFixedPoint"},
    {PixelLayout::RGBA128Fixed, 128, false, "128bppRGBAFixedPoint"},
    {PixelLayout::RGBE32, 32, false, "32bppRGBE"},
    {PixelLayout::GrayHalf16, 16, false, "16bppGrayHalf"},
    {PixelLayout::GrayFloat32, 32, false, "32bppGrayFloat"},
    {PixelLayout::GrayFixed16, 16, false, "16bppGrayFixedPoint"},
    {PixelLayout::GrayFixed32, 32, false, "32bppGrayFixedPoint"},
    {PixelLayout::BGR101010, 32, false, "32bppBGR101010"},
    {PixelLayout::R10G10B10A2, 32, false, "32bppR10G10B10A2"},
    {PixelLayout::R10G10B10A2HDR10, 32, false, "32bppR10G10B10A2HDR10"},
    {PixelLayout::CMYK64, 64, false, "64bppCMYK"},
    {PixelLayout::CMYKA40, 40, false, "40bppCMYKAlpha"},
    {PixelLayout::CMYKA80, 80, false, "80bppCMYKAlpha"},
}};

const LayoutInfo& info(PixelLayout layout) {
    const auto index = static_cast<std::size_t>(layout);
    // A value beyond the table gets the Unknown row: 0 bits, not indexed, "DontCare".
    return index < kLayouts.size() ? kLayouts[index] : kLayouts[0];
}

}  // namespace

// Unknown yields 0, which makes rowBytes 0 too. For BlackWhite at width 10, rowBytes is (10 * 1 +
// 7) / 8 = 2.
std::uint32_t bitsPerPixel(PixelLayout layout) { return info(layout).bits; }
bool isIndexed(PixelLayout layout) { return info(layout).indexed; }
// The view refers to a string literal, so it stays valid for the whole run.
std::string_view wicName(PixelLayout layout) { return info(layout).name; }

}  // namespace imaging::codecs
