#include "platform/imaging/transform/TransformFactory.h"

#include "platform/imaging/transform/BitmapClipper.h"
#include "platform/imaging/transform/BitmapScaler.h"
#include "platform/imaging/transform/ColorTransform.h"
#include "platform/imaging/transform/FlipRotator.h"
#include "platform/imaging/transform/FormatConverter.h"

namespace imaging::transform {
namespace {

template <typename D, typename I>
[[nodiscard]] HRESULT create(I** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    return rt::impl::boundary([&] { *out = rt::make_self<D>().detach(); });
}

}  // namespace

HRESULT CreateFormatConverter(IWICFormatConverter** converter) { return create<FormatConverter>(converter); }
HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) { return create<BitmapScaler>(scaler); }
HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) { return create<FlipRotator>(flipRotator); }
HRESULT CreateBitmapClipper(IWICBitmapClipper** clipper) { return create<BitmapClipper>(clipper); }
HRESULT CreateColorTransformer(IWICColorTransform** transform) { return create<ColorTransform>(transform); }

}  // namespace imaging::transform
