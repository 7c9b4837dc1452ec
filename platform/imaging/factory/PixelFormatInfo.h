#pragma once
// Component information of one catalogue pixel format.
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICComponentInfo.h"
#include "platform/runtime/implements.h"

namespace imaging::wic {

class PixelFormatInfo : public rt::implements<PixelFormatInfo, IWICPixelFormatInfo2> {
public:
    explicit PixelFormatInfo(const PixelFormatFacts& facts) : m_facts(facts) {}

    HRESULT GetComponentType(WICComponentType* type) noexcept override;
    HRESULT GetCLSID(CLSID* clsid) noexcept override;
    HRESULT GetSigningStatus(DWORD* status) noexcept override;
    HRESULT GetAuthor(UINT count, WCHAR* author, UINT* actual) noexcept override;
    HRESULT GetVendorGUID(GUID* vendor) noexcept override;
    HRESULT GetVersion(UINT count, WCHAR* version, UINT* actual) noexcept override;
    HRESULT GetSpecVersion(UINT count, WCHAR* specVersion, UINT* actual) noexcept override;
    HRESULT GetFriendlyName(UINT count, WCHAR* friendlyName, UINT* actual) noexcept override;
    HRESULT GetFormatGUID(GUID* format) noexcept override;
    // The format's default colour space: an EXIF sRGB context for the integer formats, ICC
    // profiles of linear scRGB for the fixed-point and float formats and of the built-in press
    // profile for CMYK. HDR10 has no profile here: WINCODEC_ERR_UNSUPPORTEDOPERATION.
    HRESULT GetColorContext(IWICColorContext** context) noexcept override;
    HRESULT GetBitsPerPixel(UINT* bitsPerPixel) noexcept override;
    HRESULT GetChannelCount(UINT* channelCount) noexcept override;
    HRESULT GetChannelMask(UINT channel, UINT maskSize, BYTE* mask, UINT* actual) noexcept override;
    HRESULT SupportsTransparency(BOOL* supportsTransparency) noexcept override;
    HRESULT GetNumericRepresentation(WICPixelFormatNumericRepresentation* representation) noexcept override;

private:
    const PixelFormatFacts& m_facts;
};

}  // namespace imaging::wic
