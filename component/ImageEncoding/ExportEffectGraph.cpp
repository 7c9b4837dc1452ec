#include "component/ImageEncoding/ExportEffectGraph.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

::Microsoft::Graphics::Canvas::ICanvasImage BuildExportEffectGraph(
    const Win2DCore::DeviceWrapper& /*device*/, const Images::CustomCanvasVirtualBitmap& /*bitmap*/,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& /*outputPixelFormatInfo*/,
    ::Windows::Graphics::DirectX::DirectXPixelFormat /*outputDxgiFormat*/, ::Windows::UI::Color /*backgroundColor*/,
    const ImageEncoding::CustomExportOptions& /*options*/,
    const ImageEncoding::CustomExportFrameOptions& /*frameOptions*/, bool /*outputUsesSrgb*/,
    const Effects::RootEffectAssetLoader& /*assetLoader*/, bool /*isThumbnail*/) {
    rt::throw_hresult(E_NOTIMPL);
}

::Microsoft::Graphics::Canvas::ICanvasImage ApplyExportEffectChain(
    const ImageEncoding::CustomExportEffectChainData& /*chainData*/,
    const Effects::RootEffectAssetLoader& /*assetLoader*/,
    const ::Microsoft::Graphics::Canvas::ICanvasImage& /*source*/, const Win2DCore::DeviceWrapper& /*device*/,
    const Effects::EffectRealizerOptions& /*realizerOptions*/, const Effects::ImageProcessingState& /*state*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
