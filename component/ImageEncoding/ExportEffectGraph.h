#pragma once
// One frame's export graph: colour management, the edit, the geometry, the background colour and
// the thumbnail scaling into the output colour space. Realizers are one-shot.
#include <memory>

#include "component/Effects/EffectRealizerOptions.h"
#include "component/Effects/ImageProcessingState.h"
#include "component/Effects/RootEffectAssetLoader.h"
#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Win2DCore/DeviceWrapper.h"

namespace OrvinellComponent::ImageEncoding::implementation {

// Null when there is nothing to draw.
::Microsoft::Graphics::Canvas::ICanvasImage BuildExportEffectGraph(
    const Win2DCore::DeviceWrapper& device, const Images::CustomCanvasVirtualBitmap& bitmap,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat outputDxgiFormat, ::Windows::UI::Color backgroundColor,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool isThumbnail);

::Microsoft::Graphics::Canvas::ICanvasImage ApplyExportEffectChain(
    const ImageEncoding::CustomExportEffectChainData& chainData, const Effects::RootEffectAssetLoader& assetLoader,
    const ::Microsoft::Graphics::Canvas::ICanvasImage& source, const Win2DCore::DeviceWrapper& device,
    const Effects::EffectRealizerOptions& realizerOptions, const Effects::ImageProcessingState& state);

}  // namespace OrvinellComponent::ImageEncoding::implementation
