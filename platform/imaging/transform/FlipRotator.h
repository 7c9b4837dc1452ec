#pragma once
// The flip-rotator: flips first, then rotates clockwise by quarter turns, so that rotate 90 with
// flip vertical is a transpose. A request reads the source rectangle under it and rearranges it.
#include <vector>

#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"

namespace imaging::transform {

class FlipRotator : public SourceTransform<FlipRotator, IWICBitmapFlipRotator> {
public:
    HRESULT Initialize(IWICBitmapSource* source, WICBitmapTransformOptions options) noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);

    // The source pixel shown at output (x, y) of a source of width x height.
    struct Point {
        std::int64_t x, y;
    };
    static Point SourceOf(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                          WICBitmapTransformOptions options) noexcept;

private:
    WICBitmapTransformOptions m_options = WICBitmapTransformRotate0;
    UINT m_sourceWidth = 0;
    UINT m_sourceHeight = 0;
    std::vector<std::uint8_t> m_scratch;
};

}  // namespace imaging::transform
