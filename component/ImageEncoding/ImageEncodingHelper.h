#pragma once
// The export entry point: an input stream decoded and written into an output stream as the
// options say, one frame after another, on the thread pool.
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingHelper.g.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

struct ImageEncodingHelper {
    // device may be null: the export then renders on its own device.
    static ::Windows::Foundation::IAsyncOperation<CustomWICTranscodeResult> TranscodeImageWithOptionsAsync(
        const ::Windows::Storage::Streams::IRandomAccessStream& input,
        const ::Windows::Storage::Streams::IRandomAccessStream& output,
        const ImageEncoding::CustomExportOptions& options, const Win2DCore::DeviceWrapper& device);
};

ExportState CreateInitialImageEncodingState(const ImageEncoding::CustomExportOptions& options,
                                            const rt::com_ptr<IWICBitmapDecoder>& decoder);
// Container metadata and the GIF loop block; best-effort.
void SetImageContainerMetadata(const ImageEncoding::CustomExportOptions& options,
                               const rt::com_ptr<IWICBitmapDecoder>& decoder,
                               const rt::com_ptr<IWICBitmapEncoder>& encoder, const ExportState& state);
// The container palette; best-effort.
void SetImageContainerColorPalette(const ImageEncoding::CustomExportOptions& options,
                                   const rt::com_ptr<IWICImagingFactory>& factory,
                                   const rt::com_ptr<IWICBitmapDecoder>& decoder,
                                   const rt::com_ptr<IWICBitmapEncoder>& encoder, const ExportState& state);

}  // namespace OrvinellComponent::ImageEncoding::implementation
