#pragma once
// Shared by the tests of colour-managed bitmaps: streams over bytes, devices with chosen abilities.
#include "WicSupport.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/DeviceProfile.h"

namespace images_test {

using ::Windows::Storage::Streams::IRandomAccessStream;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;

using wic_support::RandomAccessStreamOver;

inline rt::com_ptr<DeviceWrapperImpl> WrapperWith(const graphics::DeviceProfile& profile) {
    return rt::make_self<DeviceWrapperImpl>(graphics::CreateDevice(profile));
}

}  // namespace images_test
