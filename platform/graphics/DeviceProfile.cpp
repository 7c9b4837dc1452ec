#include "platform/graphics/DeviceProfile.h"

#include <mutex>

#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasSwapChain.h"

namespace graphics {
namespace {

struct Default {
    std::mutex lock;
    DeviceProfile profile;
};

Default& default_profile() {
    static Default instance;
    return instance;
}

}  // namespace

DeviceProfile DefaultDeviceProfile() {
    auto& state = default_profile();
    std::lock_guard guard(state.lock);
    return state.profile;
}

void SetDefaultDeviceProfile(const DeviceProfile& profile) {
    auto& state = default_profile();
    std::lock_guard guard(state.lock);
    state.profile = profile;
}

::Microsoft::Graphics::Canvas::CanvasDevice CreateDevice(const DeviceProfile& profile, bool forceSoftwareRenderer) {
    return ::Microsoft::Graphics::Canvas::implementation::CanvasDevice::Create(profile, forceSoftwareRenderer);
}

void MarkDeviceRemoved(const ::Microsoft::Graphics::Canvas::CanvasDevice& device, HRESULT reason) {
    ::Microsoft::Graphics::Canvas::implementation::CanvasDevice::From(device).Native().Dxgi().MarkRemoved(reason);
}

int DeviceLockDepth(const ::Microsoft::Graphics::Canvas::CanvasDevice& device) {
    return ::Microsoft::Graphics::Canvas::implementation::CanvasDevice::From(device).DeviceLockObject().depth();
}

namespace {

graphics::DxgiSwapChain& nativeOf(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain) {
    auto* self = rt::try_get_self<::Microsoft::Graphics::Canvas::implementation::CanvasSwapChain>(swapChain);
    if (!self) rt::throw_hresult(E_INVALIDARG);
    return self->Native();
}

}  // namespace

void FailSwapChainBuffers(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain, HRESULT failure) {
    nativeOf(swapChain).FailBuffers(failure);
}

void FailSwapChainDescription(const ::Microsoft::Graphics::Canvas::CanvasSwapChain& swapChain, HRESULT failure) {
    nativeOf(swapChain).FailDescription(failure);
}

}  // namespace graphics
