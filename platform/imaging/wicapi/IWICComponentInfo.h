#pragma once
// Facts about an imaging component; pixel formats answer the pixel-format interfaces.
#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/unknown.h"

struct IWICComponentInfo : rt::abi::IUnknown {
    static constexpr rt::guid iid{"23BC3F0A-698B-4357-886B-F24D50671334"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetComponentType(WICComponentType* type) noexcept = 0;
    virtual HRESULT GetCLSID(CLSID* clsid) noexcept = 0;
    virtual HRESULT GetSigningStatus(DWORD* status) noexcept = 0;
    // The string methods follow the platform's contract: with a null buffer (or a zero size)
    // they report the length including the terminator in *actual.
    virtual HRESULT GetAuthor(UINT count, WCHAR* author, UINT* actual) noexcept = 0;
    virtual HRESULT GetVendorGUID(GUID* vendor) noexcept = 0;
    virtual HRESULT GetVersion(UINT count, WCHAR* version, UINT* actual) noexcept = 0;
    virtual HRESULT GetSpecVersion(UINT count, WCHAR* specVersion, UINT* actual) noexcept = 0;
    virtual HRESULT GetFriendlyName(UINT count, WCHAR* friendlyName, UINT* actual) noexcept = 0;
};

struct IWICPixelFormatInfo : IWICComponentInfo {
    static constexpr rt::guid iid{"E8EDA601-3D48-431A-AB44-69059BE88BBE"};
    using base_interface = IWICComponentInfo;
    virtual HRESULT GetFormatGUID(GUID* format) noexcept = 0;
    virtual HRESULT GetColorContext(IWICColorContext** context) noexcept = 0;
    virtual HRESULT GetBitsPerPixel(UINT* bitsPerPixel) noexcept = 0;
    virtual HRESULT GetChannelCount(UINT* channelCount) noexcept = 0;
    virtual HRESULT GetChannelMask(UINT channel, UINT maskSize, BYTE* mask, UINT* actual) noexcept = 0;
};

struct IWICPixelFormatInfo2 : IWICPixelFormatInfo {
    static constexpr rt::guid iid{"A9DB33A2-AF5F-43C7-B679-74F5984B5AA4"};
    using base_interface = IWICPixelFormatInfo;
    virtual HRESULT SupportsTransparency(BOOL* supportsTransparency) noexcept = 0;
    virtual HRESULT GetNumericRepresentation(WICPixelFormatNumericRepresentation* representation) noexcept = 0;
};
