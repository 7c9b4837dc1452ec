#pragma once
// CPU decoding of one frame of an image stream into a software bitmap, or into a XAML
// software-bitmap source made on the caller's thread.
#include <cstdint>

#include "component/SoftwareImages/SoftwareImageDecodingHelper.g.h"

namespace OrvinellComponent::SoftwareImages::implementation {

struct SoftwareImageDecodingHelper {
    using InterpolationMode = SoftwareImageProcessingCore::CustomWICInterpolationMode;
    using ColorManagementMode = SoftwareImageProcessingCore::CustomWICColorManagementMode;
    using ExifColorSpace = ImageInfoReadWriteCore::CustomExifColorSpace;

    // Both copy the profile bytes before they return. The first decodes on the thread pool; the
    // second then comes back to the calling thread, which must run a dispatcher, to make the
    // XAML source there.
    static ::Windows::Foundation::IAsyncOperation<::Windows::Graphics::Imaging::SoftwareBitmap> DecodeImageToSoftwareBitmapAsync(
        const ::Windows::Storage::Streams::IRandomAccessStream& stream, std::uint32_t frameIndex, bool composeFrame,
        bool clampFrameIndex, std::uint32_t requestedWidth, std::uint32_t requestedHeight, bool sizeRefersToFrame,
        DecodeImageDimensionsMode dimensionsMode, InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetIccProfile,
        ExifColorSpace targetColorSpace, ColorManagementMode colorManagementMode, DecodeImageEmbeddedThumbnailMode embeddedThumbnailMode);

    static ::Windows::Foundation::IAsyncOperation<SoftwareImages::SoftwareBitmapSourceWithSize> DecodeImageToSoftwareBitmapSourceAsync(
        const ::Windows::Storage::Streams::IRandomAccessStream& stream, std::uint32_t frameIndex, bool composeFrame,
        bool clampFrameIndex, std::uint32_t requestedWidth, std::uint32_t requestedHeight, bool sizeRefersToFrame,
        DecodeImageDimensionsMode dimensionsMode, InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetIccProfile,
        ExifColorSpace targetColorSpace, ColorManagementMode colorManagementMode, DecodeImageEmbeddedThumbnailMode embeddedThumbnailMode);
};

}  // namespace OrvinellComponent::SoftwareImages::implementation
