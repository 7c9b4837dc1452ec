#pragma once
// A frame's metadata query writer. It holds the EXIF values the codec writes (IFD0 and its EXIF
// and GPS directories, under the container's EXIF root such as "/app1/ifd") and the property
// names the container maps onto them; a query it cannot hold gets
// WINCODEC_ERR_PROPERTYNOTSUPPORTED. Once the frame has written its metadata the writer refuses
// changes with WINCODEC_ERR_WRONGSTATE.
#include <mutex>
#include <string>
#include <vector>

#include "platform/imaging/encoders/ExifBlock.h"
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"
#include "platform/runtime/implements.h"

namespace imaging::encoders {

class FrameQueryWriter : public rt::implements<FrameQueryWriter, IWICMetadataQueryWriter> {
public:
    // exifRoot empty: the container keeps no EXIF values.
    FrameQueryWriter(const rt::guid& containerFormat, std::u16string_view exifRoot)
        : m_format(containerFormat), m_exifRoot(exifRoot) {}

    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept override;
    HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept override;
    HRESULT GetEnumerator(IEnumString** enumerator) noexcept override;
    HRESULT SetMetadataByName(LPCWSTR name, const PROPVARIANT* value) noexcept override;
    HRESULT RemoveMetadataByName(LPCWSTR name) noexcept override;

    void seal();
    std::vector<ExifEntry> entries() const;

private:
    struct Key {
        ExifDirectory directory;
        std::uint16_t tag;
    };
    [[nodiscard]] HRESULT resolve(LPCWSTR name, Key& key) const;
    std::vector<ExifEntry>::iterator find(const Key& key);

    const rt::guid m_format;
    const std::u16string m_exifRoot;
    mutable std::mutex m_lock;
    std::vector<ExifEntry> m_entries;
    bool m_sealed = false;
};

}  // namespace imaging::encoders
