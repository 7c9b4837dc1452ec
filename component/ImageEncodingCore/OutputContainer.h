#pragma once
// The WIC container an export or a transcode writes for its output format.
#include "component/ImageEncodingCore/ImageEncodingCore.g.h"
#include "platform/imaging/codecs/ContainerGuids.h"

namespace OrvinellComponent::ImageEncodingCore {

// Auto and values not listed keep the input's container.
inline GUID OutputContainerOf(CustomWICOutputFormat format, const GUID& inputContainer) noexcept {
    switch (format) {
        case CustomWICOutputFormat::Jpeg: return GUID_ContainerFormatJpeg;
        case CustomWICOutputFormat::Png: return GUID_ContainerFormatPng;
        case CustomWICOutputFormat::Gif: return GUID_ContainerFormatGif;
        case CustomWICOutputFormat::Tiff: return GUID_ContainerFormatTiff;
        case CustomWICOutputFormat::Bmp: return GUID_ContainerFormatBmp;
        case CustomWICOutputFormat::JpegXr: return GUID_ContainerFormatWmp;
        case CustomWICOutputFormat::Heif: return GUID_ContainerFormatHeif;
        default: return inputContainer;
    }
}

}  // namespace OrvinellComponent::ImageEncodingCore
