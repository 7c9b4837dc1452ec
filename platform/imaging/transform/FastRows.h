#pragma once
// Fused kernels for the conversions every decode takes (8-bit sources to 32bppPBGRA and
// 32bppBGRA): one pass instead of unpack, premultiply and pack.
#include "platform/imaging/transform/PixelKernels.h"

namespace imaging::transform {

using FastRow = void (*)(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst);

// Null when the pair has no fused kernel.
RT_API FastRow FindFastRow(PixelFormatId from, PixelFormatId to) noexcept;

}  // namespace imaging::transform
