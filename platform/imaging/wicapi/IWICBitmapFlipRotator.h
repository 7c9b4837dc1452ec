#pragma once
// A source that flips and then rotates another source by quarter turns.
#include "platform/imaging/wicapi/IWICBitmapSource.h"

struct IWICBitmapFlipRotator : IWICBitmapSource {
    static constexpr rt::guid iid{"5009834F-2D6A-41CE-9E1B-17C5AFF7A782"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT Initialize(IWICBitmapSource* source, WICBitmapTransformOptions options) noexcept = 0;
};
