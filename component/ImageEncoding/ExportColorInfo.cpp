#include "component/ImageEncoding/ExportColorInfo.h"

#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageEncoding::implementation {

bool IsBitmapHdr(const Images::CustomCanvasVirtualBitmap& /*bitmap*/) { rt::throw_hresult(E_NOTIMPL); }

bool ShouldTreatBitmapAsHdr(const Images::CustomCanvasVirtualBitmap& /*bitmap*/,
                            CustomTreatImageAsHdr /*treatImageAsHdr*/) {
    rt::throw_hresult(E_NOTIMPL);
}

ExportImageColorInfo GetExportImageColorInfo(const Images::CustomCanvasVirtualBitmap& /*bitmap*/,
                                             CustomExportColorProfileOption /*colorProfileOption*/,
                                             bool /*ignoreColorProfileIfDoesNotMatchPixelFormat*/,
                                             CustomTreatImageAsHdr /*treatImageAsHdr*/,
                                             float /*defaultHdrReferenceLuminance*/) {
    rt::throw_hresult(E_NOTIMPL);
}

Effects::EffectRealizerOptions CreateExportEffectRealizerOptions(
    const Win2DCore::DeviceWrapper& /*device*/, std::uint32_t /*maxBitsPerChannel*/, bool /*treatAsHdr*/,
    float /*sdrLuminance*/, float /*bitmapHdrReferenceLuminance*/, const ExportImageColorInfo& /*colorInfo*/,
    const ColorManagementProfile& /*processingColorProfile*/, DirectXPixelFormat /*outputDxgiFormat*/,
    bool /*isHdrOutput*/, const ImageEncoding::CustomExportOptions& /*options*/) {
    rt::throw_hresult(E_NOTIMPL);
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
