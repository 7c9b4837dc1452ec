/*
 * Pairs a Win2D colour profile with its Exif kind, a CMYK flag and an optional description, and
 * works out whether two colour descriptions differ enough to need a conversion. Loading runs from
 * a stream through a decoder, the first frame and its WIC colour context to a finished record. The
 * profile and the description can change later, so both are read and written under m_lock. The
 * equivalence checks compare named spaces, and the conversion builder returns no effect when they
 * find a match.
 */
#include "component/Images/CustomColorProfile.h"

#include "component/Core/WinrtHelpers.h"
#include "component/ImageDecodingCore/ImageDecodingCoreDirectXHelper.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/Images/CustomCanvasVirtualBitmapSourcePicking.h"

namespace OrvinellComponent::Images::implementation {

namespace {

using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffectQuality;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfileType;

ColorManagementProfile ProfileOrSpace(const ColorManagementProfile& profile, CanvasColorSpace space) {
    return profile ? profile : ColorManagementProfile(space);
}

}  // namespace

ColorManagementProfile CustomColorProfile::ColorProfile() const {
    std::lock_guard lock(m_lock);
    return m_colorProfile;
}

// Needs no lock, since m_exifColorSpace is const and set by the constructor; the same holds for
// m_isCmykProfile.
CustomExifColorSpace CustomColorProfile::ExifColorSpace() const { return m_exifColorSpace; }
bool CustomColorProfile::IsCmykProfile() const { return m_isCmykProfile; }

ImageMetadata::CustomColorProfileInfo CustomColorProfile::Info() const {
    std::lock_guard lock(m_lock);
    return m_info;
}

void CustomColorProfile::UnloadInfo() { SetInfo(nullptr); }

void CustomColorProfile::SetInfo(const ImageMetadata::CustomColorProfileInfo& info) {
    std::lock_guard lock(m_lock);
    m_info = info;
}

void CustomColorProfile::DisposeColorProfile() {
    // Works on a copy so that Close runs without m_lock held. A second call finds null and closes
    // nothing.
    const ColorManagementProfile profile = ColorProfile();
    if (profile) profile.as<::Windows::Foundation::IClosable>().Close();
    std::lock_guard lock(m_lock);
    m_colorProfile = nullptr;
}

void CustomColorProfile::LoadInfo() {
    // The Exif kind decides first: sRGB and Adobe RGB get named descriptions, and only Unknown
    // goes on to look at the profile itself. Any other kind clears the description.
    const ColorManagementProfile profile = ColorProfile();
    switch (m_exifColorSpace) {
    case CustomExifColorSpace::Srgb:
        return SetInfo(ImageMetadata::MakeNamedColorProfileInfo(1));
    case CustomExifColorSpace::AdobeRgb:
        return SetInfo(ImageMetadata::MakeNamedColorProfileInfo(2));
    case CustomExifColorSpace::Unknown:
        break;
    default:
        return SetInfo(nullptr);
    }
    // From here on a missing profile, or a custom one without ICC bytes, leaves the earlier
    // description in place instead of clearing it.
    if (!profile) return;
    const CanvasColorSpace space = profile.ColorSpace();
    if (space == CanvasColorSpace::Srgb) return SetInfo(ImageMetadata::MakeNamedColorProfileInfo(1));
    if (space == CanvasColorSpace::ScRgb) return SetInfo(ImageMetadata::MakeNamedColorProfileInfo(3));
    const auto bytes = profile.IccProfile();
    if (bytes.size() != 0) SetInfo(ImageMetadata::ParseIccProfileInfo({bytes.data(), bytes.size()}));
}

::Windows::Foundation::IAsyncOperation<Images::CustomColorProfile> CustomColorProfile::LoadFromImageStreamAsync(
    Win2DCore::DeviceWrapper device, ::Windows::Storage::Streams::IRandomAccessStream stream, bool loadInfo) {
    if (!device) rt::throw_hresult(E_INVALIDARG);
    co_await rt::resume_background();
    const auto opened = OpenDecoderOverStream(stream);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::check_hresult(opened.decoder->GetFrame(0, frame.put()));
    const auto context = ImageInfoReadWriteCore::GetFramePrimaryColorContext(opened.factory.get(), frame.get());
    // An image without a colour context is a normal result, given as null, not an error.
    if (!context) co_return nullptr;
    const bool isCmyk = ImageInfoReadWriteCore::IsCmykPixelFormat(ImageInfoReadWriteCore::GetPixelFormat(frame.get()));
    co_return CreateCustomColorProfileFromWicColorContext(Win2DCore::implementation::DeviceWrapper::From(device), context.get(),
                                                          isCmyk, loadInfo);
}

Images::CustomColorProfile CreateCustomColorProfile(ColorManagementProfile profile, CustomExifColorSpace kind, bool isCmyk) {
    return rt::make<CustomColorProfile>(std::move(profile), kind, isCmyk);
}

Images::CustomColorProfile CreateCustomColorProfileFromWicColorContext(Win2DCore::implementation::DeviceWrapper& device,
                                                                       IWICColorContext* context, bool isCmyk, bool loadInfo) {
    if (!context) return nullptr;
    auto profile = ImageDecodingCore::CreateColorManagementProfileFromWicColorProfile(device, context);
    const auto kind = ImageInfoReadWriteCore::GetCustomExifColorSpace(context);
    auto record = rt::make_self<CustomColorProfile>(std::move(profile), kind, isCmyk);
    // Done before the record is handed out, so the caller finds the description ready; otherwise
    // LoadInfo can be called later.
    if (loadInfo) record->LoadInfo();
    return rt::as_projected<Images::CustomColorProfile>(record);
}

bool AreColorProfilesEquivalent(const ColorManagementProfile& a, const ColorManagementProfile& b) noexcept {
    // This also makes two null profiles equal; a null against a real profile is different.
    if (a == b) return true;
    if (!a || !b) return false;
    try {
        // Only ICC profiles are compared by space. As the function is noexcept, a profile that
        // raises while being read counts as different, which at worst costs a conversion.
        if (a.Type() != ColorManagementProfileType::Icc || b.Type() != ColorManagementProfileType::Icc) return false;
        const CanvasColorSpace space = a.ColorSpace();
        return space == b.ColorSpace() && space != CanvasColorSpace::Custom;
    } catch (...) {
        return false;
    }
}

bool AreColorSpacesEquivalent(const ColorManagementProfile& profileA, CanvasColorSpace spaceA,
                              const ColorManagementProfile& profileB, CanvasColorSpace spaceB) {
    if (profileA && profileB) return AreColorProfilesEquivalent(profileA, profileB);
    if (!profileA && !profileB) return spaceA == spaceB;
    // One side has only a named space here. An ICC profile reporting Srgb matches a bare Srgb on
    // the other side, so no conversion is made; a Custom profile matches nothing.
    const ColorManagementProfile& profile = profileA ? profileA : profileB;
    const CanvasColorSpace other = profileA ? spaceB : spaceA;
    if (profile.Type() != ColorManagementProfileType::Icc) return false;
    const CanvasColorSpace space = profile.ColorSpace();
    return space != CanvasColorSpace::Custom && space == other;
}

ColorManagementEffect CreateColorConversionEffectIfNeeded(const ColorManagementProfile& profileA, CanvasColorSpace spaceA,
                                                          const ColorManagementProfile& profileB, CanvasColorSpace spaceB,
                                                          bool bestQuality) {
    if (AreColorSpacesEquivalent(profileA, spaceA, profileB, spaceB)) return nullptr;
    ColorManagementEffect effect;
    effect.SourceColorProfile(ProfileOrSpace(profileA, spaceA));
    effect.OutputColorProfile(ProfileOrSpace(profileB, spaceB));
    if (bestQuality && effect.Quality() != ColorManagementEffectQuality::Best) effect.Quality(ColorManagementEffectQuality::Best);
    return effect;
}

}  // namespace OrvinellComponent::Images::implementation
