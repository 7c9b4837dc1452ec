#include "component/ImageEncoding/ExportDevice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/ImageEncoding/ExportEffectGraph.h"
#include "component/ImageEncoding/ExportGeometry.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "platform/graphics/Colors.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using ::Windows::Graphics::DirectX::DirectXPixelFormat;

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using DeviceWrapperImpl = Win2DCore::implementation::DeviceWrapper;
using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;

Win2DCore::DeviceWrapper SoftwareExportDevice() {
    return DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kExportDeviceKey, true);
}

bool HoldsSize(const Win2DCore::DeviceWrapper& device, std::uint32_t size) {
    return std::uint32_t(std::max(device.GetMaxBitmapSizeForDevice(), 0)) >= size;
}

// The larger side of the output rectangle, rounded up to whole pixels.
std::uint32_t OutputSideOf(const ::Windows::Foundation::Rect& rect) {
    const double side = std::ceil(double(std::max(rect.Width, rect.Height)));
    if (!(side > 0)) return 0;
    return side >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                     : std::uint32_t(side);
}

}  // namespace

bool AllowsHighPrecisionPixelFormat(CustomImageProcessingBufferPrecision precision) noexcept {
    return static_cast<std::int32_t>(precision) != 6;
}

std::uint32_t PreferredMaxBitsPerPixelFor(CustomImageProcessingBufferPrecision precision) noexcept {
    switch (static_cast<std::int32_t>(precision)) {
        case 1:
        case 4: return 64;
        case 2:
        case 5: return 128;
        default: return 32;
    }
}

Win2DCore::DeviceWrapper EnsureCapableDevice(const Win2DCore::DeviceWrapper& device, std::uint32_t requiredSize) {
    const Win2DCore::DeviceWrapper candidate =
        device ? device : DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kExportDeviceKey, false);
    const bool capable =
        candidate.GetIsBufferPrecisionSupported(static_cast<std::int32_t>(CanvasBufferPrecision::Precision16Float)) &&
        candidate.GetIsPixelFormatSupported(static_cast<std::int32_t>(DirectXPixelFormat::R16G16B16A16Float)) &&
        candidate.GetIsBestQualityColorProfileSupported() && (requiredSize == 0 || HoldsSize(candidate, requiredSize));
    return capable ? candidate : SoftwareExportDevice();
}

::Windows::Foundation::IAsyncAction LoadExportEffectAssetsAsync(ImageEncoding::CustomExportEffectChainData chain,
                                                                Effects::EffectAssetCache cache, ExportState state) {
    if (chain && chain.HasEffects())
        state->AssetLoader = co_await complete_on_any_awaiter(Effects::implementation::CreateRootEffectAssetLoaderAsync(
            chain.RootGroupedEffect(), state->Device, state->AllowHighPrecisionPixelFormat,
            state->PreferredMaxBitsPerPixel, cache, false));
    else
        state->AssetLoader = nullptr;
}

bool NoteDeviceLossForRetry(const rt::hresult_error& failure, const ExportState& state, const FrameState& frameState) {
    const auto canvasDevice = state->Device ? state->Device.Device() : nullptr;
    if (!canvasDevice || !canvasDevice.IsDeviceLost(failure.code())) return false;
    canvasDevice.RaiseDeviceLost();
    frameState->RetryWithSoftwareDevice = true;
    return true;
}

::Windows::Foundation::IAsyncAction MoveExportToSoftwareDeviceAsync(ImageEncoding::CustomExportEffectChainData chain,
                                                                    Effects::EffectAssetCache cache,
                                                                    ExportState state) {
    state->Device = SoftwareExportDevice();
    co_await complete_on_any_awaiter(LoadExportEffectAssetsAsync(chain, cache, state));
}

