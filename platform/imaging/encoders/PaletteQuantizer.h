#pragma once
// Palettes for indexed frames written from sources with more colours: the source's own colours
// when there are few enough, else a median cut of its colour histogram; pixels then map to the
// nearest entry, without dithering.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/imaging/wicapi/IWICBitmapSource.h"

namespace imaging::encoders {

// At most count colours for the area of a 32bppBGRA source. With transparent, pixels less than
// half opaque take no colour of their own but a last, transparent entry (when there are any).
[[nodiscard]] HRESULT BuildOptimalPalette(IWICBitmapSource* bgra, const WICRect& area, std::uint32_t count,
                                          bool transparent, std::vector<WICColor>& palette);

class PaletteMapper {
public:
    explicit PaletteMapper(std::span<const WICColor> palette);
    // count 32bppBGRA pixels as indices of bits each, packed from each byte's high bits.
    void map(const std::uint8_t* bgra, std::uint32_t count, std::uint32_t bits, std::uint8_t* out);

private:
    std::uint8_t nearest(std::uint32_t bgra);

    std::vector<WICColor> m_palette;
    int m_transparent = -1;  // the first entry with alpha 0
    std::unordered_map<std::uint32_t, std::uint8_t> m_cache;
};

}  // namespace imaging::encoders
