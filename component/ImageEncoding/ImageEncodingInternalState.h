#pragma once
// What one export carries from step to step: one record per export and one per output frame.
// Both are shared by the driver and the coroutines of that export without a lock, since each
// frame is awaited before the next starts and one step of a frame runs at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "component/Effects/RootEffectAssetLoader.h"
#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageEncoding/ImageEncodingHelper.g.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/imaging/wicapi/IWICMetadataQueryWriter.h"
#include "platform/imaging/wicapi/IWICPalette.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::ImageEncoding::implementation {

struct ImageEncodingInternalState {
    bool ModifyMetadataOnly = false;
    GUID InputContainerFormat = GUID_ContainerFormatJpeg;
    GUID OutputContainerFormat = GUID_ContainerFormatJpeg;
    bool IsInputGif = false;
    bool IsOutputGif = false;
    bool IsGifToGifWithAllFrames = false;
    std::uint32_t InputFrameCount = 1;
    std::uint32_t FirstFrameIndex = 0;
    std::uint32_t FrameCountToWrite = 1;
    // Given to the loading of the frame and of the edit's assets.
    bool AllowHighPrecisionPixelFormat = false;
    std::uint32_t PreferredMaxBitsPerPixel = 32;
    Win2DCore::DeviceWrapper Device{nullptr};  // replaced by the software device after a device loss
    Effects::RootEffectAssetLoader AssetLoader{nullptr};
    bool HasEffectsWithAutomaticPalette = false;
    rt::com_ptr<IWICPalette> SharedPalette;  // the encoder's container palette
    std::vector<WICColor> SharedPaletteColors;
    bool SharedPaletteComputed = false;
    bool IsAnimatedGifOutput = false;
    bool KeepRawGifFrames = false;
    ImageDecodingCore::ComposedFrameCache GifComposition;
    rt::com_ptr<IWICBitmapSource> PreviousOutputFrame;
    std::uint32_t GifLogicalScreenWidth = 0;
    std::uint32_t GifLogicalScreenHeight = 0;
    // Never cleared: once a GIF frame is rendered, every later frame of the export is.
    bool HasWrittenModifiedPixels = false;
    std::uint32_t CurrentFrameIndex = 0;
    std::uint32_t FramesWritten = 0;
};

struct ImageFrameEncodingInternalState {
    std::uint32_t FrameWidth = 0;
    std::uint32_t FrameHeight = 0;
    ::Windows::Foundation::Rect OutputRect{};
    bool ModifyPixels = false;
    bool UseIndexedPostProcessing = false;
    bool UseHighPrecisionScaling = false;
    std::uint8_t GifDisposalMethod = 0;
    bool FrameMetadataBlocksCopied = false;
    bool OutputUsesSrgb = false;
    bool KeepPreviousOutputFrame = false;
    bool RetryWithSoftwareDevice = false;
    bool HasInputPixelFormatInfo = false;
    std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand> InputPixelFormatInfo;
    bool HasOutputPixelFormatInfo = false;
    std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand> OutputPixelFormatInfo;
    // Fetched on first use by whichever step needs them.
    rt::com_ptr<IWICMetadataQueryReader> FrameMetadataReader;
    rt::com_ptr<IWICMetadataQueryWriter> FrameMetadataWriter;
    bool HasGifFrameProperties = false;  // set before the read
    ImageDecodingCore::GifComposableFrameProperties GifFrameProperties;
};

using ExportState = std::shared_ptr<ImageEncodingInternalState>;
using FrameState = std::shared_ptr<ImageFrameEncodingInternalState>;

}  // namespace OrvinellComponent::ImageEncoding::implementation
