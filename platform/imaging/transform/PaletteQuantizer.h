#pragma once
// Palettes for indexed pixels made from sources with more colours: the source's own colours
// when there are few enough, else a median cut of its colour histogram; pixels then map to the
// nearest entry, plainly or with error diffusion.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

enum class TransparentEntry {
    None,            // every pixel's colour counts
    ForClearPixels,  // pixels less than half opaque take a last, transparent entry, when there are any
    Always,          // every pixel's colour counts, alpha ignored, in count - 1 colours; then a transparent entry
};

// At most count colours for the area of a 32bppBGRA source.
[[nodiscard]] HRESULT BuildOptimalPalette(IWICBitmapSource* bgra, const WICRect& area, std::uint32_t count,
                                          TransparentEntry transparent, std::vector<WICColor>& palette);

// An optimised palette of count colours (at most 256) for the whole of a source of any format.
[[nodiscard]] RT_API HRESULT PaletteFromBitmap(IWICBitmapSource* source, UINT count, BOOL addTransparentColor,
                                               std::vector<WICColor>& palette);

class PaletteMapper {
public:
    // Pixels whose alpha is below clearBelow take the palette's first fully transparent entry.
    // Only the entries that indices of bits can name take pixels.
    PaletteMapper(std::span<const WICColor> palette, std::uint32_t bits, std::uint8_t clearBelow = 128);
    // count 32bppBGRA pixels as indices of bits each, packed from each byte's high bits.
    void map(const std::uint8_t* bgra, std::uint32_t count, std::uint32_t bits, std::uint8_t* out);
    // The same, with Floyd-Steinberg error diffusion carried on from the row mapped before; rows
    // must be of one width, top to bottom, from the last resetDiffusion.
    void mapDiffused(const std::uint8_t* bgra, std::uint32_t count, std::uint32_t bits, std::uint8_t* out);
    void resetDiffusion() noexcept { m_below.clear(); }

private:
    std::uint8_t nearest(std::uint32_t bgra);

    std::vector<WICColor> m_palette;
    std::uint8_t m_clearBelow;
    int m_transparent = -1;  // the first entry with alpha 0
    std::unordered_map<std::uint32_t, std::uint8_t> m_cache;
    // Errors owed to the next row, three channels a pixel with one pixel of margin either side.
    std::vector<float> m_below;
    std::vector<float> m_current;
};

}  // namespace imaging::transform
