#pragma once
// Pixel work on WIC sources without the GPU: the decode-time colour transform and the format
// converter put in front of a source that is not yet in the wanted format.
#include <cstdint>
#include <span>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/com_ptr.h"

namespace OrvinellComponent::ImageProcessingCore {

// The source itself, or a colour transform (to 32bppPBGRA) from the source's colours (its
// container's or frame's profile, else sRGB) to the target profile or EXIF colour space.
rt::com_ptr<IWICBitmapSource> ApplyColorTransform(IWICImagingFactory* factory, bool useContainerColorContexts,
                                                  IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame,
                                                  IWICBitmapSource* source,
                                                  std::span<const std::uint8_t> targetIccProfile,
                                                  ImageInfoReadWriteCore::CustomExifColorSpace targetColorSpace,
                                                  bool onlyWhenSourceHasColorContext);

// ApplyColorTransform; when that fails, a source in a layout the transformer takes (32bppPBGRA,
// 32bppBGRA, 32bppRGBA, 24bppRGB, 24bppBGR) comes back unconverted, and any other goes through
// 32bppPBGRA first and is transformed again, whose failure is raised.
rt::com_ptr<IWICBitmapSource> ApplyColorTransformOrConvertFirst(
    IWICImagingFactory* factory, bool useContainerColorContexts, IWICBitmapDecoder* decoder,
    IWICBitmapFrameDecode* frame, IWICBitmapSource* source, std::span<const std::uint8_t> targetIccProfile,
    ImageInfoReadWriteCore::CustomExifColorSpace targetColorSpace, bool onlyWhenSourceHasColorContext);

// The source itself when it already has the target format, else a format converter over it.
rt::com_ptr<IWICBitmapSource> ConvertSourceToPixelFormatIfNeeded(IWICImagingFactory* factory, IWICBitmapSource* source,
                                                                 const WICPixelFormatGUID& target);

}  // namespace OrvinellComponent::ImageProcessingCore
