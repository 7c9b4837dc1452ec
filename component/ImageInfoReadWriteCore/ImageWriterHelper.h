#pragma once
// Writing encoder options and GIF animation facts through WIC while an image is encoded: options
// into the frame's property bag, transparency from a palette, disposal and position, the loop
// count as a NETSCAPE2.0 application extension, and frame delays.
#include <cstdint>
#include <vector>

#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/Windows.Foundation.Collections.g.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

// Numbers and booleans, each under its key; other values are left out. Raises the walk's or the
// bag's failure; an empty selection writes nothing.
void SetEncoderPropertyBagOptions(IPropertyBag2* bag,
                                  const Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>& options);

// GIF only: the first entry with alpha 0 among the first 256 is the transparent index. The two
// writes are best-effort; getting the query writer raises.
void SetFrameColorPaletteMetadata(const GUID& containerFormat, IWICBitmapFrameEncode* frame,
                                  const std::vector<WICColor>& colors);

// Disposal (its low byte), left and top; best-effort throughout. The caller uses it for GIF
// output only.
void SetGifFramePlacement(IWICBitmapFrameEncode* frame, std::uint16_t disposal, std::uint16_t left, std::uint16_t top);
// Over the decoding subsystem's GifComposableFrameProperties, which sits above this one.
template <typename Properties>
void SetGifComposableFrameProperties(IWICBitmapFrameEncode* frame, const Properties& properties) {
    SetGifFramePlacement(frame, properties.disposal, properties.left, properties.top);
}

// Only when the loop count came from an extension; E_NOTIMPL for a container other than GIF.
void SetCustomContainerAnimationInfoRaw(IWICBitmapEncoder* encoder, const CustomContainerAnimationInfoRaw& info);

// Delay in hundredths of a second; E_NOTIMPL for a container other than GIF.
void SetCustomFrameAnimationInfoRaw(const GUID& containerFormat, IWICBitmapFrameEncode* frame,
                                    const CustomFrameAnimationInfoRaw& info);

// What the exporter knows of the export and the frame when it copies a palette.
struct FramePaletteCopy {
    bool modifyMetadataOnly = false;
    bool modifyPixels = false;
    bool metadataBlocksCopied = false;
    GUID inputContainerFormat{};
    GUID outputContainerFormat{};
    std::vector<WICColor> containerPaletteColors;
};

// The input frame's palette onto the output frame, with GIF transparency where the copied blocks
// do not already carry it. Never raises; stops at the first failure.
void SetFrameColorPalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* input, IWICBitmapFrameEncode* output,
                          const FramePaletteCopy& copy) noexcept;

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
