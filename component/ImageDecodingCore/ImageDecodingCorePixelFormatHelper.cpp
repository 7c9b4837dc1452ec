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

std::int32_t ChooseFromFacts(IWICImagingFactory* factory, const WICPixelFormatGUID& format, std::uint32_t maxBitsPerPixel) {
    ImageInfoReadWriteCore::PixelFormatInfoOnDemand info(rt::com_ptr<IWICImagingFactory>(factory), format);
    const std::uint32_t representation = info.NumericRepresentation();
    const std::uint32_t maxBitsPerChannel = info.MaxBitsPerChannel();
    if (representation == WICPixelFormatNumericRepresentationFixed || representation == WICPixelFormatNumericRepresentationFloat) {
        if (maxBitsPerChannel < 17 || (maxBitsPerPixel != 0 && maxBitsPerPixel < 128)) return DxgiFormat::R16G16B16A16Float;
        return DxgiFormat::R32G32B32A32Float;
    }
    if (maxBitsPerPixel >= 64) {
        if (ImageInfoReadWriteCore::IsCmykPixelFormat(format)) return DxgiFormat::R16G16B16A16UNorm;
        return maxBitsPerChannel < 9 ? DxgiFormat::B8G8R8A8UNorm : DxgiFormat::R16G16B16A16UNorm;
    }
    return DxgiFormat::B8G8R8A8UNorm;
}

}  // namespace

std::int32_t ChooseDxgiFormatForWicPixelFormat(IWICImagingFactory* factory, const WICPixelFormatGUID& format,
                                               bool allowHighPrecision, std::uint32_t maxBitsPerPixel) {
    if (!allowHighPrecision) return DxgiFormat::B8G8R8A8UNorm;
    if (IsTenBitFormat(format)) return DxgiFormat::R10G10B10A2UNorm;
    return ImageInfoReadWriteCore::OptionalRead([&] { return ChooseFromFacts(factory, format, maxBitsPerPixel); },
                                                DxgiFormat::B8G8R8A8UNorm);
}

std::int32_t ChooseSupportedDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, IWICImagingFactory* factory,
                                       const WICPixelFormatGUID& format) {
    const std::int32_t chosen = ChooseDxgiFormatForWicPixelFormat(factory, format, true, 128);
    if (device.GetIsPixelFormatSupported(chosen)) return chosen;
    const auto fallback = [&](std::int32_t wider) {
        return device.GetIsPixelFormatSupported(wider) ? wider : DxgiFormat::B8G8R8A8UNorm;
    };
    if (chosen == DxgiFormat::R32G32B32A32Float) return fallback(DxgiFormat::R16G16B16A16Float);
    if (chosen == DxgiFormat::R10G10B10A2UNorm) return fallback(DxgiFormat::R16G16B16A16UNorm);
    return DxgiFormat::B8G8R8A8UNorm;
}

std::int32_t ChooseBufferPrecisionForDxgiFormat(Win2DCore::implementation::DeviceWrapper& device, std::int32_t dxgiFormat) {
    const auto supported = [&](std::int32_t precision) { return device.GetIsBufferPrecisionSupported(precision); };
    switch (dxgiFormat) {
    case DxgiFormat::R16G16B16A16UNorm:
        if (supported(BufferPrecision::Precision16UIntNormalized)) return BufferPrecision::Precision16UIntNormalized;
        break;
    case DxgiFormat::R16G16B16A16Float:
    case DxgiFormat::R10G10B10A2UNorm:
        if (supported(BufferPrecision::Precision16Float)) return BufferPrecision::Precision16Float;
        break;
    case DxgiFormat::R32G32B32A32Float:
        if (supported(BufferPrecision::Precision32Float)) return BufferPrecision::Precision32Float;
        if (supported(BufferPrecision::Precision16Float)) return BufferPrecision::Precision16Float;
        break;
    default:
        break;
    }
    return BufferPrecision::Precision8UIntNormalized;
}

std::int32_t WicPixelFormatToDxgiFormat(const WICPixelFormatGUID& format) noexcept {
    if (format == GUID_WICPixelFormat32bppR10G10B10A2 || format == GUID_WICPixelFormat32bppR10G10B10A2HDR10)
        return DxgiFormat::R10G10B10A2UNorm;
    if (format == GUID_WICPixelFormat64bppRGBA || format == GUID_WICPixelFormat64bppPRGBA) return DxgiFormat::R16G16B16A16UNorm;
    if (format == GUID_WICPixelFormat64bppRGBAHalf || format == GUID_WICPixelFormat64bppPRGBAHalf)
        return DxgiFormat::R16G16B16A16Float;
    if (format == GUID_WICPixelFormat128bppRGBAFloat || format == GUID_WICPixelFormat128bppPRGBAFloat)
        return DxgiFormat::R32G32B32A32Float;
    return DxgiFormat::B8G8R8A8UNorm;
}

}  // namespace OrvinellComponent::ImageDecodingCore
