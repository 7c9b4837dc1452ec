#pragma once
// Frames of indexed formats and GIF output: rendered into a render target, read back and turned
// into a palette image (palette choice, transparent index, GIF frame differencing).
#include <cstdint>
#include <memory>
#include <vector>

#include "component/Effects/RootEffectAssetLoader.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageEncoding/ImageEncodingInternalState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"

namespace OrvinellComponent::ImageEncoding::implementation {

struct IndexedPostProcessingResult {
    rt::com_ptr<IWICBitmapSource> OutputSource;    // what the frame encoder is given
    rt::com_ptr<IWICBitmapSource> FullColorFrame;  // the next PreviousOutputFrame for GIF output
    rt::com_ptr<IWICPalette> NewSharedPalette;     // set on the encoder as container palette by this call
};

// The caller commits the frame afterwards.
::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixelsAndPostProcessing(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapDecoder> decoder,
    rt::com_ptr<IWICBitmapEncoder> encoder, rt::com_ptr<IWICBitmapFrameDecode> frameDecoder,
    rt::com_ptr<IWICBitmapSource> frameSource, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState state,
    FrameState frameState);

// Null for an empty image.
::Microsoft::Graphics::Canvas::CanvasRenderTarget RenderImageToRenderTarget(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& frameDecoder, const rt::com_ptr<IWICBitmapSource>& frameSource,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat dxgiFormat, const ImageEncoding::CustomExportOptions& options,
    const ImageEncoding::CustomExportFrameOptions& frameOptions, bool outputUsesSrgb,
    const Effects::RootEffectAssetLoader& assetLoader, bool useHighPrecisionScaling);

// Closes the render target.
rt::com_ptr<IWICBitmap> CreateWicBitmapFromRenderTarget(
    const rt::com_ptr<IWICImagingFactory>& factory,
    const ::Microsoft::Graphics::Canvas::CanvasRenderTarget& renderTarget);

IndexedPostProcessingResult PostProcessOutputForIndexedPixelFormat(
    const rt::com_ptr<IWICImagingFactory>& factory, bool isFirstFrame, const rt::com_ptr<IWICBitmapDecoder>& decoder,
    const rt::com_ptr<IWICBitmapFrameDecode>& frameDecoder, const rt::com_ptr<IWICBitmap>& renderedFrame,
    const rt::com_ptr<IWICBitmapEncoder>& encoder, const rt::com_ptr<IWICBitmapFrameEncode>& frameEncoder,
    const WICPixelFormatGUID& outputPixelFormat, const rt::com_ptr<IWICPalette>& sharedPalette,
    const std::vector<WICColor>& sharedPaletteColors, bool sharedPaletteComputed, ::Windows::UI::Color background,
    std::int32_t paletteOption, const rt::com_ptr<IWICBitmapSource>& previousOutputFrame);

// The palette with its first fully transparent entry turned into the background, or null when it
// cannot take the colour. Never fails.
rt::com_ptr<IWICPalette> AddBackgroundColorToPalette(const rt::com_ptr<IWICImagingFactory>& factory,
                                                     const rt::com_ptr<IWICPalette>& palette,
                                                     ::Windows::UI::Color background) noexcept;

}  // namespace OrvinellComponent::ImageEncoding::implementation