::Windows::Foundation::IAsyncAction EnsureDeviceAndAssetLoaderForImageFrameProcessing(
    ImageEncoding::CustomExportOptions options, Win2DCore::DeviceWrapper device, rt::com_ptr<IWICBitmapSource> source,
    ExportState state, FrameState frameState) {
    const auto chain = options.EffectChainData();
    const auto cache = options.EffectAssetCache();
    if (!source) rt::throw_hresult(E_POINTER);
    UINT width = 0, height = 0;
    rt::check_hresult(source->GetSize(&width, &height));
    const std::uint32_t longest = std::max(width, height);
    const std::uint32_t highPrecision = frameState->UseHighPrecisionScaling ? longest : 0;
    // An indexed frame is drawn into a render target of the output's size, which the device must
    // hold too; any other frame only needs the source whole when it is scaled in high precision.
    const std::uint32_t required = frameState->UseIndexedPostProcessing
                                       ? std::max(highPrecision, OutputSideOf(frameState->OutputRect))
                                       : highPrecision;
    bool changed = false;
    if (!state->Device) {
        state->Device = EnsureCapableDevice(device, required);
        changed = true;
    } else if (required != 0 && !HoldsSize(state->Device, required)) {
        state->Device = SoftwareExportDevice();
        changed = true;
    }
    if (changed) co_await complete_on_any_awaiter(LoadExportEffectAssetsAsync(chain, cache, state));
    frameState->RetryWithSoftwareDevice = false;
}

::Microsoft::Graphics::Canvas::ICanvasImage LoadVirtualBitmapForExport(
    const Win2DCore::DeviceWrapper& device, const rt::com_ptr<IWICImagingFactory>& factory,
    const rt::com_ptr<IWICBitmapFrameDecode>& inputFrame, const rt::com_ptr<IWICBitmapSource>& source,
    bool outputSupportsTransparency,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    ::Windows::Graphics::DirectX::DirectXPixelFormat outputDxgiFormat,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool forceBitmap, bool isThumbnail) {
    const auto precision = options.ImageProcessingBufferPrecision();
    const bool includeProfile = options.ColorProfileOption() != CustomExportColorProfileOption(3);
    const bool ignoreMismatch = options.IgnoreColorProfileIfDoesNotMatchPixelFormat();
    const auto loadOptions = Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    loadOptions.AllowHighPrecisionPixelFormat(AllowsHighPrecisionPixelFormat(precision));
    loadOptions.PreferredMaxBitsPerPixel(PreferredMaxBitsPerPixelFor(precision));
    loadOptions.IncludeColorProfile(includeProfile);
    loadOptions.IncludeColorProfileInfo(includeProfile && ignoreMismatch);
    loadOptions.ApplyColorProfileOption(Images::CustomApplyColorProfileOption(!includeProfile  ? 0
                                                                              : ignoreMismatch ? 2
                                                                                               : 1));
    loadOptions.PreviewOption(Images::CustomPreviewOption(0));

    Images::implementation::CustomCanvasVirtualBitmapLoadRequest request;
    request.device = device;
    request.factory = factory.get();
    request.options = loadOptions;
    request.forceCanvasBitmap = forceBitmap;
    Images::implementation::PickedSource picked;
    picked.frame = inputFrame;
    picked.source = source;
    picked.orientationOverride = 1;  // the export turns the frame itself
    const auto bitmap = Images::implementation::CustomCanvasVirtualBitmap::LoadFromBitmapSource(request, picked);
    bitmap.SetDoNotCloseResourcesOnClose();

    const double rotation = frameOptions.Rotation();
    const bool freeRotation = rotation != 0 && RotationDegreesToQuarterTurns(rotation) == 0;
    ::Windows::UI::Color background = options.BackgroundColor();
    const auto facts = bitmap.OriginalPixelFormatInfo();
    // An output without alpha gets an opaque background where the frame could show through.
    if (!outputSupportsTransparency && ((facts && facts.SupportsTransparency()) || freeRotation))
        background = background.A == 0 ? ::Windows::UI::Colors::Black()
                                       : ::Windows::UI::Color{255, background.R, background.G, background.B};
    return BuildExportEffectGraph(device, bitmap, outputPixelFormatInfo, outputDxgiFormat, background, options,
                                  frameOptions, outputUsesSrgb, assetLoader, isThumbnail);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
