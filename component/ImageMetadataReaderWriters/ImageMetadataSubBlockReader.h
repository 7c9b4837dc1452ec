#pragma once
// One WIC metadata block (an IFD, an XMP packet, a PNG chunk, a GIF extension ...) as items.
// The item count and the format are asked of WIC once; item reads use the WIC reader without
// the lock, so reads of one block may overlap.
#include <cstdint>
#include <mutex>

#include "component/ImageMetadataReaderWriters/ImageMetadataItem.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataSubBlockReader.g.h"
#include "platform/imaging/wicapi/IWICMetadataReader.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::ImageMetadataReaderWriters {

// Unknown for a GUID the enumeration does not name.
ImageMetadataSubBlockFormat SubBlockFormatOf(const GUID& metadataFormat) noexcept;

// A nested block becomes a sub-block reader, an array of variants an array of items one level
// deeper ("Too many recursions" past depth 20), anything else a property value.
ImageMetadataItem PropVariantsToMetadataItem(const PROPVARIANT& schema, const PROPVARIANT& id, const PROPVARIANT& value,
                                             std::uint32_t depth);

}  // namespace OrvinellComponent::ImageMetadataReaderWriters

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using ItemVector = Windows::Foundation::Collections::IVector<ImageMetadataReaderWriters::ImageMetadataItem>;

class ImageMetadataSubBlockReader : public ImageMetadataSubBlockReaderT<ImageMetadataSubBlockReader> {
public:
    // A null reader is kept: every question but an empty range then fails.
    explicit ImageMetadataSubBlockReader(rt::com_ptr<IWICMetadataReader> reader) : m_reader(std::move(reader)) {}

    Windows::Foundation::IAsyncOperation<std::uint32_t> GetItemCountAsync();
    Windows::Foundation::IAsyncOperation<ItemVector> GetItemsAsync(std::uint32_t start, std::uint32_t count);
    Windows::Foundation::IAsyncOperation<ImageMetadataReaderWriters::ImageMetadataItem> GetItemAtIndexAsync(
        std::uint32_t index);
    Windows::Foundation::IAsyncOperation<rt::IInspectable> GetValueAsync(rt::IInspectable schema, rt::IInspectable id);
    Windows::Foundation::IAsyncOperation<ImageMetadataSubBlockFormat> GetFormatAsync();

    // The workers, on the calling thread.
    std::uint32_t GetItemCount();
    ItemVector GetItems(std::uint32_t start, std::uint32_t count);
    ImageMetadataReaderWriters::ImageMetadataItem GetItemAtIndex(std::uint32_t index);
    // Null for an item the block lacks or a value no property value holds.
    rt::IInspectable GetValue(const rt::IInspectable& schema, const rt::IInspectable& id);
    ImageMetadataSubBlockFormat GetFormat();

private:
    ImageMetadataReaderWriters::ImageMetadataSubBlockReader Strong() {
        return rt::as_projected<ImageMetadataReaderWriters::ImageMetadataSubBlockReader>(this);
    }
    void requireReader() const;

    std::recursive_mutex m_mutex;
    const rt::com_ptr<IWICMetadataReader> m_reader;
    bool m_isItemCountKnown = false;
    std::uint32_t m_itemCount = 0;
    bool m_isFormatKnown = false;
    ImageMetadataSubBlockFormat m_format = ImageMetadataSubBlockFormat::Unknown;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
