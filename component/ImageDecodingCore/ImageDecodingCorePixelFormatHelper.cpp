#include "component/ImageDecodingCore/ImageDecodingCorePixelFormatHelper.h"

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/PixelFormatInfoOnDemand.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/PixelFormats.h"

namespace OrvinellComponent::ImageDecodingCore {

namespace {

bool IsTenBitFormat(const WICPixelFormatGUID& format) noexcept {
    return format == GUID_WICPixelFormat32bppBGR101010 || format == GUID_WICPixelFormat32bppRGBA1010102 ||
           format == GUID_WICPixelFormat32bppRGBA1010102XR || format == GUID_WICPixelFormat32bppR10G10B10A2 ||
           format == GUID_WICPixelFormat32bppR10G10B10A2HDR10;
}

DirectXPixelFormat ChooseFromFacts(IWICImagingFactory* factory, const WICPixelFormatGUID& format,
                                   std::uint32_t maxBitsPerPixel) {
    ImageInfoReadWriteCore::PixelFormatInfoOnDemand info(rt::com_ptr<IWICImagingFactory>(factory), format);
    const std::uint32_t representation = info.NumericRepresentation();
    const std::uint32_t maxBitsPerChannel = info.MaxBitsPerChannel();
    if (representation == WICPixelFormatNumericRepresentationFixed || representation == WICPixelFormatNumericRepresentationFloat) {
        if (maxBitsPerChannel < 17 || (maxBitsPerPixel != 0 && maxBitsPerPixel < 128))
            return DirectXPixelFormat::R16G16B16A16Float;
        return DirectXPixelFormat::R32G32B32A32Float;
    }
    if (maxBitsPerPixel >= 64) {
        if (ImageInfoReadWriteCore::IsCmykPixelFormat(format)) return DirectXPixelFormat::R16G16B16A16UIntNormalized;
        return maxBitsPerChannel < 9 ? DirectXPixelFormat::B8G8R8A8UIntNormalized
                                     : DirectXPixelFormat::R16G16B16A16UIntNormalized;
    }
    return DirectXPixelFormat::B8G8R8A8UIntNormalized;
}

}  // namespace

DirectXPixelFormat ChooseDxgiFormatForWicPixelFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format,
                                                     bool allowHighPrecision, std::uint32_t maxBitsPerPixel) {
    if (!allowHighPrecision) return DirectXPixelFormat::B8G8R8A8UIntNormalized;
    if (IsTenBitFormat(format)) return DirectXPixelFormat::R10G10B10A2UIntNormalized;
    return ImageInfoReadWriteCore::OptionalRead([&] { return ChooseFromFacts(factory, format, maxBitsPerPixel); },
                                                DirectXPixelFormat::B8G8R8A8UIntNormalized);
}

DirectXPixelFormat ChooseSupportedDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, IWICImagingFactory* factory,
                                             const WICPixelFormatGUID& format) {
    const auto supported = [&](DirectXPixelFormat candidate) {
        return device.GetIsPixelFormatSupported(static_cast<std::int32_t>(candidate));
    };
    const DirectXPixelFormat chosen = ChooseDxgiFormatForWicPixelFormat(factory, format, true, 128);
    if (supported(chosen)) return chosen;
    const auto fallback = [&](DirectXPixelFormat wider) {
        return supported(wider) ? wider : DirectXPixelFormat::B8G8R8A8UIntNormalized;
    };
    if (chosen == DirectXPixelFormat::R32G32B32A32Float) return fallback(DirectXPixelFormat::R16G16B16A16Float);
    if (chosen == DirectXPixelFormat::R10G10B10A2UIntNormalized) return fallback(DirectXPixelFormat::R16G16B16A16UIntNormalized);
    return DirectXPixelFormat::B8G8R8A8UIntNormalized;
}

CanvasBufferPrecision ChooseBufferPrecisionForDxgiFormat(Win2DCore::implementation::DeviceWrapper& device,
                                                         DirectXPixelFormat dxgiFormat) {
    const auto supported = [&](CanvasBufferPrecision precision) {
        return device.GetIsBufferPrecisionSupported(static_cast<std::int32_t>(precision));
    };
    switch (dxgiFormat) {
    case DirectXPixelFormat::R16G16B16A16UIntNormalized:
        if (supported(CanvasBufferPrecision::Precision16UIntNormalized)) return CanvasBufferPrecision::Precision16UIntNormalized;
        break;
    case DirectXPixelFormat::R16G16B16A16Float:
    case DirectXPixelFormat::R10G10B10A2UIntNormalized:
        if (supported(CanvasBufferPrecision::Precision16Float)) return CanvasBufferPrecision::Precision16Float;
        break;
    case DirectXPixelFormat::R32G32B32A32Float:
        if (supported(CanvasBufferPrecision::Precision32Float)) return CanvasBufferPrecision::Precision32Float;
        if (supported(CanvasBufferPrecision::Precision16Float)) return CanvasBufferPrecision::Precision16Float;
        break;
    default:
        break;
    }
    return CanvasBufferPrecision::Precision8UIntNormalized;
}

DirectXPixelFormat WicPixelFormatToDxgiFormat(const WICPixelFormatGUID& format) noexcept {
    if (format == GUID_WICPixelFormat32bppR10G10B10A2 || format == GUID_WICPixelFormat32bppR10G10B10A2HDR10)
        return DirectXPixelFormat::R10G10B10A2UIntNormalized;
    if (format == GUID_WICPixelFormat64bppRGBA || format == GUID_WICPixelFormat64bppPRGBA)
        return DirectXPixelFormat::R16G16B16A16UIntNormalized;
    if (format == GUID_WICPixelFormat64bppRGBAHalf || format == GUID_WICPixelFormat64bppPRGBAHalf)
        return DirectXPixelFormat::R16G16B16A16Float;
    if (format == GUID_WICPixelFormat128bppRGBAFloat || format == GUID_WICPixelFormat128bppPRGBAFloat)
        return DirectXPixelFormat::R32G32B32A32Float;
    return DirectXPixelFormat::B8G8R8A8UIntNormalized;
}

}  // namespace OrvinellComponent::ImageDecodingCore
