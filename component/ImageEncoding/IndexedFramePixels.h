#pragma once
// The arithmetic of indexed export frames that needs no WIC object: the pass over a rendered
// frame's pixels that gives clear and unchanged pixels the transparent index, the rectangle a
// GIF frame is cropped to after it, a GIF frame's placement after a quarter turn or mirror, and
// the clip rectangle of a crop.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/Windows.Foundation.Numerics.g.h"
#include "platform/runtime/Windows.Foundation.g.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Where a frame differs from the one before: the first changed column and row, and how far the
// last changed column and row lie from the right and bottom edges. An unchanged frame keeps the
// starting values (the width and height in all four).
struct ChangedArea {
    std::uint32_t MinX = 0;
    std::uint32_t MinY = 0;
    std::uint32_t RightMargin = 0;
    std::uint32_t BottomMargin = 0;
};

// The pixel pass over a frame of width x height: fullColor holds its 32bppPBGRA pixels, indices
// its indexed pixels of bitsPerPixel (1, 2, 4 or 8; a byte's pixels from its high bits down).
// With transparentIndex at least 0, every pixel of alpha 0, and every pixel whose four bytes equal
// previous's at the same offset, takes that index. A row stops at the first pixel that would
// pass the end of either buffer.
ChangedArea MarkTransparentAndUnchangedPixels(std::span<const std::uint8_t> fullColor, std::uint32_t fullColorStride,
                                              std::span<std::uint8_t> indices, std::uint32_t indexStride,
                                              std::uint32_t bitsPerPixel,
                                              std::optional<std::span<const std::uint8_t>> previous,
                                              std::uint32_t width, std::uint32_t height,
                                              std::int32_t transparentIndex) noexcept;

// How a rendered frame's 32bppPBGRA pixels stand to a palette: whether some pixel is less than
// half opaque, and whether every opaque pixel lies within two levels a channel of an opaque
// entry. A composed GIF frame can hold colours of earlier frames that its own palette lacks.
struct PaletteFit {
    bool HasClearPixels = false;
    bool OpaquePixelsFit = true;
};
PaletteFit FitOfPixelsToPalette(std::span<const std::uint8_t> pixels, std::uint32_t stride, std::uint32_t width,
                                std::uint32_t height, std::span<const WICColor> palette);

// The part of a width x height frame that changed, at least one pixel (the bottom-right one
// for a frame that did not change at all); nothing when the whole frame is kept or it is empty.
std::optional<WICRect> ChangedAreaClipRect(const ChangedArea& area, std::uint32_t width, std::uint32_t height) noexcept;

// The left and top of a GIF frame placed at (left, top) on a screen of screenWidth x
// screenHeight, after the picture went through m (a mirror and quarter turns about the origin).
struct GifFramePlacement {
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
};
GifFramePlacement TurnGifFramePlacement(const Windows::Foundation::Numerics::Matrix3x2& m, std::uint32_t screenWidth,
                                        std::uint32_t screenHeight, std::int32_t left, std::int32_t top,
                                        std::uint32_t frameWidth, std::uint32_t frameHeight) noexcept;

// Each side rounded to nearest, halves away from zero, and held to the 32-bit range.
WICRect ClipRectFromCropRect(const Windows::Foundation::Rect& crop) noexcept;

}  // namespace OrvinellComponent::ImageEncoding::implementation
