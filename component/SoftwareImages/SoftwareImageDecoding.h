#pragma once
// The decoding behind SoftwareImageDecodingHelper, run synchronously on the calling thread: one
// frame (or an embedded preview or thumbnail) of a stream, composed, scaled, colour-converted and
// turned upright into a 32bppPBGRA software bitmap. CMYK is colour-converted before it is scaled,
// so that its profile still applies.
#include <cstdint>
#include <vector>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.g.h"
#include "component/SoftwareImageProcessingCore/SoftwareImageProcessingCore.g.h"
#include "component/SoftwareImages/SoftwareImageDecodingHelper.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::SoftwareImages {

struct DecodeRequest {
    ::Windows::Storage::Streams::IRandomAccessStream stream{nullptr};
    std::uint32_t frameIndex = 0;
    bool composeFrame = false;
    bool clampFrameIndex = false;
    std::uint32_t requestedWidth = 0;
    std::uint32_t requestedHeight = 0;
    bool sizeRefersToFrame = false;
    DecodeImageDimensionsMode dimensionsMode = DecodeImageDimensionsMode::Exact;
    SoftwareImageProcessingCore::CustomWICInterpolationMode interpolationMode{};
    std::vector<std::uint8_t> targetIccProfile;
    ImageInfoReadWriteCore::CustomExifColorSpace targetColorSpace{};
    SoftwareImageProcessingCore::CustomWICColorManagementMode colorManagementMode{};
    DecodeImageEmbeddedThumbnailMode embeddedThumbnailMode = DecodeImageEmbeddedThumbnailMode::None;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size a source of size current is scaled to for the requested size (0 = side not given).
// Neither side given: current. FitWithin shrinks, never enlarges, keeping the aspect ratio; every
// other mode gives the requested size with a missing side from the aspect ratio. No side is below 1.
PixelSize ComputeOutputSize(PixelSize current, PixelSize requested, DecodeImageDimensionsMode mode) noexcept;

// An embedded image whose portrait or landscape shape differs from the frame's: stored upright.
bool IsRotatedEmbeddedImage(PixelSize frame, PixelSize embedded) noexcept;

// An embedded image smaller than the frame that still covers the requested size.
bool CandidateCoversRequest(PixelSize frame, PixelSize candidate, PixelSize requested) noexcept;

// The frame a software decode or transcode works on: index, or 0 when clampFrameIndex is set and
// index is not below the frame count; source is that frame, or its composition over the frames
// before it when composeFrame is set and there is one.
struct SourceFrame {
    std::uint32_t index = 0;
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::com_ptr<IWICBitmapSource> source;
};
SourceFrame SelectSourceFrame(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, const GUID& containerFormat,
                              std::uint32_t index, std::uint32_t frameCount, bool clampFrameIndex, bool composeFrame);

// Fails with the failing call's HRESULT; E_NOTIMPL "Thumbnail may be invalid." for a HEIF frame
// thumbnail of one sixteenth of the frame asked for explicitly.
::Windows::Graphics::Imaging::SoftwareBitmap DecodeToSoftwareBitmap(const DecodeRequest& request);

}  // namespace OrvinellComponent::SoftwareImages
