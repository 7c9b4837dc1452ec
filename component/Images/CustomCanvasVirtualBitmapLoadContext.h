#pragma once
// One load of a CustomCanvasVirtualBitmap: the request, the source picked for it, and what each
// step decides, kept for the steps after it. The steps run in the order they are declared;
// Load runs them all.
#include <cstdint>
#include <optional>

#include "component/Images/CustomCanvasVirtualBitmap.h"

namespace OrvinellComponent::Images::implementation {

class CustomCanvasVirtualBitmapLoadContext {
public:
    // E_INVALIDARG for a missing device, factory or options.
    explicit CustomCanvasVirtualBitmapLoadContext(CustomCanvasVirtualBitmapLoadRequest request);

    // The decoder's container format, read from it on first use only. Raises when it cannot be read.
    const GUID& ContainerFormat();

    Images::CustomCanvasVirtualBitmap Load(PickedSource picked);

    // What is decoded and what it is: pixel-format facts, WIC format, orientation. E_INVALIDARG
    // for a missing source.
    void Source(PickedSource picked);
    // The HDR10 profile, or the frame's colour context and the profile made from it.
    void Profile();
    // The GPU pixel format within the options and the device, and the WIC format decoded to.
    void Format();
    // The pixels in that format, colour-transformed when a CMYK profile is to be applied.
    // E_NOTIMPL "Image format not supported." when nothing can deliver them.
    void Conversion();
    // The frame delay, when asked for; an unreadable one leaves none.
    void AnimationInfo();
    // A CanvasBitmap (the caller's refilled, one from the caller's buffer, or a new one) when the
    // request asks for one and the image fits the device, else a virtual bitmap, which applies
    // the orientation itself.
    void Bitmap();
    // The CanvasBitmap shown upright, with the size, DPI and format it is shown at.
    void Orientation(const CanvasBitmap& bitmap);
    Images::CustomCanvasVirtualBitmap Finish();

private:
    const CustomCanvasVirtualBitmapLoadRequest m_request;
    Win2DCore::implementation::DeviceWrapper& m_device;
    std::optional<GUID> m_containerFormat;
    PickedSource m_picked;
    WICPixelFormatGUID m_sourceFormat{};
    bool m_isCmyk = false;
    std::uint16_t m_orientation = 0;
    // Kept for the conversion even when the options leave it out of the bitmap.
    Images::CustomColorProfile m_profile{nullptr};
    rt::com_ptr<IWICColorContext> m_colorContext;
    ImageDecodingCore::DirectXPixelFormat m_dxgiFormat = ImageDecodingCore::DirectXPixelFormat::B8G8R8A8UIntNormalized;
    WICPixelFormatGUID m_target{};
    rt::com_ptr<IWICBitmapSource> m_decoded;
    CustomCanvasVirtualBitmapFields m_fields;
};

}  // namespace OrvinellComponent::Images::implementation
