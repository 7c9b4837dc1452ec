#pragma once
// A source that converts another source's colours from one colour context to another.
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/imaging/wicapi/IWICColorContext.h"

struct IWICColorTransform : IWICBitmapSource {
    static constexpr rt::guid iid{"B66F034F-D0E2-40AB-B436-6DE39E321A94"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT Initialize(IWICBitmapSource* source, IWICColorContext* sourceContext,
                               IWICColorContext* destinationContext, REFWICPixelFormatGUID destinationFormat) noexcept = 0;
};
