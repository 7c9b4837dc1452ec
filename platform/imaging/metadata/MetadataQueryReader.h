#pragma once
// The query reader over a metadata tree: the root reader of a decoder or frame, or a reader
// nested at a block. The tree is shared and never changes, so readers need no lock.
#include <memory>
#include <string>

#include "platform/imaging/metadata/MetadataBlock.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/implements.h"

namespace imaging::metadata {

class MetadataQueryReader : public rt::implements<MetadataQueryReader, IWICMetadataQueryReader> {
public:
    // containerFormat: the container's format for a root reader, the block's format otherwise.
    MetadataQueryReader(std::shared_ptr<const MetadataBlock> block, const rt::guid& containerFormat, std::u16string location,
                        bool root);

    HRESULT GetContainerFormat(GUID* containerFormat) noexcept override;
    HRESULT GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept override;
    // WINCODEC_ERR_PROPERTYNOTFOUND for a well-formed query that names nothing here;
    // WINCODEC_ERR_PROPERTYNOTSUPPORTED for a property name this container does not map.
    HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept override;
    HRESULT GetEnumerator(IEnumString** enumerator) noexcept override;

private:
    const std::shared_ptr<const MetadataBlock> m_block;
    const rt::guid m_format;
    const std::u16string m_location;
    const bool m_root;
};

}  // namespace imaging::metadata
