#pragma once
// The transforms' entry points, called by the imaging factory.
#include "platform/imaging/wicapi/IWICBitmapClipper.h"
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

// E_INVALIDARG for a null out-parameter; E_OUTOFMEMORY when the object cannot be made.
[[nodiscard]] RT_API HRESULT CreateFormatConverter(IWICFormatConverter** converter);
[[nodiscard]] RT_API HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler);
[[nodiscard]] RT_API HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator);
[[nodiscard]] RT_API HRESULT CreateBitmapClipper(IWICBitmapClipper** clipper);
[[nodiscard]] RT_API HRESULT CreateColorTransformer(IWICColorTransform** transform);

}  // namespace imaging::transform
