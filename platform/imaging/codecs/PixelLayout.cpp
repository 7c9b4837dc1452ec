#include "platform/imaging/codecs/PixelLayout.h"

#include <array>

namespace imaging::codecs {
namespace {

struct LayoutInfo {
    PixelLayout layout;
    uint8_t bits;
    bool indexed;
    std::string_view name;
};

constexpr std::array<LayoutInfo, 21> kLayouts{{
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
}};

const LayoutInfo& info(PixelLayout layout) {
    const auto index = static_cast<size_t>(layout);
    return index < kLayouts.size() ? kLayouts[index] : kLayouts[0];
}

}  // namespace

uint32_t bitsPerPixel(PixelLayout layout) { return info(layout).bits; }
bool isIndexed(PixelLayout layout) { return info(layout).indexed; }
std::string_view wicName(PixelLayout layout) { return info(layout).name; }

}  // namespace imaging::codecs
