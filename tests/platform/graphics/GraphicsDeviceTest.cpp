// The CPU device as Win2D's consumers see it: shared devices, profiles, native interop, the device
// lock and swap chains.
#include <gtest/gtest.h>

#include "platform/graphics/CanvasNative.h"
#include "platform/graphics/DeviceProfile.h"
#include "platform/graphics/Direct2D.h"
#include "platform/graphics/Direct3D11.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"
#include "platform/graphics/Windows.Graphics.DirectX.g.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace ::Microsoft::Graphics::Canvas;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;
using ::Windows::Graphics::DirectX::Direct3D11::IDirect3DSurface;

// Fetches the native object behind a wrapper as interface T, first asking the wrapper for its
// native access interface and then that for the resource. A failure in either step throws its
// HRESULT, so asking for an interface the object lacks surfaces as E_NOINTERFACE.
template <typename T>
rt::com_ptr<T> Native(const rt::IInspectable& wrapper) {
    rt::com_ptr<graphics::ICanvasResourceWrapperNative> native;
    rt::check_hresult(wrapper.abi()->QueryInterface(graphics::ICanvasResourceWrapperNative::iid, native.put_void()));
    rt::com_ptr<T> resource;
    rt::check_hresult(native->GetNativeResource(nullptr, 0, T::iid, resource.put_void()));
    return resource;
}

// Goes from the wrapper to the Direct2D device, on to its DXGI device and then to Direct3D 11,
// where the removal reason can be read. S_OK means the device has not been removed.
[[nodiscard]] HRESULT RemovedReason(const CanvasDevice& device) {
    rt::com_ptr<graphics::IDXGIDevice> dxgi;
    rt::check_hresult(
        Native<graphics::ID2D1Device1>(device).try_as<graphics::ID2D1Device2>()->GetDxgiDevice(dxgi.put()));
    return dxgi.try_as<graphics::ID3D11Device>()->GetDeviceRemovedReason();
}

TEST(CanvasDevice, SharedDeviceIsOnePerFlagAndReplacedWhenLost) {
    auto hardware = CanvasDevice::GetSharedDevice(false);
    EXPECT_EQ(hardware, CanvasDevice::GetSharedDevice(false));
    auto software = CanvasDevice::GetSharedDevice(true);
    // The force-software flag selects between two separate shared devices, so losing one need not
    // replace the other.
    EXPECT_NE(hardware, software);
    EXPECT_TRUE(software.ForceSoftwareRenderer());
    EXPECT_EQ(hardware, hardware.Device());

    int lost = 0;
    const auto token = hardware.DeviceLost([&](const CanvasDevice& sender, const rt::IInspectable&) {
        EXPECT_EQ(sender, hardware);
        ++lost;
    });
    graphics::MarkDeviceRemoved(hardware);
    // Asking for the shared device is what swaps out a removed one; the old object is not revived,
    // and callers holding it must fetch the new one.
    auto replacement = CanvasDevice::GetSharedDevice(false);
    EXPECT_NE(replacement, hardware);
    EXPECT_EQ(lost, 1) << "the lost shared device is told once, as it is replaced";
    // A further request finds the healthy replacement, so the old device does not raise its event
    // again.
    EXPECT_EQ(CanvasDevice::GetSharedDevice(false), replacement);
    EXPECT_EQ(lost, 1);
    // The handler refers to locals of this test, so it is unregistered before they go out of
    // scope.
    hardware.DeviceLost(token);
}

