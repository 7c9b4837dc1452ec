#pragma once
// The metadata reader with the questions that are no metadata values: colour profiles, the
// pixel format (a DDS texture's block format), palettes, preview and thumbnail sizes, HDR.
#include "component/ImageMetadata/CustomColorProfileInfo.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderBase.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderExtra.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"

namespace OrvinellComponent::ImageMetadataReaderWriters {

// One entry per usable context, in WIC's order: an ICC profile described from its bytes, an EXIF
// colour space 1 or 2 as "sRGB" or "Adobe RGB". Contexts that cannot be read are left out.
Windows::Foundation::Collections::IVectorView<ImageMetadata::CustomColorProfileInfo>
GetColorProfileInfoListFromColorProfiles(const ImageInfoReadWriteCore::ColorContextList& contexts);

}  // namespace OrvinellComponent::ImageMetadataReaderWriters

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

class ImageMetadataReaderExtra : public ImageMetadataReaderExtraT<ImageMetadataReaderExtra>,
                                 public ImageMetadataReaderBaseMethods<ImageMetadataReaderExtra> {
    template <typename T>
    using Operation = Windows::Foundation::IAsyncOperation<T>;
    using ProfileInfos = Windows::Foundation::Collections::IVectorView<ImageMetadata::CustomColorProfileInfo>;
    using Size = Windows::Graphics::Imaging::BitmapSize;

public:
    explicit ImageMetadataReaderExtra(Windows::Storage::Streams::IRandomAccessStream stream)
        : m_internal(std::move(stream)) {}

    static ImageMetadataReaderWriters::ImageMetadataReaderExtra Create(
        Windows::Storage::Streams::IRandomAccessStream stream) {
        return rt::make<ImageMetadataReaderExtra>(std::move(stream));
    }

    ImageMetadataReaderInternal& ReaderInternal() noexcept { return m_internal; }

    // Each keeps the object, moves to the thread pool and works there.
    Operation<ProfileInfos> GetContainerColorProfileInfosAsync();
    Operation<ProfileInfos> GetFrameColorProfileInfosAsync(std::uint32_t frameIndex);
    // A DDS texture's block format whatever the frame; null for a DDS format other than BC1-BC3.
    Operation<ImageMetadata::CustomWICPixelFormatInfo> GetFramePixelFormatInfoAsync(std::uint32_t frameIndex);
    // Null without a palette (a GIF's only when its table flag is set).
    Operation<ImageMetadata::CustomColorPalette> GetContainerColorPaletteAsync();
    Operation<ImageMetadata::CustomColorPalette> GetFrameColorPaletteAsync(std::uint32_t frameIndex);
    // 0 x 0 when there is none.
    Operation<Size> GetPreviewSizeAsync();
    Operation<Size> GetContainerThumbnailSizeAsync();
    Operation<Size> GetFrameThumbnailSizeAsync(std::uint32_t frameIndex);
    // E_INVALIDARG for an index past the contexts or a context that is no ICC profile.
    Operation<ImageMetadata::CustomByteArrayWrapper> GetContainerColorProfileAtIndexBytesAsync(std::uint32_t index);
    Operation<ImageMetadata::CustomByteArrayWrapper> GetFrameColorProfileAtIndexBytesAsync(std::uint32_t index,
                                                                                           std::uint32_t frameIndex);
    Operation<bool> IsFrameHdrAsync(std::uint32_t frameIndex, bool treatFixedPointAsHdr, bool treatFloatingPointAsHdr);

private:
    ImageInfoReadWriteCore::ColorContextList frameColorContexts(std::uint32_t frameIndex);

    ImageMetadataReaderInternal m_internal;
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
