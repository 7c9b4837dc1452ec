#pragma once
// Changes an image's metadata inside its own stream through WIC's fast metadata encoders, one
// frame at a time from frame 0, with the container's metadata while frame 0 is edited.
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderBase.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInPlaceWriter.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInPlaceWriterInternal.h"
#include "component/ImageMetadataReaderWriters/MetadataWriterOperations.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReaderInPlaceWriter
    : public ImageMetadataReaderInPlaceWriterT<ImageMetadataReaderInPlaceWriter>,
      public MetadataWriterMethods<ImageMetadataReaderInPlaceWriter, ImageMetadataReaderInPlaceWriterInternal>,
      public ImageMetadataReaderBaseMethods<ImageMetadataReaderInPlaceWriter> {
public:
    explicit ImageMetadataReaderInPlaceWriter(Windows::Storage::Streams::IRandomAccessStream stream)
        : m_internal(std::move(stream)) {}

    // No I/O: the stream is opened on first use.
    static ImageMetadataReaderWriters::ImageMetadataReaderInPlaceWriter Create(
        Windows::Storage::Streams::IRandomAccessStream stream) {
        return rt::make<ImageMetadataReaderInPlaceWriter>(std::move(stream));
    }

    ImageMetadataReaderInPlaceWriterInternal& Internal() noexcept { return m_internal; }
    ImageMetadataReaderInternal& ReaderInternal() noexcept { return m_internal; }

private:
    ImageMetadataReaderInPlaceWriterInternal m_internal;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
