#pragma once
// The ICC profiles of the colour transformer, as lcms2 handles: those of colour contexts, the
// named EXIF colour spaces, and the built-in profile of CMYK pixels without one.
#include <memory>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICColorContext.h"
#include "platform/runtime/api.h"

namespace imaging::transform {

// lcms2 profile handles; lcms2.h itself stays out of headers (its TRUE and FALSE macros clash
// with the platform's constants).
struct ProfileCloser {
    void operator()(void* profile) const noexcept;
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// sRGB; Adobe RGB (1998): D65, the 1998 primaries, gamma 563/256; the built-in CMYK profile.
Profile CreateSrgbProfile();
Profile CreateAdobeRgbProfile();
Profile CreateDefaultCmykProfile();

// ICC bytes of the profile a format gets when the pixels carry none; empty for HDR10. The
// CMYK one is made here with lcms2 (no file of the system is read): a LUT profile whose colours
// follow the multiplicative model of the conversion without a profile, so the two agree.
RT_API std::vector<std::uint8_t> DefaultColorProfileBytes(DefaultColorContext context);

// What a colour context names, as a comparable key: its EXIF number or its ICC bytes.
struct ContextKey {
    WICColorContextType type = WICColorContextUninitialized;
    UINT exifColorSpace = 0;
    std::vector<std::uint8_t> profile;
    friend bool operator==(const ContextKey&, const ContextKey&) = default;
};
[[nodiscard]] HRESULT ReadContext(IWICColorContext* context, ContextKey& key) noexcept;

// Whether an RGB profile's tone curves are all the identity, as for the scRGB default: float
// pixels are then its values as they are, not the linear form of them.
bool HasLinearTransfer(const Profile& profile);

// The profile to use for pixels of the given colour model under a context: EXIF 2 is Adobe
// RGB and any other EXIF number sRGB; a profile whose colour space does not suit the pixels
// (or bytes lcms2 cannot read) gives way to the model's default.
Profile OpenProfile(const ContextKey& key, ColorModel pixels);

}  // namespace imaging::transform
