// Win2DInteropHelper and SwapChainHelper.
#include <gtest/gtest.h>

#include "component/Win2DCore/Win2DInteropHelper.h"
#include "component/Win2DHelpers/SwapChainHelper.h"
#include "tests/component/Win2DCore/TestSupport.h"

namespace {

using namespace win2dcore_test;
using ::Microsoft::Graphics::Canvas::CanvasSwapChain;
using OrvinellComponent::Win2DHelpers::implementation::SwapChainHelper;
namespace Interop = OrvinellComponent::Win2DCore::Win2DInteropHelper;

TEST(Win2DInteropHelper, NativeResourceOfWin2DObjectsOnly) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    auto d2d = Interop::GetNativeResource<graphics::ID2D1Device1>(device);
    EXPECT_TRUE(d2d);
    // The device is a Win2D object, but its native resource is no swap chain, so the requested
    // interface is missing.
    EXPECT_EQ(CodeOf([&] { Interop::GetNativeResource<graphics::IDXGISwapChain1>(device); }), E_NOINTERFACE);

    // The wrapper holds a Win2D device but is not a Win2D object itself; the helper does not look
    // inside it.
    auto notWin2D = rt::make<Impl::DeviceWrapper>(device);
    EXPECT_EQ(CodeOf([&] { Interop::GetNativeResource<graphics::ID2D1Device1>(notWin2D); }), E_NOINTERFACE);
    EXPECT_EQ(CodeOf([&] { Interop::GetNativeResource<graphics::ID2D1Device1>(nullptr); }), E_INVALIDARG);
}

TEST(Win2DInteropHelper, GetOrCreateGivesOneWrapperPerResource) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    auto d2d = Interop::GetNativeResource<graphics::ID2D1Device1>(device);
    // The Win2D object for this resource is still alive, so the same one comes back instead of a
    // second wrapper.
    EXPECT_EQ(Interop::GetOrCreate<CanvasDevice>(nullptr, d2d.get(), 96), device);

    // Drops the test's last CanvasDevice while d2d keeps the native device alive. The next two
    // calls must still agree on one wrapper, and that wrapper must lead back to the same native
    // device.
    device = nullptr;
    auto first = Interop::GetOrCreate<CanvasDevice>(nullptr, d2d.get(), 96);
    auto second = Interop::GetOrCreate<CanvasDevice>(nullptr, d2d.get(), 96);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Interop::GetNativeResource<graphics::ID2D1Device1>(first), d2d);
    EXPECT_EQ(CodeOf([&] { Interop::GetOrCreate<CanvasDevice>(nullptr, nullptr, 96); }), E_INVALIDARG);
}

TEST(SwapChainHelper, SurfaceOfTheBackBuffer) {
    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    CanvasSwapChain swapChain(device, 64, 32, 96);
    auto surface = SwapChainHelper::CreateDirect3DSurfaceFromSwapChain(swapChain);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface.Description().Width, 64);
    EXPECT_EQ(surface.Description().Height, 32);
    // A depth of 0 means that each lock taken during the call was matched by an unlock.
    EXPECT_EQ(graphics::DeviceLockDepth(device), 0) << "the device lock is released";
}

TEST(SwapChainHelper, NullForNullAndForABackBufferThatCannotBeHad) {
    EXPECT_FALSE(SwapChainHelper::CreateDirect3DSurfaceFromSwapChain(nullptr));

    auto device = CanvasDevice::CreateWithForceSoftwareRendererOption(false);
    CanvasSwapChain swapChain(device, 64, 32, 96);
    // From here on the back buffer cannot be fetched. The helper answers with null and not with an
    // exception, and the check at the end covers the lock on this failing path.
    graphics::FailSwapChainBuffers(swapChain, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(SwapChainHelper::CreateDirect3DSurfaceFromSwapChain(swapChain));
    EXPECT_EQ(graphics::DeviceLockDepth(device), 0) << "the device lock is released";
}

}  // namespace
