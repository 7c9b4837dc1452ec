#pragma once
// A colour context: ICC profile bytes, or an EXIF colour-space number. Initialised once.
#include <mutex>
#include <vector>

#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/runtime/implements.h"

namespace imaging::wic {

class ColorContext : public rt::implements<ColorContext, IWICColorContext> {
public:
    HRESULT InitializeFromFilename(LPCWSTR fileName) noexcept override;
    HRESULT InitializeFromMemory(const BYTE* buffer, UINT bufferSize) noexcept override;
    HRESULT InitializeFromExifColorSpace(UINT value) noexcept override;
    HRESULT GetType(WICColorContextType* type) noexcept override;
    HRESULT GetProfileBytes(UINT bufferSize, BYTE* buffer, UINT* actual) noexcept override;
    HRESULT GetExifColorSpace(UINT* value) noexcept override;

private:
    [[nodiscard]] HRESULT initialize(WICColorContextType type, std::vector<BYTE> profile, UINT exifColorSpace) noexcept;

    mutable std::mutex m_lock;
    WICColorContextType m_type = WICColorContextUninitialized;
    std::vector<BYTE> m_profile;
    UINT m_exifColorSpace = 0;
};

}  // namespace imaging::wic
