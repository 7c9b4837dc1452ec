#pragma once
// Fused kernels for the conversions every decode takes (8-bit sources to 32bppPBGRA and
// 32bppBGRA) and every 24-bit encode of drawn pixels (32-bit BGR orders to 24bppBGR): one pass
// instead of unpack, premultiply and pack.
#include <cstdint>

#include "platform/imaging/codecs/PixelFormatId.h"
#include "platform/runtime/api.h"

namespace imaging::codecs {

using FastRow = void (*)(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst);

// Null when the pair has no fused kernel.
RT_API FastRow FindFastRow(PixelFormatId from, PixelFormatId to) noexcept;

// Straight BGRA premultiplied where it lies, with the BGRA32 to PBGRA32 row's values: for codecs
// that decode straight BGRA into the caller's rows.
RT_API void PremultiplyBgraRow(std::uint8_t* row, std::uint32_t count) noexcept;

}  // namespace imaging::codecs
