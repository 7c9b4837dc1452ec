#pragma once
// What a loaded frame's pixels are (format, profile, HDR, white levels) and the realizer options
// every realizer of its export graph reads.
#include <cstdint>

#include "component/Effects/EffectRealizerOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Win2DCore/DeviceWrapper.h"

namespace OrvinellComponent::ImageEncoding::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

struct ExportImageColorInfo {
    DirectXPixelFormat PixelFormat = DirectXPixelFormat::B8G8R8A8UIntNormalized;
    CanvasColorSpace NaturalColorSpace = CanvasColorSpace::Srgb;
    ColorManagementProfile ColorProfile{nullptr};            // still to be applied to the pixels
    ColorManagementProfile ProcessingColorProfile{nullptr};  // by which the pixels are read
    bool IsHdr = false;
    bool TreatAsHdr = false;
    float HdrReferenceLuminance = 0.0F;
    float SdrLuminance = 0.0F;
};

bool IsBitmapHdr(const Images::CustomCanvasVirtualBitmap& bitmap);
bool ShouldTreatBitmapAsHdr(const Images::CustomCanvasVirtualBitmap& bitmap, CustomTreatImageAsHdr treatImageAsHdr);
ExportImageColorInfo GetExportImageColorInfo(const Images::CustomCanvasVirtualBitmap& bitmap,
                                             CustomExportColorProfileOption colorProfileOption,
                                             bool ignoreColorProfileIfDoesNotMatchPixelFormat,
                                             CustomTreatImageAsHdr treatImageAsHdr, float defaultHdrReferenceLuminance);
Effects::EffectRealizerOptions CreateExportEffectRealizerOptions(const Win2DCore::DeviceWrapper& device,
                                                                 std::uint32_t maxBitsPerChannel, bool treatAsHdr,
                                                                 float sdrLuminance, float bitmapHdrReferenceLuminance,
                                                                 const ExportImageColorInfo& colorInfo,
                                                                 const ColorManagementProfile& processingColorProfile,
                                                                 DirectXPixelFormat outputDxgiFormat, bool isHdrOutput,
                                                                 const ImageEncoding::CustomExportOptions& options);

}  // namespace OrvinellComponent::ImageEncoding::implementation
