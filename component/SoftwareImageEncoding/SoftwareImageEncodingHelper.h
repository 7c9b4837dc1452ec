#pragma once
// Writing images without a GPU: one frame of a stream transcoded (composed, scaled, colour-
// converted, its orientation kept as metadata) into another container, and an embedded preview
// or thumbnail saved as a JPEG. Both run on the thread pool through WIC alone.
#include <cstdint>

#include "component/SoftwareImageEncoding/SoftwareImageEncodingHelper.g.h"

namespace OrvinellComponent::SoftwareImageEncoding::implementation {

struct SoftwareImageEncodingHelper {
    using OutputFormat = ImageEncodingCore::CustomWICOutputFormat;
    using InterpolationMode = SoftwareImageProcessingCore::CustomWICInterpolationMode;
    using ColorManagementMode = SoftwareImageProcessingCore::CustomWICColorManagementMode;
    using ExifColorSpace = ImageInfoReadWriteCore::CustomExifColorSpace;
    using Stream = ::Windows::Storage::Streams::IRandomAccessStream;

    // Copies the profile bytes before it returns; the operation holds both streams until it ends.
    static ::Windows::Foundation::IAsyncAction TranscodeImageAsync(
        const Stream& input, const Stream& output, std::uint32_t frameIndex, bool composeFrame, bool clampFrameIndex,
        OutputFormat outputFormat, std::uint32_t width, std::uint32_t height, bool sizeRefersToFrame,
        InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetColorProfile,
        ExifColorSpace exifColorSpace, ColorManagementMode colorManagementMode, bool includeColorProfile,
        bool useEmbeddedThumbnail);

    static ::Windows::Foundation::IAsyncAction SaveEmbeddedThumbnailToStreamAsync(
        const Stream& input, const Stream& output, std::uint32_t frameIndex, CustomEmbeddedThumbnailType thumbnailType);
};

}  // namespace OrvinellComponent::SoftwareImageEncoding::implementation
