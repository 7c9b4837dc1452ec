#pragma once
// What the rendering writers' tests share: devices of chosen capabilities (as the caller's or as
// the export's own), sources of any size, and the option records.
#include <gtest/gtest.h>

#include <optional>

#include "component/ImageEncoding/CustomExportFrameOptions.h"
#include "component/ImageEncoding/CustomExportOptions.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/DeviceProfile.h"
#include "tests/platform/graphics/canvas/PatternSource.h"

namespace export_render {

namespace Impl = OrvinellComponent::ImageEncoding::implementation;
using DeviceWrapper = OrvinellComponent::Win2DCore::DeviceWrapper;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
using OrvinellComponent::ImageEncoding::CustomExportFrameOptions;
using OrvinellComponent::ImageEncoding::CustomExportOptions;

inline CustomExportOptions Options() { return rt::make<Impl::CustomExportOptions>(); }
inline CustomExportFrameOptions FrameOptions() { return rt::make<Impl::CustomExportFrameOptions>(); }

inline DeviceWrapper CallerDevice(const graphics::DeviceProfile& profile = {}) {
    return rt::make<DeviceWrapperImpl>(graphics::CreateDevice(profile));
}

inline DeviceWrapper ExportDevice(bool software) {
    return DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kExportDeviceKey, software);
}

// The export's own devices made again with `profile` for the scope (the registry replaces a lost
// device), and with the default profile again after it.
class ScopedExportDevices {
public:
    explicit ScopedExportDevices(const graphics::DeviceProfile& profile) {
        m_profile.emplace(profile);
        Renew();
    }
    ~ScopedExportDevices() {
        m_profile.reset();
        Renew();
    }
    ScopedExportDevices(const ScopedExportDevices&) = delete;
    ScopedExportDevices& operator=(const ScopedExportDevices&) = delete;

private:
    static void Renew() {
        for (const bool software : {false, true}) graphics::MarkDeviceRemoved(ExportDevice(software).Device());
    }
    std::optional<graphics::ScopedDefaultDeviceProfile> m_profile;
};

// Sources of any size whose pixels are made as they are asked for.
using canvas_test::PatternSource;

}  // namespace export_render
