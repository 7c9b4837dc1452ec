/*
 * Ties the runtime class to a single internal object that both reads the input stream and writes
 * the output stream. The reader and writer method templates are mixed in as bases, and the two
 * accessors give them that object under its reader type and its writer type. Construction only
 * stores the streams.
 */
#pragma once
// Changes an image's metadata by writing a new copy of it, frame by frame, into a second stream.
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderBase.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderWriter.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderWriterInternal.h"
#include "component/ImageMetadataReaderWriters/MetadataWriterOperations.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReaderWriter
    : public ImageMetadataReaderWriterT<ImageMetadataReaderWriter>,
      public MetadataWriterMethods<ImageMetadataReaderWriter, ImageMetadataReaderWriterInternal>,
      public ImageMetadataReaderBaseMethods<ImageMetadataReaderWriter> {
public:
    ImageMetadataReaderWriter(Windows::Storage::Streams::IRandomAccessStream input,
                              Windows::Storage::Streams::IRandomAccessStream output)
        : m_internal(std::move(input), std::move(output)) {}

    // No I/O; null streams are refused on first use.
    static ImageMetadataReaderWriters::ImageMetadataReaderWriter Create(
        Windows::Storage::Streams::IRandomAccessStream input, Windows::Storage::Streams::IRandomAccessStream output) {
        return rt::make<ImageMetadataReaderWriter>(std::move(input), std::move(output));
    }

    ImageMetadataReaderWriterInternal& Internal() noexcept { return m_internal; }
    // Same object as Internal(), seen through its reader base, so reads and writes share one
    // decoder and one set of caches. The reference is valid only as long as this instance lives.
    ImageMetadataReaderInternal& ReaderInternal() noexcept { return m_internal; }

private:
    ImageMetadataReaderWriterInternal m_internal;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
