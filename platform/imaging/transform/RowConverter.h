#pragma once
// Converts rows of one catalogue format into another, in chunks small enough to stay in cache.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/codecs/FastRows.h"
#include "platform/imaging/transform/PixelKernels.h"

namespace imaging::transform {

class RowConverter {
public:
    // Every catalogue format reads; targets are the formats with a writer.
    RT_API static bool CanConvert(PixelFormatId from, PixelFormatId to) noexcept;

    // palette: the source's colours (0xAARRGGBB), for indexed sources.
    RT_API RowConverter(PixelFormatId from, PixelFormatId to, std::span<const WICColor> palette = {});

    // count pixels from src (starting on a byte) to dst.
    RT_API void Convert(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) noexcept;

    PixelFormatId from() const noexcept { return m_from; }
    PixelFormatId to() const noexcept { return m_to; }

private:
    static constexpr std::uint32_t kChunk = 256;

    void convertInChunks(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) noexcept;

    PixelFormatId m_from;
    PixelFormatId m_to;
    const RowFormat& m_source;
    const RowFormat& m_target;
    codecs::FastRow m_fast;
    std::uint32_t m_sourceBits;
    std::uint32_t m_targetBits;
    std::vector<Px8> m_palette;
    PaletteView m_paletteView;
    std::vector<std::uint32_t> m_lookup;  // target pixel of each index, for 8-bit indexed sources
    alignas(64) std::array<PxF, kChunk> m_first;
    alignas(64) std::array<PxF, kChunk> m_second;
};

}  // namespace imaging::transform
