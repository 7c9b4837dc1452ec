/*
 * Carries a caller's decoding choices to the code that picks a source and to the load context.
 * Every property is read and written through the Get and Set of Core::LockedFields, so no accessor
 * touches a field directly. The load context reads the options step by step instead of copying
 * them first, so they should be settled before a load starts.
 */
#pragma once
// The choices that steer how an image is decoded into a CustomCanvasVirtualBitmap. Values are
// stored as given; the loader decides what an out-of-range value means.
#include <cstdint>

#include "component/Core/LockedFields.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"

namespace OrvinellComponent::Images::implementation {

class CustomCanvasVirtualBitmapLoadOptions
    : public CustomCanvasVirtualBitmapLoadOptionsT<CustomCanvasVirtualBitmapLoadOptions>,
      private Core::LockedFields {
public:
    bool AllowHighPrecisionPixelFormat() const { return Get(m_allowHighPrecisionPixelFormat); }
    void AllowHighPrecisionPixelFormat(bool value) { Set(m_allowHighPrecisionPixelFormat, value); }
    std::uint32_t PreferredMaxBitsPerPixel() const { return Get(m_preferredMaxBitsPerPixel); }
    void PreferredMaxBitsPerPixel(std::uint32_t value) { Set(m_preferredMaxBitsPerPixel, value); }
    bool IncludeColorProfile() const { return Get(m_includeColorProfile); }
    void IncludeColorProfile(bool value) { Set(m_includeColorProfile, value); }
    bool IncludeColorProfileInfo() const { return Get(m_includeColorProfileInfo); }
    void IncludeColorProfileInfo(bool value) { Set(m_includeColorProfileInfo, value); }
    CustomApplyColorProfileOption ApplyColorProfileOption() const { return Get(m_applyColorProfileOption); }
    void ApplyColorProfileOption(CustomApplyColorProfileOption value) { Set(m_applyColorProfileOption, value); }
    CustomPreviewOption PreviewOption() const { return Get(m_previewOption); }
    void PreviewOption(CustomPreviewOption value) { Set(m_previewOption, value); }
    bool ForceCanvasBitmap() const { return Get(m_forceCanvasBitmap); }
    void ForceCanvasBitmap(bool value) { Set(m_forceCanvasBitmap, value); }

private:
    bool m_allowHighPrecisionPixelFormat = false;
    // In bits for a whole pixel: four 8-bit channels make 32, so the default budget just holds
    // B8G8R8A8.
    std::uint32_t m_preferredMaxBitsPerPixel = 32;
    // When false the bitmap gets no profile, though the load may still read one to convert CMYK.
    bool m_includeColorProfile = true;
    bool m_includeColorProfileInfo = true;
    CustomApplyColorProfileOption m_applyColorProfileOption = CustomApplyColorProfileOption::CmykWithCmykProfile;
    // With Frame, PickSource returns the frame without asking for a preview.
    CustomPreviewOption m_previewOption = CustomPreviewOption::Frame;
    // Still yields a virtual bitmap when the image is larger than the device allows.
    bool m_forceCanvasBitmap = false;
};

}  // namespace OrvinellComponent::Images::implementation

namespace OrvinellComponent::Images {

// Options with their defaults, for the component's own loads.
inline CustomCanvasVirtualBitmapLoadOptions MakeCustomCanvasVirtualBitmapLoadOptions() {
    return rt::make<implementation::CustomCanvasVirtualBitmapLoadOptions>();
}

}  // namespace OrvinellComponent::Images
