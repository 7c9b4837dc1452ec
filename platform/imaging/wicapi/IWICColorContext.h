#pragma once
// The colour space of pixels: an ICC profile or an EXIF colour-space number.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICColorContext : rt::abi::IUnknown {
    static constexpr rt::guid iid{"3C613A02-34B2-44EA-9A7C-45AEA9C6FD6D"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT InitializeFromFilename(LPCWSTR fileName) noexcept = 0;
    virtual HRESULT InitializeFromMemory(const BYTE* buffer, UINT bufferSize) noexcept = 0;
    virtual HRESULT InitializeFromExifColorSpace(UINT value) noexcept = 0;
    virtual HRESULT GetType(WICColorContextType* type) noexcept = 0;
    virtual HRESULT GetProfileBytes(UINT bufferSize, BYTE* buffer, UINT* actual) noexcept = 0;
    virtual HRESULT GetExifColorSpace(UINT* value) noexcept = 0;
};
