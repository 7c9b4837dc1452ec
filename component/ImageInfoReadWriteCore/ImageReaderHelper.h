#pragma once
// Facts read out of WIC objects: container formats, sizes, orientation, colour contexts, palettes
// and the HDR test. Stateless; the optional reads give an empty value instead of failing.
#include <cstdint>
#include <vector>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.g.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"
#include "platform/runtime/projection.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

// Width then height in pixels; (0, 0) is unknown.
struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

using ColorContextList = std::vector<rt::com_ptr<IWICColorContext>>;

ImageContainerFormat GetImageContainerFormat(const GUID& containerFormat) noexcept;

// The GIF logical screen; (0, 0) for other containers or when it cannot be read. The caller
// passes the decoder's container format, read once per load.
Dimensions GetContainerDimensions(IWICBitmapDecoder* decoder, const GUID& containerFormat);
Dimensions GetContainerOrFirstFrameDimensions(IWICBitmapDecoder* decoder, const GUID& containerFormat);

// These raise.
GUID GetDecoderContainerFormat(IWICBitmapDecoder* decoder);
WICPixelFormatGUID GetPixelFormat(IWICBitmapSource* source);
rt::com_ptr<IWICPixelFormatInfo2> GetPixelFormatInfo(IWICImagingFactory* factory, const WICPixelFormatGUID& format);
// E_INVALIDARG for a context that is not an ICC profile.
rt::com_array<std::uint8_t> GetColorContextBytes(IWICColorContext* context);

bool IsCmykPixelFormat(const WICPixelFormatGUID& format) noexcept;

// EXIF orientation 1-8, or 0 for none, unknown or out of range.
std::uint16_t ReadFrameOrientationMetadata(IWICBitmapFrameDecode* frame);

ColorContextList GetContainerColorContexts(IWICImagingFactory* factory, IWICBitmapDecoder* decoder);
ColorContextList GetFrameColorContexts(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);
// The last ICC-profile context of the list, else its last context; null for an empty list.
rt::com_ptr<IWICColorContext> GetPrimaryColorContext(const ColorContextList& contexts);
rt::com_ptr<IWICColorContext> GetContainerPrimaryColorContext(IWICImagingFactory* factory, IWICBitmapDecoder* decoder);
rt::com_ptr<IWICColorContext> GetFramePrimaryColorContext(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);

CustomExifColorSpace GetCustomExifColorSpace(IWICColorContext* context);

std::vector<WICColor> GetPaletteColors(IWICPalette* palette);
rt::com_ptr<IWICPalette> GetContainerColorPalette(IWICImagingFactory* factory, IWICBitmapDecoder* decoder);
rt::com_ptr<IWICPalette> GetFrameColorPalette(IWICImagingFactory* factory, const GUID& containerFormat,
                                              IWICBitmapFrameDecode* frame);

bool IsFrameHdr(IWICImagingFactory* factory, IWICBitmapSource* source, bool treatFixedPointAsHdr, bool treatFloatAsHdr);

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
