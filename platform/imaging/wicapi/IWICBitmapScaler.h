#pragma once
// A source that resamples another source to a new size.
#include "platform/imaging/wicapi/IWICBitmapSource.h"

struct IWICBitmapScaler : IWICBitmapSource {
    static constexpr rt::guid iid{"00000302-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT Initialize(IWICBitmapSource* source, UINT width, UINT height,
                               WICBitmapInterpolationMode mode) noexcept = 0;
};
