// The capability statics of Win2D classes, answered from the device's profile.
#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasImage.h"
#include "platform/graphics/ColorManagementEffect.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/HdrToneMapEffect.h"

namespace Microsoft::Graphics::Canvas::implementation {

bool CanvasImage::IsHistogramSupported(const Canvas::CanvasDevice& device) {
    const auto& self = CanvasDevice::From(device);
    return self.Answer(graphics::QueryHistogram, self.Native().Profile().histogram);
}

}  // namespace Microsoft::Graphics::Canvas::implementation

namespace Microsoft::Graphics::Canvas::Effects::implementation {

using Canvas::implementation::CanvasDevice;

bool ColorManagementEffect::IsBestQualitySupported(const Canvas::CanvasDevice& device) {
    const auto& self = CanvasDevice::From(device);
    return self.Answer(graphics::QueryBestQualityColorManagement, self.Native().Profile().bestQualityColorManagement);
}

bool ColorManagementProfile::IsSupported(ColorManagementProfileType type, const Canvas::CanvasDevice& device) {
    const auto& self = CanvasDevice::From(device);
    switch (type) {
        case ColorManagementProfileType::Icc:
        case ColorManagementProfileType::Simple: return self.Answer(graphics::QueryColorProfileSupport, true);
        case ColorManagementProfileType::Extended:
            return self.Answer(graphics::QueryColorProfileSupport, self.Native().Profile().extendedColorProfiles);
    }
    return self.Answer(graphics::QueryColorProfileSupport, false);
}

// The effect is part of the system or not; no device is asked.
bool HdrToneMapEffect::IsSupported() {
    const auto profile = graphics::DefaultDeviceProfile();
    if (profile.failingQueries & graphics::QueryHdrToneMap) rt::throw_hresult(profile.failure);
    return profile.hdrToneMap;
}

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
