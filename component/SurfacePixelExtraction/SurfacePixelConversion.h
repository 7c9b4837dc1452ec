#pragma once
// Rows of a mapped surface, in one of the five DXGI formats the component exchanges, as arrays a
// Windows Runtime caller receives unchanged: 8-bit colours (A, R, G, B) or float4 (R, G, B, A).
#include <cstdint>

#include "platform/graphics/Windows.UI.g.h"
#include "platform/runtime/Windows.Foundation.Numerics.g.h"
#include "platform/runtime/projection.h"

namespace OrvinellComponent::SurfacePixelExtraction {

// The mapped surface: `byteCount` bytes from `bytes`, rows `pitch` bytes apart.
struct MappedSurface {
    const std::uint8_t* bytes;
    std::uint32_t byteCount;
    std::uint32_t pitch;
};

// `columns` x `rows` elements from the surface's first row and column, zero-filled where a row
// would end past the mapped bytes. A zero size or another format gives the empty array; the only
// failure is E_OUTOFMEMORY (also for a count past 32 bits).
[[nodiscard]] rt::com_array<::Windows::UI::Color> ConvertSurfacePixelsToColors(const MappedSurface& surface,
                                                                               std::uint32_t columns,
                                                                               std::uint32_t rows,
                                                                               std::uint32_t format);
[[nodiscard]] rt::com_array<::Windows::Foundation::Numerics::Vector4> ConvertSurfacePixelsToFloat4(
    const MappedSurface& surface, std::uint32_t columns, std::uint32_t rows, std::uint32_t format);

// IEEE binary16 to binary32, exact for finite values; every NaN becomes the NaN with all 23
// fraction bits set (and the half's sign).
[[nodiscard]] float HalfToFloat(std::uint16_t bits) noexcept;

}  // namespace OrvinellComponent::SurfacePixelExtraction
