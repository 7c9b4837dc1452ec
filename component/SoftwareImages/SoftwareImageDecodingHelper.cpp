#include "component/SoftwareImages/SoftwareImageDecodingHelper.h"

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/SoftwareImages/SoftwareBitmapSourceWithSize.h"
#include "component/SoftwareImages/SoftwareImageDecoding.h"
#include "platform/threading/apartment_context.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::SoftwareImages::implementation {
namespace {

using ::Windows::Foundation::IAsyncOperation;
using ::Windows::Graphics::Imaging::SoftwareBitmap;
using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;

// The request owns its stream reference and its copy of the profile bytes.
IAsyncOperation<SoftwareBitmap> DecodeOnPool(DecodeRequest request) {
    co_await rt::resume_background();
    co_return DecodeToSoftwareBitmap(request);
}

IAsyncOperation<SoftwareImages::SoftwareBitmapSourceWithSize> DecodeToSource(DecodeRequest request) {
    // Runs up to the first suspension on the caller's thread.
    const rt::apartment_context caller;
    const SoftwareBitmap bitmap = co_await complete_on_any_awaiter(DecodeOnPool(std::move(request)));
    co_await caller;
    ::Windows::UI::Xaml::Media::Imaging::SoftwareBitmapSource source;
    co_await complete_on_any_awaiter(source.SetBitmapAsync(bitmap));
    const auto height = static_cast<std::uint32_t>(bitmap.PixelHeight());
    const auto width = static_cast<std::uint32_t>(bitmap.PixelWidth());
    co_return rt::make<SoftwareBitmapSourceWithSize>(width, height, std::move(source));
}

}  // namespace

#define ORV_DECODE_REQUEST                                                                                                  \
    DecodeRequest {                                                                                                         \
        stream, frameIndex, composeFrame, clampFrameIndex, requestedWidth, requestedHeight, sizeRefersToFrame, dimensionsMode, \
            interpolationMode, std::vector<std::uint8_t>(targetIccProfile.begin(), targetIccProfile.end()), targetColorSpace,  \
            colorManagementMode, embeddedThumbnailMode                                                                      \
    }

IAsyncOperation<SoftwareBitmap> SoftwareImageDecodingHelper::DecodeImageToSoftwareBitmapAsync(
    const ::Windows::Storage::Streams::IRandomAccessStream& stream, std::uint32_t frameIndex, bool composeFrame,
    bool clampFrameIndex, std::uint32_t requestedWidth, std::uint32_t requestedHeight, bool sizeRefersToFrame,
    DecodeImageDimensionsMode dimensionsMode, InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetIccProfile,
    ExifColorSpace targetColorSpace, ColorManagementMode colorManagementMode, DecodeImageEmbeddedThumbnailMode embeddedThumbnailMode) {
    return DecodeOnPool(ORV_DECODE_REQUEST);
}

IAsyncOperation<SoftwareImages::SoftwareBitmapSourceWithSize> SoftwareImageDecodingHelper::DecodeImageToSoftwareBitmapSourceAsync(
    const ::Windows::Storage::Streams::IRandomAccessStream& stream, std::uint32_t frameIndex, bool composeFrame,
    bool clampFrameIndex, std::uint32_t requestedWidth, std::uint32_t requestedHeight, bool sizeRefersToFrame,
    DecodeImageDimensionsMode dimensionsMode, InterpolationMode interpolationMode, rt::array_view<std::uint8_t> targetIccProfile,
    ExifColorSpace targetColorSpace, ColorManagementMode colorManagementMode, DecodeImageEmbeddedThumbnailMode embeddedThumbnailMode) {
    return DecodeToSource(ORV_DECODE_REQUEST);
}

#undef ORV_DECODE_REQUEST

}  // namespace OrvinellComponent::SoftwareImages::implementation
