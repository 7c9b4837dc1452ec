#pragma once
// Native interop of software bitmaps: the WIC bitmap behind a SoftwareBitmap, and the factory
// (CLSID_SoftwareBitmapNativeFactory, made by CoCreateInstance) that wraps a WIC bitmap as one.
#include "platform/imaging/wicapi/IWICBitmap.h"
#include "platform/runtime/api.h"

struct IMF2DBuffer2;
struct MFVideoArea;

inline constexpr rt::guid CLSID_SoftwareBitmapNativeFactory{"84E65691-8602-4A84-BE46-708BE9CD4B74"};

struct ISoftwareBitmapNative : rt::abi::IInspectable {
    static constexpr rt::guid iid{"94BC8415-04EA-4B2E-AF13-4DE95AA898EB"};
    // The WIC bitmap, as the interface riid asks.
    virtual HRESULT GetData(const rt::guid& riid, void** ppv) noexcept = 0;
};

struct ISoftwareBitmapNativeFactory : rt::abi::IInspectable {
    static constexpr rt::guid iid{"C3C181EC-2914-4791-AF02-02D224A10B43"};
    // Wraps the bitmap without copying it; forceReadOnly refuses write locks through the
    // SoftwareBitmap, not through the WIC bitmap.
    virtual HRESULT CreateFromWICBitmap(IWICBitmap* data, BOOL forceReadOnly, const rt::guid& riid, void** ppv) noexcept = 0;
    // Media Foundation buffers are not served here: E_NOTIMPL.
    virtual HRESULT CreateFromMF2DBuffer2(IMF2DBuffer2* data, const rt::guid& subtype, UINT width, UINT height,
                                          BOOL forceReadOnly, const MFVideoArea* minDisplayAperture, const rt::guid& riid,
                                          void** ppv) noexcept = 0;
};

namespace imaging {

// The factory behind CLSID_SoftwareBitmapNativeFactory, as the interface iid asks.
RT_API HRESULT CreateSoftwareBitmapNativeFactory(const rt::guid& iid, void** object) noexcept;

}  // namespace imaging
