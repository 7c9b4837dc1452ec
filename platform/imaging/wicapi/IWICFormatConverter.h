#pragma once
// A source that delivers another source's pixels in a chosen pixel format.
#include "platform/imaging/wicapi/IWICBitmapSource.h"

struct IWICFormatConverter : IWICBitmapSource {
    static constexpr rt::guid iid{"00000301-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat,
                               WICBitmapDitherType dither, IWICPalette* palette, double alphaThresholdPercent,
                               WICBitmapPaletteType paletteTranslate) noexcept = 0;
    virtual HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                               BOOL* canConvert) noexcept = 0;
};
