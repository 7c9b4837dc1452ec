#pragma once
// One output frame: its options, encoder options, output pixel format and the decision whether
// its pixels must be rendered, then the metadata steps, exactly one writer and the commit.
#include <cstdint>

#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Success once the frame is committed; a non-zero result abandons the frame and the export.
::Windows::Foundation::IAsyncOperation<CustomWICTranscodeResult> WriteImageFrame(
    ImageEncoding::CustomExportOptions options, Win2DCore::DeviceWrapper device, std::uint32_t inputFrameIndex,
    rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder,
    rt::com_ptr<IWICBitmapEncoder> encoder, ExportState state);

// The application's map, or for BMP output with alpha a copy that asks for the V5 header.
::Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable> GetCorrectedEncoderOptions(
    const ImageEncoding::CustomExportOptions& options, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const ExportState& state);

// Declares the output frame's pixel format as a side effect.
FrameState CreateInitialImageFrameEncodingStateAndSetOutputPixelFormat(
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    const rt::com_ptr<IWICImagingFactory>& factory, const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame,
    const rt::com_ptr<IWICBitmapFrameEncode>& outputFrame, const ExportState& state);

}  // namespace OrvinellComponent::ImageEncoding::implementation
