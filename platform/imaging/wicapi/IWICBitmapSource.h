#pragma once
// What every producer of pixels answers; consumers pull rectangles through CopyPixels.
#include "platform/imaging/wicapi/IWICPalette.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICBitmapSource : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000120-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetSize(UINT* width, UINT* height) noexcept = 0;
    virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept = 0;
    virtual HRESULT GetResolution(double* dpiX, double* dpiY) noexcept = 0;
    virtual HRESULT CopyPalette(IWICPalette* palette) noexcept = 0;
    // rect null: the whole source. Rows are stride bytes apart in buffer (bufferSize bytes).
    virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) noexcept = 0;
};
