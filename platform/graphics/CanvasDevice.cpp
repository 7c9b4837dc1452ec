/*
 * Wraps a native Direct2D device as a Win2D device and lets each be found from the other through
 * the NativeWrappers table, keyed by the native device's IUnknown pointer. Create builds both
 * halves and registers them, GetOrCreate starts from an existing native device, and the destructor
 * removes the entry. Shared devices live in two process-wide slots under one mutex, and a slot is
 * refilled once its device is removed. Capability queries read the native device's profile, which
 * can also order them to fail. CanvasFactoryNative is the COM entrance, sending devices to
 * GetOrCreate and other resources to WrapNativeImage.
 */
#include "platform/graphics/CanvasDevice.h"

#include <mutex>

#include "platform/graphics/CanvasLock.h"
#include "platform/graphics/NativeWrappers.h"

namespace Microsoft::Graphics::Canvas::implementation {
namespace {

struct SharedDevices {
    std::mutex lock;
    Canvas::CanvasDevice devices[2]{nullptr, nullptr};  // hardware, software
};

// Never destroyed: handlers of a shared device's event may belong to libraries unloaded first.
SharedDevices& shared() {
    static SharedDevices* instance = new SharedDevices;
    return *instance;
}

// The step through ID2D1Device2 picks one fixed IUnknown base, so adding, finding and forgetting a
// wrapper use the same pointer as key.
rt::abi::IUnknown* native_identity(const graphics::D2DDevice& native) {
    return static_cast<graphics::ID2D1Device2*>(const_cast<graphics::D2DDevice*>(&native));
}

}  // namespace

// The native device must not be null: the destructor and the queries dereference it unchecked.
CanvasDevice::CanvasDevice(rt::com_ptr<graphics::D2DDevice> native) : m_native(std::move(native)) {}

// Runs while m_native still holds the native device, so the key cannot yet belong to another
// object.
CanvasDevice::~CanvasDevice() { graphics::NativeWrappers::Forget(native_identity(*m_native)); }

Canvas::CanvasDevice CanvasDevice::Create(const graphics::DeviceProfile& profile, bool forceSoftwareRenderer) {
    auto native = rt::make_self<graphics::D2DDevice>(profile, forceSoftwareRenderer);
    auto device = rt::make<CanvasDevice>(native);
    graphics::NativeWrappers::Add(native_identity(*native), device);
    return device;
}

Canvas::CanvasDevice CanvasDevice::GetOrCreate(const rt::com_ptr<graphics::D2DDevice>& native) {
    return graphics::NativeWrappers::GetOrCreate(native_identity(*native), [&] {
               return rt::IInspectable(rt::make<CanvasDevice>(native));
           }).as<Canvas::CanvasDevice>();
}

// The reference owns nothing; the caller keeps the device alive while using it.
CanvasDevice& CanvasDevice::From(const Canvas::CanvasDevice& device) {
    auto* self = rt::try_get_self<CanvasDevice>(device);
    if (!self) rt::throw_hresult(E_INVALIDARG);
    return *self;
}

Canvas::CanvasDevice CanvasDevice::CreateWithForceSoftwareRendererOption(bool forceSoftwareRenderer) {
    return Create(graphics::DefaultDeviceProfile(), forceSoftwareRenderer);
}

Canvas::CanvasDevice CanvasDevice::GetSharedDevice(bool forceSoftwareRenderer) {
    auto& state = shared();
    auto& slot = state.devices[forceSoftwareRenderer ? 1 : 0];
    {
        std::lock_guard guard(state.lock);
        if (slot && !From(slot).IsRemoved()) return slot;
    }
    // Made outside the lock, so two threads may both get here; the second check below keeps the
    // first one's device and drops the other.
    auto made = Create(graphics::DefaultDeviceProfile(), forceSoftwareRenderer);
    Canvas::CanvasDevice replaced{nullptr};
    {
        std::lock_guard guard(state.lock);
        if (slot && !From(slot).IsRemoved()) return slot;  // another thread replaced it first
        replaced = std::exchange(slot, made);
    }
    // As Win2D does, the lost shared device tells its users before it is replaced.
    if (replaced) {
        // Raised after the lock is released, so a handler may call GetSharedDevice and get the new
        // device without a deadlock. An exception is swallowed, as the caller still needs its
        // device.
        try {
            replaced.RaiseDeviceLost();
        } catch (...) {
        }
    }
    return made;
}

Canvas::CanvasDevice CanvasDevice::Device() { return rt::as_projected<Canvas::CanvasDevice>(this); }

// failingQueries is a bit mask, and a set bit wins over the answer, which the caller has already
// worked out.
bool CanvasDevice::Answer(graphics::DeviceQuery query, bool answer) const {
    const auto& profile = m_native->Profile();
    if (profile.failingQueries & query) rt::throw_hresult(profile.failure);
    return answer;
}

std::int32_t CanvasDevice::MaximumBitmapSizeInPixels() const {
    // Called only for its throw; the returned bool is not used.
    Answer(graphics::QueryMaximumBitmapSize, true);
    return m_native->Profile().maximumBitmapSize;
}

bool CanvasDevice::IsPixelFormatSupported(::Windows::Graphics::DirectX::DirectXPixelFormat pixelFormat) const {
    return Answer(graphics::QueryPixelFormat, m_native->Profile().pixelFormats.contains(static_cast<std::int32_t>(pixelFormat)));
}

bool CanvasDevice::IsBufferPrecisionSupported(CanvasBufferPrecision bufferPrecision) const {
    return Answer(graphics::QueryBufferPrecision,
                  m_native->Profile().bufferPrecisions.contains(static_cast<std::int32_t>(bufferPrecision)));
}

// A loss code alone is not enough: D2DERR_RECREATE_TARGET on a device that is still working gives
// false.
bool CanvasDevice::IsDeviceLost(std::int32_t hresult) const {
    const bool lossCode = hresult == DXGI_ERROR_DEVICE_REMOVED || hresult == DXGI_ERROR_DEVICE_HUNG ||
                          hresult == DXGI_ERROR_DEVICE_RESET || hresult == D2DERR_RECREATE_TARGET;
    return lossCode && IsRemoved();
}

void CanvasDevice::RaiseDeviceLost() {
    // Win2D refuses to report a loss that did not happen.
    if (!IsRemoved()) rt::throw_hresult(E_INVALIDARG);
    m_deviceLost(Device(), rt::IInspectable(nullptr));
}

Canvas::CanvasLock CanvasDevice::Lock() { return rt::make<CanvasLock>(rt::com_ptr<CanvasDevice>(this)); }

HRESULT CanvasDevice::GetNativeResource(graphics::ABICanvasDevice*, float, const rt::guid& iid, void** resource) noexcept {
    if (!resource) return E_POINTER;
    *resource = nullptr;
    return static_cast<graphics::ID2D1Device2*>(m_native.get())->QueryInterface(iid, resource);
}

HRESULT CanvasFactoryNative::GetOrCreate(graphics::ABICanvasDevice* device, rt::abi::IUnknown* resource, float dpi,
                                         rt::abi::IInspectable** wrapper) noexcept {
    if (!wrapper) return E_POINTER;
    *wrapper = nullptr;
    if (!resource) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        rt::com_ptr<graphics::ID2D1Device1> d2d;
        if (resource->QueryInterface(graphics::ID2D1Device1::iid, d2d.put_void()) < 0) {
            *wrapper = static_cast<rt::abi::IInspectable*>(rt::detach_abi(WrapNativeImage(device, resource, dpi)));
            return;
        }
        // Takes over the reference QueryInterface added, so it is released on the throw below as
        // well.
        const rt::IUnknown reference(d2d.detach(), rt::take_ownership);
        auto* native = rt::try_get_self<graphics::D2DDevice>(reference);
        if (!native) rt::throw_hresult(E_INVALIDARG);  // a Direct2D device of another platform
        auto device = CanvasDevice::GetOrCreate(rt::com_ptr<graphics::D2DDevice>(native));
        *wrapper = static_cast<rt::abi::IInspectable*>(rt::detach_abi(std::move(device)));
    });
}

}  // namespace Microsoft::Graphics::Canvas::implementation
