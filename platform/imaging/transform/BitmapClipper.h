#pragma once
// The clipper: a rectangle of its source, which must lie inside it; requests are passed on moved
// by the rectangle's origin.
#include "platform/imaging/transform/SourceTransform.h"
#include "platform/imaging/wicapi/IWICBitmapClipper.h"

namespace imaging::transform {

class BitmapClipper : public SourceTransform<BitmapClipper, IWICBitmapClipper> {
public:
    HRESULT Initialize(IWICBitmapSource* source, const WICRect* rect) noexcept override;

    [[nodiscard]] HRESULT copy(const WICRect& rect, UINT stride, BYTE* buffer);

private:
    INT m_x = 0;
    INT m_y = 0;
};

}  // namespace imaging::transform
