#pragma once
// The transforms' entry points, called by the imaging factory.
#include "platform/imaging/wicapi/IWICBitmapFlipRotator.h"
#include "platform/imaging/wicapi/IWICBitmapScaler.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

// E_INVALIDARG for a null out-parameter; E_OUTOFMEMORY when the object cannot be made.
RT_API HRESULT CreateFormatConverter(IWICFormatConverter** converter);
RT_API HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler);
RT_API HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator);
RT_API HRESULT CreateColorTransformer(IWICColorTransform** transform);

}  // namespace imaging::transform
