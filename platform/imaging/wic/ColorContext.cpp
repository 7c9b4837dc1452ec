#include "platform/imaging/wic/ColorContext.h"

#include "platform/storage/StreamStore.h"

namespace imaging::wic {

HRESULT ColorContext::initialize(WICColorContextType type, std::vector<BYTE> profile, UINT exifColorSpace) noexcept {
    std::lock_guard lock(m_lock);
    if (m_type != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
    m_type = type;
    m_profile = std::move(profile);
    m_exifColorSpace = exifColorSpace;
    return S_OK;
}

HRESULT ColorContext::InitializeFromFilename(LPCWSTR fileName) noexcept {
    if (!fileName) return E_INVALIDARG;
    std::vector<BYTE> bytes;
    const HRESULT hr = rt::impl::boundary([&] {
        // The file streams' open, so a FIFO or device is refused instead of blocking.
        namespace streams = ::Windows::Storage::Streams::implementation;
        const auto file = streams::openFileStore(rt::to_string(fileName), streams::FileOpen::Read);
        bytes.resize(file->size());
        bytes.resize(file->readAt(0, bytes.data(), bytes.size()));
    });
    if (rt::failed(hr)) return hr;
    if (bytes.empty()) return E_INVALIDARG;
    return initialize(WICColorContextProfile, std::move(bytes), 0);
}

HRESULT ColorContext::InitializeFromMemory(const BYTE* buffer, UINT bufferSize) noexcept {
    if (!buffer || bufferSize == 0) return E_INVALIDARG;
    std::vector<BYTE> bytes;
    const HRESULT hr = rt::impl::boundary([&] { bytes.assign(buffer, buffer + bufferSize); });
    return rt::failed(hr) ? hr : initialize(WICColorContextProfile, std::move(bytes), 0);
}

// 1 sRGB and 2 Adobe RGB are the colour spaces the platform names.
HRESULT ColorContext::InitializeFromExifColorSpace(UINT value) noexcept {
    if (value != 1 && value != 2) return E_INVALIDARG;
    return initialize(WICColorContextExifColorSpace, {}, value);
}

HRESULT ColorContext::GetType(WICColorContextType* type) noexcept {
    if (!type) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    *type = m_type;
    return S_OK;
}

HRESULT ColorContext::GetProfileBytes(UINT bufferSize, BYTE* buffer, UINT* actual) noexcept {
    if (!actual || (!buffer && bufferSize)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_type == WICColorContextUninitialized) return WINCODEC_ERR_NOTINITIALIZED;
    if (m_type != WICColorContextProfile) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    const UINT size = static_cast<UINT>(m_profile.size());
    *actual = size;
    if (!buffer) return S_OK;
    if (bufferSize < size) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::copy(m_profile.begin(), m_profile.end(), buffer);
    return S_OK;
}

HRESULT ColorContext::GetExifColorSpace(UINT* value) noexcept {
    if (!value) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_type == WICColorContextUninitialized) return WINCODEC_ERR_NOTINITIALIZED;
    // A profile context reports the colour space as unknown.
    *value = m_type == WICColorContextExifColorSpace ? m_exifColorSpace : 0xFFFF;
    return S_OK;
}

}  // namespace imaging::wic