TEST(CanvasDevice, RaiseDeviceLostOnlyForARemovedDevice) {
    // Works on a device of its own, so that marking it removed does not disturb the shared one.
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    int lost = 0;
    device.DeviceLost([&](const CanvasDevice&, const rt::IInspectable&) { ++lost; });
    EXPECT_EQ(CodeOf([&] { device.RaiseDeviceLost(); }), E_INVALIDARG);
    // A device-loss code is not enough by itself: the device must also really be removed. The
    // E_FAIL check below covers the opposite case, a removed device with an unrelated code.
    EXPECT_FALSE(device.IsDeviceLost(DXGI_ERROR_DEVICE_REMOVED));

    // The reason given here differs from the code asked about next. Any mismatch between two loss
    // codes does not matter, since the answer is still true.
    graphics::MarkDeviceRemoved(device, DXGI_ERROR_DEVICE_HUNG);
    EXPECT_TRUE(device.IsDeviceLost(DXGI_ERROR_DEVICE_REMOVED));
    EXPECT_FALSE(device.IsDeviceLost(E_FAIL));
    device.RaiseDeviceLost();
    EXPECT_EQ(lost, 1);
}

TEST(CanvasDevice, CpuProfileSupportsEverythingAsked) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    EXPECT_EQ(device.MaximumBitmapSizeInPixels(), 16384);
    for (auto format : {DirectXPixelFormat::B8G8R8A8UIntNormalized, DirectXPixelFormat::R10G10B10A2UIntNormalized,
                        DirectXPixelFormat::R16G16B16A16UIntNormalized, DirectXPixelFormat::R16G16B16A16Float,
                        DirectXPixelFormat::R32G32B32A32Float})
        EXPECT_TRUE(device.IsPixelFormatSupported(format)) << static_cast<int>(format);
    EXPECT_FALSE(device.IsPixelFormatSupported(DirectXPixelFormat::Unknown));
    // Walks the raw enum values, from Precision8UIntNormalized at 0 to Precision32Float at 4.
    for (int precision = 0; precision <= 4; ++precision)
        EXPECT_TRUE(device.IsBufferPrecisionSupported(static_cast<CanvasBufferPrecision>(precision)));
    EXPECT_TRUE(CanvasImage::IsHistogramSupported(device));
    EXPECT_TRUE(Effects::ColorManagementEffect::IsBestQualitySupported(device));
    EXPECT_TRUE(Effects::ColorManagementProfile::IsSupported(Effects::ColorManagementProfileType::Extended, device));
    EXPECT_TRUE(Effects::HdrToneMapEffect::IsSupported());
    // A null device is refused with an error rather than answered with false.
    EXPECT_EQ(CodeOf([] { CanvasImage::IsHistogramSupported(nullptr); }), E_INVALIDARG);
}

TEST(CanvasDevice, ChosenProfileAndFailingQueries) {
    graphics::DeviceProfile profile;
    profile.maximumBitmapSize = 2048;
    // The two lists hold raw enum values and name all that is supported. Whatever is left out is
    // refused, as the float format and the 32-bit float precision are below.
    profile.pixelFormats = {87};
    profile.bufferPrecisions = {0};
    profile.histogram = false;
    profile.extendedColorProfiles = false;
    // A query named here fails with the profile's failure code instead of answering no, so its
    // caller gets an exception and not false.
    profile.failingQueries = graphics::QueryBestQualityColorManagement;
    profile.failure = DXGI_ERROR_DEVICE_RESET;
    auto device = graphics::CreateDevice(profile, true);
    EXPECT_TRUE(device.ForceSoftwareRenderer());
    EXPECT_EQ(device.MaximumBitmapSizeInPixels(), 2048);
    EXPECT_FALSE(device.IsPixelFormatSupported(DirectXPixelFormat::R16G16B16A16Float));
    EXPECT_FALSE(device.IsBufferPrecisionSupported(CanvasBufferPrecision::Precision32Float));
    EXPECT_FALSE(CanvasImage::IsHistogramSupported(device));
    EXPECT_FALSE(Effects::ColorManagementProfile::IsSupported(Effects::ColorManagementProfileType::Extended, device));
    // Switching off extended profiles leaves ICC profiles supported; the flag affects only the
    // Extended type.
    EXPECT_TRUE(Effects::ColorManagementProfile::IsSupported(Effects::ColorManagementProfileType::Icc, device));
    EXPECT_EQ(CodeOf([&] { Effects::ColorManagementEffect::IsBestQualitySupported(device); }), DXGI_ERROR_DEVICE_RESET);

    graphics::DeviceProfile noToneMap;
    noToneMap.hdrToneMap = false;
    // HdrToneMapEffect::IsSupported takes no device, so a profile can reach it only as the
    // default. The object is a named local because a temporary would be destroyed before the
    // check.
    graphics::ScopedDefaultDeviceProfile scoped(noToneMap);
    EXPECT_FALSE(Effects::HdrToneMapEffect::IsSupported());
}

