#include "platform/imaging/factory/PixelFormatInfo.h"

#include "platform/imaging/transform/ColorProfiles.h"
#include "platform/imaging/wic/ColorContext.h"
#include "platform/imaging/wicapi/OutParam.h"
#include "platform/imaging/wicapi/WideStrings.h"

namespace imaging::wic {
namespace {

// Made once each, on first demand: the CMYK profile takes a while to sample.
const std::vector<std::uint8_t>& defaultProfile(DefaultColorContext context) {
    switch (context) {
    case DefaultColorContext::ScRgb: {
        static const std::vector<std::uint8_t> scRgb = transform::DefaultColorProfileBytes(DefaultColorContext::ScRgb);
        return scRgb;
    }
    case DefaultColorContext::Cmyk: {
        static const std::vector<std::uint8_t> cmyk = transform::DefaultColorProfileBytes(DefaultColorContext::Cmyk);
        return cmyk;
    }
    default: break;
    }
    static const std::vector<std::uint8_t> none;
    return none;
}

}  // namespace

HRESULT PixelFormatInfo::GetComponentType(WICComponentType* type) noexcept { return give(type, WICPixelFormat); }

// A pixel format's class identifier is its format GUID.
HRESULT PixelFormatInfo::GetCLSID(CLSID* clsid) noexcept { return give(clsid, m_facts.guid); }

// WICComponentSigned: built in.
HRESULT PixelFormatInfo::GetSigningStatus(DWORD* status) noexcept { return give(status, 1); }

HRESULT PixelFormatInfo::GetAuthor(UINT count, WCHAR* author, UINT* actual) noexcept {
    return copyWideString(u"Orvinell", count, author, actual);
}

HRESULT PixelFormatInfo::GetVendorGUID(GUID* vendor) noexcept { return give(vendor, GUID_VendorMicrosoft); }

HRESULT PixelFormatInfo::GetVersion(UINT count, WCHAR* version, UINT* actual) noexcept {
    return copyWideString(u"1.0.0.0", count, version, actual);
}

HRESULT PixelFormatInfo::GetSpecVersion(UINT count, WCHAR* specVersion, UINT* actual) noexcept {
    return copyWideString(u"1.0.0.0", count, specVersion, actual);
}

HRESULT PixelFormatInfo::GetFriendlyName(UINT count, WCHAR* friendlyName, UINT* actual) noexcept {
    const std::u16string name(m_facts.name.begin(), m_facts.name.end());
    return copyWideString(name, count, friendlyName, actual);
}

HRESULT PixelFormatInfo::GetFormatGUID(GUID* format) noexcept { return give(format, m_facts.guid); }

HRESULT PixelFormatInfo::GetColorContext(IWICColorContext** context) noexcept {
    if (!context) return E_INVALIDARG;
    *context = nullptr;
    return rt::impl::boundary([&] {
        auto made = rt::make_self<ColorContext>();
        if (m_facts.defaultColorContext == DefaultColorContext::Srgb) {
            rt::check_hresult(made->InitializeFromExifColorSpace(1));
        } else {
            const std::vector<std::uint8_t>& profile = defaultProfile(m_facts.defaultColorContext);
            if (profile.empty()) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
            rt::check_hresult(made->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size())));
        }
        *context = made.detach();
    });
}

HRESULT PixelFormatInfo::GetBitsPerPixel(UINT* bitsPerPixel) noexcept { return give(bitsPerPixel, m_facts.bitsPerPixel); }

HRESULT PixelFormatInfo::GetChannelCount(UINT* channelCount) noexcept { return give(channelCount, m_facts.channelCount); }

HRESULT PixelFormatInfo::GetChannelMask(UINT channel, UINT maskSize, BYTE* mask, UINT* actual) noexcept {
    if (!actual || channel >= m_facts.channelCount || (maskSize && !mask)) return E_INVALIDARG;
    const UINT size = m_facts.channelMaskSize();
    *actual = size;
    if (!mask) return S_OK;
    if (maskSize < size) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    return ChannelMask(m_facts, channel, {mask, maskSize}) ? S_OK : E_INVALIDARG;
}

HRESULT PixelFormatInfo::SupportsTransparency(BOOL* supportsTransparency) noexcept { return give(supportsTransparency, m_facts.supportsTransparency); }

HRESULT PixelFormatInfo::GetNumericRepresentation(WICPixelFormatNumericRepresentation* representation) noexcept { return give(representation, m_facts.numericRepresentation); }

}  // namespace imaging::wic
