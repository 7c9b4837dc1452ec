#pragma once
// The factory functions of the transform library (platform/imaging/transform/). They are weak
// here so the factory links before that library does; a missing one reads as null.
#include "platform/imaging/wic/IWICImagingFactory.h"

namespace imaging::transform {

HRESULT CreateFormatConverter(IWICFormatConverter** converter) __attribute__((weak));
HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) __attribute__((weak));
HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) __attribute__((weak));
HRESULT CreateColorTransformer(IWICColorTransform** transform) __attribute__((weak));

}  // namespace imaging::transform