TEST(CanvasDevice, NativeDeviceReportsRemoval) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    auto d2d = Native<graphics::ID2D1Device1>(device);
    ASSERT_TRUE(d2d);
    EXPECT_EQ(d2d, Native<graphics::ID2D1Device1>(device)) << "one native device";
    EXPECT_EQ(RemovedReason(device), S_OK);
    graphics::MarkDeviceRemoved(device);
    // Without an explicit reason, MarkDeviceRemoved records DXGI_ERROR_DEVICE_REMOVED. The
    // Direct2D pointer obtained earlier belongs to the same device, so no new one is needed to see
    // the change.
    EXPECT_EQ(RemovedReason(device), DXGI_ERROR_DEVICE_REMOVED);

    rt::com_ptr<graphics::ID2D1DeviceContext> context;
    ASSERT_EQ(d2d->CreateDeviceContext(graphics::D2D1_DEVICE_CONTEXT_OPTIONS::NONE, context.put()), S_OK);
    rt::com_ptr<graphics::ID2D1Device> owner;
    context->GetDevice(owner.put());
    // GetDevice yields the base interface, so d2d is cast to it and both sides compare as the same
    // pointer type.
    EXPECT_EQ(owner.get(), static_cast<graphics::ID2D1Device*>(d2d.get()));

    // A device wrapper has no swap chain behind it, and the helper turns the failed query into an
    // exception.
    EXPECT_EQ(CodeOf([&] { Native<graphics::IDXGISwapChain1>(device); }), E_NOINTERFACE);
}

