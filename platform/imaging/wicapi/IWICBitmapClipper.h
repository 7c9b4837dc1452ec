#pragma once
// A source that delivers a rectangle of another source.
#include "platform/imaging/wicapi/IWICBitmapSource.h"

struct IWICBitmapClipper : IWICBitmapSource {
    static constexpr rt::guid iid{"E4FBCF03-223D-4E81-9333-D635556DD1B5"};
    using base_interface = IWICBitmapSource;
    virtual HRESULT Initialize(IWICBitmapSource* source, const WICRect* rect) noexcept = 0;
};
