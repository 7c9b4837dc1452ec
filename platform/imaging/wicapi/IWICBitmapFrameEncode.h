#pragma once
// One frame being written into an encoder's container.
#include "platform/imaging/wicapi/IPropertyBag2.h"
#include "platform/imaging/wicapi/IWICBitmapSource.h"
#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"

struct IWICBitmapFrameEncode : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000105-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT Initialize(IPropertyBag2* encoderOptions) noexcept = 0;
    virtual HRESULT SetSize(UINT width, UINT height) noexcept = 0;
    virtual HRESULT SetResolution(double dpiX, double dpiY) noexcept = 0;
    // In: the format asked for; out: the nearest format the codec writes.
    virtual HRESULT SetPixelFormat(WICPixelFormatGUID* format) noexcept = 0;
    virtual HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) noexcept = 0;
    virtual HRESULT SetPalette(IWICPalette* palette) noexcept = 0;
    virtual HRESULT SetThumbnail(IWICBitmapSource* thumbnail) noexcept = 0;
    // Rows in the frame's pixel format, continuing where the last call stopped.
    virtual HRESULT WritePixels(UINT lineCount, UINT stride, UINT bufferSize, BYTE* pixels) noexcept = 0;
    // rect null: the whole source. Converts the source's pixels to the frame's pixel format.
    virtual HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) noexcept = 0;
    virtual HRESULT Commit() noexcept = 0;
    virtual HRESULT GetMetadataQueryWriter(IWICMetadataQueryWriter** writer) noexcept = 0;
};
