#pragma once
// What a CPU device reports about itself, and the controls that let tests reach the paths of
// weaker or failing devices: chosen capabilities, failing capability queries, removal of a
// device, and swap chains whose back buffers cannot be had.
#include <cstdint>
#include <set>

#include "platform/graphics/Microsoft.Graphics.Canvas.decl.g.h"
#include "platform/runtime/api.h"
#include "platform/runtime/hresult.h"

namespace graphics {

// Capability questions, as bits of DeviceProfile::failingQueries.
enum DeviceQuery : std::uint32_t {
    QueryMaximumBitmapSize = 1u << 0,
    QueryPixelFormat = 1u << 1,
    QueryBufferPrecision = 1u << 2,
    QueryBestQualityColorManagement = 1u << 3,
    QueryColorProfileSupport = 1u << 4,
    QueryHistogram = 1u << 5,
    QueryHdrToneMap = 1u << 6,
};

struct DeviceProfile {
    // The CPU renderer's own answers: everything supported, bitmaps up to 16384 pixels a side.
    std::int32_t maximumBitmapSize = 16384;
    std::set<std::int32_t> pixelFormats{87, 24, 11, 10, 2};  // DXGI format numbers
    std::set<std::int32_t> bufferPrecisions{0, 1, 2, 3, 4};  // CanvasBufferPrecision values
    bool bestQualityColorManagement = true;
    bool extendedColorProfiles = true;  // ICC and Simple profiles are always supported
    bool histogram = true;
    bool hdrToneMap = true;
    // Queries that fail with `failure` instead of answering.
    std::uint32_t failingQueries = 0;
    HRESULT failure = E_FAIL;
};

// The profile of devices that the CanvasDevice statics make, and of the device-independent
// tone-mapping question. Starts as the CPU renderer's profile.
RT_API DeviceProfile DefaultDeviceProfile();
RT_API void SetDefaultDeviceProfile(const DeviceProfile& profile);

// Replaces the default profile for a scope.
class ScopedDefaultDeviceProfile {
public:
    explicit ScopedDefaultDeviceProfile(const DeviceProfile& profile) : m_saved(DefaultDeviceProfile()) {
        SetDefaultDeviceProfile(profile);
    }
    ~ScopedDefaultDeviceProfile() { SetDefaultDeviceProfile(m_saved); }
    ScopedDefaultDeviceProfile(const ScopedDefaultDeviceProfile&) = delete;
    ScopedDefaultDeviceProfile& operator=(const ScopedDefaultDeviceProfile&) = delete;

private:
    DeviceProfile m_saved;
};

// A new device with the given profile, not shared.
RT_API ::Microsoft::Graphics::Canvas::CanvasDevice CreateDevice(const DeviceProfile& profile,
                                                                bool forceSoftwareRenderer = false);

// From now on the device's GetDeviceRemovedReason answers `reason`.
RT_API void MarkDeviceRemoved(const ::Microsoft::Graphics::Canvas::CanvasDevice& device,
                              HRESULT reason = DXGI_ERROR_DEVICE_REMOVED);

// How many CanvasLock objects currently hold the device's lock.
RT_API int DeviceLockDepth(const ::Microsoft::Graphics::Canvas::CanvasDevice& device);

// From now on GetBuffer of the swap chain fails with `failure` (S_OK restores it).
RT_API void FailSwapChainBuffers(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain, HRESULT failure);
// From now on GetDesc1 of the swap chain fails with `failure` (S_OK restores it).
RT_API void FailSwapChainDescription(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain, HRESULT failure);

}  // namespace graphics
