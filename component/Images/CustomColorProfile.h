#pragma once
// An image's colour profile: the Win2D profile colour management uses, where it came from, whether
// it belongs to a CMYK source, and its description, loaded on demand.
#include <mutex>

#include "component/ImageMetadata/CustomColorProfileInfo.h"
#include "component/Images/CustomColorProfile.g.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/imaging/wicapi/IWICColorContext.h"

namespace OrvinellComponent::Images::implementation {

using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ImageInfoReadWriteCore::CustomExifColorSpace;

class CustomColorProfile : public CustomColorProfileT<CustomColorProfile> {
public:
    CustomColorProfile(ColorManagementProfile profile, CustomExifColorSpace kind, bool isCmyk)
        : m_colorProfile(std::move(profile)), m_exifColorSpace(kind), m_isCmykProfile(isCmyk) {}

    ColorManagementProfile ColorProfile() const;
    CustomExifColorSpace ExifColorSpace() const;
    bool IsCmykProfile() const;
    ImageMetadata::CustomColorProfileInfo Info() const;
    void UnloadInfo();
    // Closes the Win2D profile; later reads of ColorProfile give null.
    void DisposeColorProfile();

    void LoadInfo();
    void SetInfo(const ImageMetadata::CustomColorProfileInfo& info);

    static ::Windows::Foundation::IAsyncOperation<Images::CustomColorProfile> LoadFromImageStreamAsync(
        Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream, bool loadInfo);

private:
    mutable std::recursive_mutex m_lock;
    ColorManagementProfile m_colorProfile;
    const CustomExifColorSpace m_exifColorSpace;
    const bool m_isCmykProfile;
    ImageMetadata::CustomColorProfileInfo m_info{nullptr};
};

Images::CustomColorProfile CreateCustomColorProfile(ColorManagementProfile profile, CustomExifColorSpace kind, bool isCmyk);
// Null for a null context.
Images::CustomColorProfile CreateCustomColorProfileFromWicColorContext(Win2DCore::implementation::DeviceWrapper& device,
                                                                       IWICColorContext* context, bool isCmyk, bool loadInfo);

// Named ICC profiles of one space are the same colours; custom ones never compare equal.
bool AreColorProfilesEquivalent(const ColorManagementProfile& a, const ColorManagementProfile& b) noexcept;
bool AreColorSpacesEquivalent(const ColorManagementProfile& profileA, CanvasColorSpace spaceA,
                              const ColorManagementProfile& profileB, CanvasColorSpace spaceB);
// Null when the two descriptions are the same; the caller sets the effect's source.
ColorManagementEffect CreateColorConversionEffectIfNeeded(const ColorManagementProfile& profileA, CanvasColorSpace spaceA,
                                                          const ColorManagementProfile& profileB, CanvasColorSpace spaceB,
                                                          bool bestQuality);

}  // namespace OrvinellComponent::Images::implementation
