#pragma once
// A bitmap held in memory, whose pixels can be locked for direct access.
#include "platform/imaging/wicapi/IWICBitmapSource.h"

struct IWICBitmapLock : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000123-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetSize(UINT* width, UINT* height) noexcept = 0;
    virtual HRESULT GetStride(UINT* stride) noexcept = 0;
    virtual HRESULT GetDataPointer(UINT* bufferSize, WICInProcPointer* data) noexcept = 0;
    virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept = 0;
};

struct IWICBitmap : IWICBitmapSource {
    static constexpr rt::guid iid{"00000121-A8F2-4877-BA0A-FD2B6645FB94"};
    using base_interface = IWICBitmapSource;
    // flags: WICBitmapLockRead and/or WICBitmapLockWrite. One write lock, or any number of read
    // locks, at a time; a conflicting request fails with WINCODEC_ERR_ALREADYLOCKED.
    virtual HRESULT Lock(const WICRect* rect, DWORD flags, IWICBitmapLock** lock) noexcept = 0;
    virtual HRESULT SetPalette(IWICPalette* palette) noexcept = 0;
    virtual HRESULT SetResolution(double dpiX, double dpiY) noexcept = 0;
};
