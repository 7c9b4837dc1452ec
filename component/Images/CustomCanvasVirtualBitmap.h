#pragma once
// One decoded image frame held on the device, with what rendering it correctly needs: size after
// orientation, DPI, pixel format, colour profile, preview flag, format facts, frame delay and HDR
// reference values. Made only by the loader.
#include <mutex>

#include "component/ImageDecodingCore/ImageDecodingCoreMultiFrameHelper.h"
#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"
#include "component/Images/CustomColorProfile.h"
#include "component/Images/CustomFrameAnimationInfo.h"
#include "component/Images/ImageCharacteristicsData.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"

namespace OrvinellComponent::Images::implementation {

using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::ICanvasImage;

// What the loader fixes at construction.
struct CustomCanvasVirtualBitmapFields {
    Win2DCore::DeviceWrapper device{nullptr};
    ICanvasImage virtualBitmap{nullptr};
    ICanvasImage originalVirtualBitmap{nullptr};
    ::Windows::Graphics::Imaging::BitmapSize dimensions{};
    float dpi = 96.0f;
    ImageDecodingCore::DirectXPixelFormat pixelFormat = ImageDecodingCore::DirectXPixelFormat::B8G8R8A8UIntNormalized;
    bool wasPixelFormatLimitedByLoadOptions = false;
    Images::CustomColorProfile colorProfile{nullptr};
    bool hasAppliedColorProfile = false;
    bool isPreview = false;
    ImageMetadata::CustomWICPixelFormatInfo originalPixelFormatInfo{nullptr};
    Images::CustomFrameAnimationInfo animationInfo{nullptr};
    bool isExplicitHdr = false;
    float sdrLuminance = 0.0f;
    float hdrReferenceLuminance = 0.0f;
};

// What a load is given besides the frame to decode, the same for the decoder's frames and for a
// source the caller has prepared.
struct CustomCanvasVirtualBitmapLoadRequest {
    Win2DCore::DeviceWrapper device{nullptr};
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;  // may be null when the source is given
    Images::CustomCanvasVirtualBitmapLoadOptions options{nullptr};
    bool includeAnimationInfo = false;
    ImageDecodingCore::ScratchBuffer pixelBuffer;  // null or empty: none; else grown as needed and refilled
    CanvasBitmap reuse{nullptr};                   // refilled when it has the image's size, format and alpha mode
    bool forceCanvasBitmap = false;
};

struct LoadFromDecoderResult {
    Images::CustomCanvasVirtualBitmap bitmap{nullptr};  // null when only a preview was wanted and there is none
    ImageDecodingCore::ComposedFrameCache cache;        // without its composed frame
};

class CustomCanvasVirtualBitmap : public CustomCanvasVirtualBitmapT<CustomCanvasVirtualBitmap> {
public:
    explicit CustomCanvasVirtualBitmap(CustomCanvasVirtualBitmapFields fields) : m_fields(std::move(fields)), m_device(m_fields.device) {}
    ~CustomCanvasVirtualBitmap();

    Win2DCore::DeviceWrapper Device() const;
    ICanvasImage VirtualBitmap() const { return m_fields.virtualBitmap; }
    ICanvasImage OriginalVirtualBitmap() const { return m_fields.originalVirtualBitmap; }
    ::Windows::Graphics::Imaging::BitmapSize Dimensions() const { return m_fields.dimensions; }
    float Dpi() const { return m_fields.dpi; }
    std::int32_t PixelFormat() const { return static_cast<std::int32_t>(m_fields.pixelFormat); }
    bool WasPixelFormatLimitedByLoadOptions() const { return m_fields.wasPixelFormatLimitedByLoadOptions; }
    Images::CustomColorProfile ColorProfile() const { return m_fields.colorProfile; }
    bool HasAppliedColorProfile() const { return m_fields.hasAppliedColorProfile; }
    bool IsPreview() const { return m_fields.isPreview; }
    ImageMetadata::CustomWICPixelFormatInfo OriginalPixelFormatInfo() const { return m_fields.originalPixelFormatInfo; }
    Images::CustomFrameAnimationInfo AnimationInfo() const { return m_fields.animationInfo; }
    bool OwnsOriginalVirtualBitmap() const;
    bool UnownOriginalVirtualBitmap();
    bool DoNotCloseResourcesOnClose() const;
    void SetDoNotCloseResourcesOnClose();
    bool IsExplicitHdr() const { return m_fields.isExplicitHdr; }
    float SdrLuminance() const { return m_fields.sdrLuminance; }
    float HdrReferenceLuminance() const { return m_fields.hdrReferenceLuminance; }
    Images::ImageCharacteristicsData GetImageCharacteristics(bool cachedOnly);
    // A failure to unload or dispose the colour profile is reported after the images are closed
    // and the device dropped, so that a faulty profile never leaks the GPU images.
    void Close();

    // E_INVALIDARG for a missing device, stream or options.
    static ::Windows::Foundation::IAsyncOperation<Images::CustomCanvasVirtualBitmap> LoadAsync(
        Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream,
        Images::CustomCanvasVirtualBitmapLoadOptions options, std::uint32_t frameIndex, bool composeFrame, bool includeAnimationInfo);

    // Frame frameIndex of the request's decoder, or its preview, composed over previous when asked.
    // E_INVALIDARG for a missing device, factory or options.
    static LoadFromDecoderResult LoadFromDecoder(const CustomCanvasVirtualBitmapLoadRequest& request, std::uint32_t frameIndex,
                                                 bool composeFrame, const ImageDecodingCore::ComposedFrameCache& previous);

    // The picked source, with the picked frame's metadata. E_INVALIDARG also for a missing source.
    static Images::CustomCanvasVirtualBitmap LoadFromBitmapSource(const CustomCanvasVirtualBitmapLoadRequest& request,
                                                                  const PickedSource& picked);

private:
    static ::Windows::Foundation::IAsyncOperation<Images::CustomCanvasVirtualBitmap> LoadCoreAsync(
        Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream,
        Images::CustomCanvasVirtualBitmapLoadOptions options, std::uint32_t frameIndex, bool composeFrame, bool includeAnimationInfo);

    const CustomCanvasVirtualBitmapFields m_fields;
    mutable std::recursive_mutex m_lock;
    Win2DCore::DeviceWrapper m_device;
    bool m_ownsOriginalVirtualBitmap = true;
    bool m_doNotCloseResourcesOnClose = false;
    bool m_closed = false;
    Images::ImageCharacteristicsData m_characteristics{nullptr};
};

}  // namespace OrvinellComponent::Images::implementation
