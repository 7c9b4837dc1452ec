#pragma once
// Shared by the device-layer tests.
#include <atomic>

#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/DeviceProfile.h"
#include "tests/support/HresultOf.h"

namespace win2dcore_test {

using Wrapper = OrvinellComponent::Win2DCore::DeviceWrapper;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
namespace Impl = OrvinellComponent::Win2DCore::implementation;

// A key no other test uses.
inline rt::guid FreshKey() {
    static std::atomic<std::uint32_t> next{1};
    return rt::guid(0x5EED0000u + next++, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1});
}

}  // namespace win2dcore_test
