#include "component/ImageEncoding/IndexedFramePixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "component/Core/GeometryHelpers.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

// Halves away from zero, within [low, high]; a NaN counts as 0.
template <typename T>
T RoundClamped(double v, T low, T high) noexcept {
    const double r = std::isnan(v) ? 0.0 : std::round(v);
    if (r <= static_cast<double>(low)) return low;
    if (r >= static_cast<double>(high)) return high;
    return static_cast<T>(r);
}

}  // namespace

ChangedArea MarkTransparentAndUnchangedPixels(std::span<const std::uint8_t> fullColor, std::uint32_t fullColorStride,
                                              std::span<std::uint8_t> indices, std::uint32_t indexStride,
                                              std::uint32_t bitsPerPixel,
                                              std::optional<std::span<const std::uint8_t>> previous,
                                              std::uint32_t width, std::uint32_t height,
                                              std::int32_t transparentIndex) noexcept {
    ChangedArea area{width, height, width, height};
    const std::uint32_t bits = bitsPerPixel;
    const std::uint32_t valueMask = (1u << bits) - 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t at = std::uint64_t{y} * fullColorStride + std::uint64_t{x} * 4;
            const std::uint64_t bitOffset = std::uint64_t{x} * bits;
            const std::uint64_t indexAt = std::uint64_t{y} * indexStride + bitOffset / 8;
            if (at + 4 > fullColor.size() || indexAt >= indices.size()) break;
            const auto mark = [&] {
                const std::uint32_t shift = 8 - bits - static_cast<std::uint32_t>(bitOffset % 8);
                const std::uint32_t mask = valueMask << shift;
                std::uint8_t& byte = indices[indexAt];
                byte = static_cast<std::uint8_t>((byte & ~mask) |
                                                 ((static_cast<std::uint32_t>(transparentIndex) << shift) & mask));
            };
            const std::uint8_t* pixel = fullColor.data() + at;
            if (pixel[3] == 0 && transparentIndex >= 0) mark();
            if (previous && at + 4 <= previous->size()) {
                if (std::memcmp(pixel, previous->data() + at, 4) != 0) {
                    area.MinX = std::min(area.MinX, x);
                    area.RightMargin = std::min(area.RightMargin, width - x - 1);
                    area.MinY = std::min(area.MinY, y);
                    area.BottomMargin = std::min(area.BottomMargin, height - y - 1);
                } else if (transparentIndex >= 0) {
                    mark();
                }
            }
        }
    }
    return area;
}

std::optional<WICRect> ChangedAreaClipRect(const ChangedArea& area, std::uint32_t width,
                                           std::uint32_t height) noexcept {
    if (width == 0 || height == 0) return std::nullopt;
    if (area.MinX == 0 && area.MinY == 0 && area.RightMargin == 0 && area.BottomMargin == 0) return std::nullopt;
    const std::int64_t w = width, h = height;
    const std::int64_t x = std::min<std::int64_t>(area.MinX, w - 1);
    const std::int64_t y = std::min<std::int64_t>(area.MinY, h - 1);
    const std::int64_t cw = std::max<std::int64_t>(1, w - area.RightMargin - area.MinX);
    const std::int64_t ch = std::max<std::int64_t>(1, h - area.BottomMargin - area.MinY);
    // A frame of more than 2^31 pixels a side cannot be written; the casts only narrow real sizes.
    return WICRect{static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(cw), static_cast<INT>(ch)};
}

GifFramePlacement TurnGifFramePlacement(const Windows::Foundation::Numerics::Matrix3x2& m, std::uint32_t screenWidth,
                                        std::uint32_t screenHeight, std::int32_t left, std::int32_t top,
                                        std::uint32_t frameWidth, std::uint32_t frameHeight) noexcept {
    using Core::implementation::WinrtHelpersImpl::TransformRectBounds;
    const Windows::Foundation::Rect screen{0.0f, 0.0f, static_cast<float>(screenWidth),
                                           static_cast<float>(screenHeight)};
    const Windows::Foundation::Rect frame{static_cast<float>(left), static_cast<float>(top),
                                          static_cast<float>(frameWidth), static_cast<float>(frameHeight)};
    const auto screenBounds = TransformRectBounds(screen, m);
    const auto frameBounds = TransformRectBounds(frame, m);
    return {RoundClamped<std::uint16_t>(double{frameBounds.X} - screenBounds.X, 0, UINT16_MAX),
            RoundClamped<std::uint16_t>(double{frameBounds.Y} - screenBounds.Y, 0, UINT16_MAX)};
}

WICRect ClipRectFromCropRect(const Windows::Foundation::Rect& crop) noexcept {
    return {RoundClamped<INT>(crop.X, INT32_MIN, INT32_MAX), RoundClamped<INT>(crop.Y, INT32_MIN, INT32_MAX),
            RoundClamped<INT>(crop.Width, INT32_MIN, INT32_MAX), RoundClamped<INT>(crop.Height, INT32_MIN, INT32_MAX)};
}

PaletteFit FitOfPixelsToPalette(std::span<const std::uint8_t> pixels, std::uint32_t stride, std::uint32_t width,
                                std::uint32_t height, std::span<const WICColor> palette) {
    constexpr int kTolerance = 2;
    PaletteFit fit;
    // Each distinct colour is looked up once: an indexed source has at most a few hundred.
    std::unordered_map<std::uint32_t, bool> known;
    const auto fits = [&](std::uint32_t bgr) {
        const auto [entry, fresh] = known.try_emplace(bgr, false);
        if (fresh)
            for (const WICColor colour : palette) {
                if ((colour >> 24) != 0xFF) continue;
                const auto near = [&](int shift) {
                    return std::abs(static_cast<int>((colour >> shift) & 0xFF) -
                                    static_cast<int>((bgr >> shift) & 0xFF)) <= kTolerance;
                };
                if (near(0) && near(8) && near(16)) {
                    entry->second = true;
                    break;
                }
            }
        return entry->second;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = std::size_t{y} * stride;
        if (row + std::size_t{width} * 4 > pixels.size()) break;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = pixels.data() + row + std::size_t{x} * 4;
            if (p[3] < 0x80) fit.HasClearPixels = true;
            // Bytes B, G, R as WICColor's low three bytes.
            if (p[3] == 0xFF && fit.OpaquePixelsFit &&
                !fits(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16))
                fit.OpaquePixelsFit = false;
        }
        if (fit.HasClearPixels && !fit.OpaquePixelsFit) break;
    }
    return fit;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
