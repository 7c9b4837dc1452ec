#pragma once
// BC1, BC2 and BC3 (DXT1-5) block decoding into 32-bit B, G, R, A pixels.
#include <cstddef>
#include <cstdint>

namespace imaging::codecs {

enum class BcFormat : std::uint8_t { Bc1, Bc2, Bc3 };

inline constexpr std::size_t bcBlockBytes(BcFormat f) { return f == BcFormat::Bc1 ? 8 : 16; }

// Decodes one 4x4 block into out[16][4] (B, G, R, A), row by row.
void decodeBcBlock(BcFormat format, const std::uint8_t* block, std::uint8_t out[16][4]);

// Decodes a whole surface of width x height pixels stored as rows of blocks.
void decodeBcSurface(BcFormat format, const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* dst, std::size_t stride);

}  // namespace imaging::codecs
