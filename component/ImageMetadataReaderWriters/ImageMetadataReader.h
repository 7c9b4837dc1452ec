#pragma once
// The public, read-only metadata reader over one image stream (or a decoder its owner holds).
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderBase.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReader : public ImageMetadataReaderT<ImageMetadataReader>,
                            public ImageMetadataReaderBaseMethods<ImageMetadataReader> {
public:
    explicit ImageMetadataReader(Windows::Storage::Streams::IRandomAccessStream stream)
        : m_internal(std::move(stream)) {}
    ImageMetadataReader(rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder)
        : m_internal(std::move(factory), std::move(decoder)) {}

    // Nothing is read or checked here; a null stream fails the first operation.
    static ImageMetadataReaderWriters::ImageMetadataReader Create(
        Windows::Storage::Streams::IRandomAccessStream stream) {
        return rt::make<ImageMetadataReader>(std::move(stream));
    }

    ImageMetadataReaderInternal& ReaderInternal() noexcept { return m_internal; }

private:
    ImageMetadataReaderInternal m_internal;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation

namespace OrvinellComponent::ImageMetadataReaderWriters {

// A reader over a decoder and factory its caller already holds (the animated bitmap's).
inline ImageMetadataReader MakeImageMetadataReader(rt::com_ptr<IWICImagingFactory> factory,
                                                   rt::com_ptr<IWICBitmapDecoder> decoder) {
    return rt::make<implementation::ImageMetadataReader>(std::move(factory), std::move(decoder));
}

}  // namespace OrvinellComponent::ImageMetadataReaderWriters