TEST(CanvasFactoryNative, OneWrapperPerNativeDevice) {
    auto factory = rt::get_activation_factory<CanvasDevice, graphics::CanvasFactoryNativeRef>();
    auto* native = rt::abi_call<graphics::CanvasFactoryNativeRef>(factory);
    // Asks the factory for the wrapper of a native resource and returns it as a CanvasDevice. The
    // wrapper receives the reference through its own out pointer and so releases it.
    auto wrap = [&](rt::abi::IUnknown* resource) {
        rt::IInspectable wrapper;
        rt::check_hresult(
            native->GetOrCreate(nullptr, resource, 96, reinterpret_cast<rt::abi::IInspectable**>(wrapper.put_void())));
        return wrapper.as<CanvasDevice>();
    };

    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(true);
    auto d2d = Native<graphics::ID2D1Device1>(device);
    EXPECT_EQ(wrap(d2d.get()), device);

    device = nullptr;  // the native device outlives its wrapper
    // d2d has kept the native device alive, so it can be wrapped again. The next request must find
    // this same wrapper, and the software flag must still be set although only the native device
    // was carried over.
    auto again = wrap(d2d.get());
    EXPECT_EQ(again, wrap(d2d.get()));
    EXPECT_TRUE(again.ForceSoftwareRenderer());

    rt::abi::IInspectable* none = nullptr;
    EXPECT_EQ(native->GetOrCreate(nullptr, nullptr, 96, &none), E_INVALIDARG);
    // Here a wrapper is passed where a native device is expected, so the object is valid but lacks
    // the needed interface. Neither failing call may write to the out pointer.
    EXPECT_EQ(native->GetOrCreate(nullptr, again.abi(), 96, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST(CanvasLock, HoldsTheDeviceUntilClosedOrReleased) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    {
        auto first = device.Lock();
        auto second = device.Lock();  // recursive on one thread
        EXPECT_EQ(graphics::DeviceLockDepth(device), 2);
        first.Close();
        // Closing a lock twice releases it once: the depth goes from 2 to 1, not to 0, so the
        // second lock still holds the device.
        first.Close();
        EXPECT_EQ(graphics::DeviceLockDepth(device), 1);
    }
    // second was never closed by hand; leaving the scope released it.
    EXPECT_EQ(graphics::DeviceLockDepth(device), 0);
}

TEST(CanvasSwapChain, BackBufferAsDirect3DSurface) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    // The size is in device-independent units, 96 to the inch. At 192 DPI each unit is two pixels,
    // so 100 by 50 becomes the 200 by 100 pixels checked below.
    CanvasSwapChain swapChain(device, 100, 50, 192);
    EXPECT_EQ(swapChain.Device(), device);
    EXPECT_EQ(swapChain.Format(), DirectXPixelFormat::B8G8R8A8UIntNormalized);
    EXPECT_EQ(swapChain.BufferCount(), 2);

    auto native = Native<graphics::IDXGISwapChain1>(swapChain);
    rt::com_ptr<graphics::IDXGISurface2> buffer;
    ASSERT_EQ(native->GetBuffer(0, graphics::IDXGISurface2::iid, buffer.put_void()), S_OK);
    graphics::DXGI_SURFACE_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 200u);
    EXPECT_EQ(desc.Height, 100u);
    void* none = nullptr;
    // With two buffers the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(native->GetBuffer(2, graphics::IDXGISurface2::iid, &none), graphics::DXGI_ERROR_INVALID_CALL);

    rt::IInspectable made;
    ASSERT_EQ(CreateDirect3D11SurfaceFromDXGISurface(buffer.get(),
                                                     reinterpret_cast<rt::abi::IInspectable**>(made.put_void())),
              S_OK);
    auto surface = made.as<IDirect3DSurface>();
    EXPECT_EQ(surface.Description().Width, 200);
    rt::com_ptr<graphics::IDirect3DDxgiInterfaceAccess> access;
    ASSERT_EQ(surface.abi()->QueryInterface(graphics::IDirect3DDxgiInterfaceAccess::iid, access.put_void()), S_OK);
    rt::com_ptr<graphics::IDXGISurface> shared;
    ASSERT_EQ(access->GetInterface(graphics::IDXGISurface::iid, shared.put_void()), S_OK);
    // The Direct3D surface wraps the back buffer itself and not a copy: unwrapping it leads to the
    // same DXGI object.
    EXPECT_EQ(shared.get(), static_cast<graphics::IDXGISurface*>(buffer.get()));
    surface.Close();
    // After Close the surface refuses even to describe itself.
    EXPECT_EQ(CodeOf([&] { surface.Description(); }), RO_E_CLOSED);

    // From here on GetBuffer fails with the given code, even for index 0, which worked above, and
    // the out pointer stays null.
    graphics::FailSwapChainBuffers(swapChain, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(native->GetBuffer(0, graphics::IDXGISurface2::iid, &none), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(none, nullptr);
}

TEST(CanvasSwapChain, RefusesBadArguments) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    // Each call spoils one argument and keeps the rest valid, so the error can come only from that
    // one: a null device, a negative width, a zero DPI, an unknown format.
    EXPECT_EQ(CodeOf([&] { CanvasSwapChain(nullptr, 10, 10, 96); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { CanvasSwapChain(device, -1, 10, 96); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] { CanvasSwapChain(device, 10, 10, 0); }), E_INVALIDARG);
    EXPECT_EQ(CodeOf([&] {
                  CanvasSwapChain(device, 10, 10, 96, DirectXPixelFormat::Unknown, 2, CanvasAlphaMode::Premultiplied);
              }),
              E_INVALIDARG);
    // This is a plain function that returns its HRESULT rather than throwing, so it needs no
    // CodeOf. With both pointers null the answer is E_POINTER, not E_INVALIDARG.
    EXPECT_EQ(CreateDirect3D11SurfaceFromDXGISurface(nullptr, nullptr), E_POINTER);
}

}  // namespace
