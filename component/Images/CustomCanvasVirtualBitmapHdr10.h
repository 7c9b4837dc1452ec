#pragma once
// HDR10 pixels narrowed with their code values kept. A bitmap that carries the HDR10 profile is
// colour-managed from PQ when it is drawn, so its pixels must still be PQ codes; the format
// converter would turn them into sRGB first and the picture would be converted twice.
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::Images::implementation {

// The 32bppR10G10B10A2HDR10 source as plain ten-bit codes (32bppR10G10B10A2: the same bits),
// read from it on demand.
rt::com_ptr<IWICBitmapSource> Hdr10AsCodeValues(IWICBitmapSource* source);

}  // namespace OrvinellComponent::Images::implementation
