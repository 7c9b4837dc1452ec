#include "component/ImageEncoding/ExportFrameWriter.h"

#include <cmath>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/ImageEncoding/ExportDevice.h"
#include "component/ImageEncoding/ExportThumbnailWriter.h"
#include "component/Win2DCore/Win2DInteropHelper.h"
#include "platform/graphics/Direct2D.h"
#include "platform/imaging/wicapi/IWICImageEncoder.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using ImageInfoReadWriteCore::PixelFormatInfoOnDemand;

// The formats the image encoder renders in as they are; any other is written from B8G8R8A8.
std::uint32_t ImageParameterFormat(DirectXPixelFormat format) {
    switch (format) {
        case DirectXPixelFormat::R10G10B10A2UIntNormalized:
        case DirectXPixelFormat::R16G16B16A16UIntNormalized:
        case DirectXPixelFormat::R16G16B16A16Float:
        case DirectXPixelFormat::R32G32B32A32Float: return static_cast<std::uint32_t>(format);
        default: return static_cast<std::uint32_t>(DirectXPixelFormat::B8G8R8A8UIntNormalized);
    }
}

std::uint32_t PixelCount(float extent) { return std::uint32_t(std::max(extent, 1.0f)); }

}  // namespace

void WriteFrameImageOrThumbnailUsingD2D(const Win2DCore::DeviceWrapper& device,
                                        const rt::com_ptr<IWICImagingFactory>& factory,
                                        const rt::com_ptr<IWICBitmapFrameDecode>& frame,
                                        const rt::com_ptr<IWICBitmapSource>& source,
                                        const rt::com_ptr<IWICBitmapFrameEncode>& frameEncoder,
                                        const std::shared_ptr<PixelFormatInfoOnDemand>& outputPixelFormatInfo,
                                        const ImageEncoding::CustomExportOptions& options,
                                        const ImageEncoding::CustomExportFrameOptions& frameOptions,
                                        bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader,
                                        bool useHighPrecisionScaling, bool isThumbnail) {
    const DirectXPixelFormat dxgiFormat = ImageDecodingCore::ChooseSupportedDxgiFormat(
        Win2DCore::implementation::DeviceWrapper::From(device), factory.get(), outputPixelFormatInfo->PixelFormat());
    const bool hasAlpha = outputPixelFormatInfo->SupportsTransparency();
    const auto image =
        LoadVirtualBitmapForExport(device, factory, frame, source, hasAlpha, outputPixelFormatInfo, dxgiFormat, options,
                                   frameOptions, outputUsesSrgb, assetLoader, useHighPrecisionScaling, isThumbnail);
    const auto canvasDevice = device.Device();
    const ::Windows::Foundation::Rect bounds = image ? image.GetBounds(canvasDevice) : ::Windows::Foundation::Rect{};
    if (std::round(bounds.Width) == 0 || std::round(bounds.Height) == 0) return;

    const auto nativeImage =
        Win2DCore::Win2DInteropHelper::GetNativeResource<graphics::ID2D1Image>(image, canvasDevice, 96.0f);
    const auto nativeDevice = Win2DCore::Win2DInteropHelper::GetNativeResource<graphics::ID2D1Device>(canvasDevice);
    const WICImageParameters parameters{{ImageParameterFormat(dxgiFormat), graphics::D2D1_ALPHA_MODE::PREMULTIPLIED},
                                        96.0f,
                                        96.0f,
                                        bounds.Y,
                                        bounds.X,
                                        PixelCount(bounds.Width),
                                        PixelCount(bounds.Height)};
    rt::com_ptr<IWICImagingFactory2> factory2;
    rt::check_hresult(factory->QueryInterface(IWICImagingFactory2::iid, factory2.put_void()));
    rt::com_ptr<IWICImageEncoder> encoder;
    rt::check_hresult(factory2->CreateImageEncoder(nativeDevice.get(), encoder.put()));
    if (isThumbnail)
        rt::check_hresult(encoder->WriteFrameThumbnail(nativeImage.get(), frameEncoder.get(), &parameters));
    else
        rt::check_hresult(encoder->WriteFrame(nativeImage.get(), frameEncoder.get(), &parameters));
}

::Windows::Foundation::IAsyncAction WriteImageFrameWithModifiedPixels(
    ImageEncoding::CustomExportOptions options, ImageEncoding::CustomExportFrameOptions frameOptions,
    Win2DCore::DeviceWrapper device, rt::com_ptr<IWICImagingFactory> factory, rt::com_ptr<IWICBitmapFrameDecode> frame,
    rt::com_ptr<IWICBitmapSource> source, rt::com_ptr<IWICBitmapFrameEncode> frameEncoder, ExportState exportState,
    FrameState frameState) {
    co_await complete_on_any_awaiter(
        EnsureDeviceAndAssetLoaderForImageFrameProcessing(options, device, source, exportState, frameState));
    const auto chain = options.EffectChainData();
    const auto cache = options.EffectAssetCache();
    if (!frameState->OutputPixelFormatInfo) {
        frameState->OutputPixelFormatInfo = PixelFormatInfoOnDemand::MakeBgra32PixelFormatInfo();
        frameState->HasOutputPixelFormatInfo = true;
    }
    const auto formatInfo = frameState->OutputPixelFormatInfo;
    co_await complete_on_any_awaiter(WriteImageFrameThumbnail(options, frameOptions, device, factory, frame, source,
                                                              frameEncoder, exportState, frameState, false));
    const auto write = [&] {
        WriteFrameImageOrThumbnailUsingD2D(exportState->Device, factory, frame, source, frameEncoder, formatInfo,
                                           options, frameOptions, frameState->OutputUsesSrgb, exportState->AssetLoader,
                                           frameState->UseHighPrecisionScaling, false);
    };
    try {
        write();
    } catch (const rt::hresult_error& failure) {
        if (!NoteDeviceLossForRetry(failure, exportState, frameState)) throw;
    }
    if (frameState->RetryWithSoftwareDevice) {
        co_await complete_on_any_awaiter(MoveExportToSoftwareDeviceAsync(chain, cache, exportState));
        write();
    }
    frameState->RetryWithSoftwareDevice = false;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
