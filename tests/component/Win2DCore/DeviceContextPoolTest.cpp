// DeviceContextPool: last-in first-out reuse, the idle limit, and the pool after Close.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "component/Win2DCore/Win2DInteropHelper.h"
#include "tests/component/Win2DCore/TestSupport.h"

namespace {

using namespace win2dcore_test;
using OrvinellComponent::Win2DCore::BorrowedDeviceContext;
using Context = rt::com_ptr<graphics::ID2D1DeviceContext>;

Impl::DeviceWrapper& Self(const Wrapper& wrapper) { return Impl::DeviceWrapper::From(wrapper); }

TEST(DeviceContextPool, ReusesLastReturnedFirstUpToTheLimit) {
    // hardware_concurrency may return 0 when the number is not known; the floor of 1 covers that
    // case.
    const std::size_t limit = std::max(1u, std::thread::hardware_concurrency());
    ASSERT_EQ(OrvinellComponent::Win2DCore::DeviceContextPool::Limit(), limit);
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    auto pool = Self(wrapper).GetDeviceContextPool();
    EXPECT_EQ(pool, Self(wrapper).GetDeviceContextPool());

    std::vector<Context> taken;  // held here too, so that no address is reused
    // Two more than the pool may keep. With a limit of 8, ten contexts go back in order: 0 to 7
    // stay idle, 8 and 9 are dropped.
    for (std::size_t i = 0; i < limit + 2; ++i) taken.push_back(pool->TakeDeviceContext());
    for (const auto& context : taken) pool->ReturnDeviceContext(context);
    EXPECT_EQ(pool->IdleCount(), limit);

    // The test compares before it decrements, so the unsigned index never wraps. With a limit of 8
    // it runs from 7 down to 0, newest return first.
    for (std::size_t i = limit; i-- > 0;) EXPECT_EQ(pool->TakeDeviceContext(), taken[i]) << i;
    // The pool is empty again, so this context must be new, different even from the two that were
    // dropped.
    const auto fresh = pool->TakeDeviceContext();
    for (const auto& context : taken) EXPECT_NE(fresh, context);

    rt::com_ptr<graphics::ID2D1Device> owner;
    fresh->GetDevice(owner.put());
    auto native =
        OrvinellComponent::Win2DCore::Win2DInteropHelper::GetNativeResource<graphics::ID2D1Device1>(wrapper.Device());
    // Both sides are brought to the same interface type so that the pointers can be compared.
    EXPECT_EQ(owner.get(), static_cast<graphics::ID2D1Device*>(native.get())) << "contexts of the wrapper's device";
}

TEST(DeviceContextPool, WithoutADeviceLendsNothing) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(nullptr);
    // The accessor still gives a pool when there is no device; the error comes only when a context
    // is asked for.
    auto pool = Self(wrapper).GetDeviceContextPool();
    EXPECT_EQ(CodeOf([&] { pool->TakeDeviceContext(); }), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(CodeOf([&] { BorrowedDeviceContext borrowed(pool); }), E_ILLEGAL_METHOD_CALL);
}

TEST(DeviceContextPool, AfterCloseOldPoolDropsReturnsAndWrapperMakesANewOne) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    auto old = Self(wrapper).GetDeviceContextPool();
    auto borrowed = old->TakeDeviceContext();
    // The inner call runs first and takes a second context while borrowed is still out, so exactly
    // one ends up idle.
    old->ReturnDeviceContext(old->TakeDeviceContext());
    EXPECT_EQ(old->IdleCount(), 1u);

    wrapper.Close();
    EXPECT_EQ(old->IdleCount(), 0u);
    // A context lent before Close comes back late: the return is accepted without an error, but
    // nothing is kept.
    old->ReturnDeviceContext(borrowed);
    EXPECT_EQ(old->IdleCount(), 0u);
    EXPECT_EQ(CodeOf([&] { old->TakeDeviceContext(); }), E_ILLEGAL_METHOD_CALL);

    auto fresh = Self(wrapper).GetDeviceContextPool();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->IdleCount(), 0u);
    EXPECT_TRUE(fresh->TakeDeviceContext());
}

TEST(DeviceContextPool, BorrowedContextGoesBackOnEveryPath) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    auto pool = Self(wrapper).GetDeviceContextPool();
    // Kept as a bare address for the comparison at the end; it holds no reference.
    graphics::ID2D1DeviceContext* used = nullptr;
    EXPECT_EQ(CodeOf([&] {
                  // Unwinding from the throw below destroys borrowed, and that destructor is the
                  // only thing here that can give the context back.
                  BorrowedDeviceContext borrowed(pool);
                  used = borrowed.get();
                  rt::throw_hresult(E_FAIL);
              }),
              E_FAIL);
    EXPECT_EQ(pool->IdleCount(), 1u);
    EXPECT_EQ(pool->TakeDeviceContext().get(), used);
}

}  // namespace
