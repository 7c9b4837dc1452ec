// Races on the device registry and on a wrapper's pool accessor.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "tests/component/Win2DCore/TestSupport.h"

namespace {

using namespace win2dcore_test;

constexpr int kThreads = 8;

// Runs body on kThreads threads at once and returns one result per thread. Result must be
// constructible from nullptr, which fills the slots beforehand; each thread then writes only its
// own slot, so no lock is needed.
template <typename Result, typename F>
std::vector<Result> RaceOn(F body) {
    std::vector<Result> results(kThreads, Result(nullptr));
    // Holds every thread until the eighth has arrived, so that the calls to body overlap as much
    // as possible.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = body();
        });
    // The threads use body, start and results by reference, so all must finish before this
    // function returns.
    for (auto& thread : threads) thread.join();
    return results;
}

TEST(DeviceWrapperRegistryRace, ConcurrentCallersShareOneWrapper) {
    const auto key = FreshKey();
    auto results = RaceOn<Wrapper>([&] { return Impl::DeviceWrapper::GetOrCreate(key, false); });
    for (const auto& wrapper : results) EXPECT_EQ(wrapper, results[0]);
    EXPECT_EQ(Impl::DeviceWrapper::GetOrCreate(key, false), results[0]);
}

TEST(DeviceWrapperRegistryRace, ConcurrentReplacementOfALostWrapperSettlesOnOne) {
    const auto key = FreshKey();
    // Stays held through the race, so no replacement can reuse its address and pass for the old
    // wrapper.
    auto old = Impl::DeviceWrapper::GetOrCreate(key, true);
    graphics::MarkDeviceRemoved(old.Device());
    auto results = RaceOn<Wrapper>([&] { return Impl::DeviceWrapper::GetOrCreate(key, true); });
    for (const auto& wrapper : results) {
        EXPECT_EQ(wrapper, results[0]);
        EXPECT_NE(wrapper, old);
    }
    EXPECT_FALSE(results[0].GetIsDeviceLost());
}

TEST(DeviceWrapperRegistryRace, ConcurrentQueriesAndClose) {
    auto wrapper = rt::make<Impl::DeviceWrapper>(CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    auto& self = Impl::DeviceWrapper::From(wrapper);
    using Pool = std::shared_ptr<OrvinellComponent::Win2DCore::DeviceContextPool>;
    auto pools = RaceOn<Pool>([&] {
        // These queries run beside the pool accessor to race on the cached answers as well; their
        // results do not matter here.
        wrapper.GetIsPixelFormatSupported(87);
        wrapper.GetMaxBitmapSizeForDevice();
        return self.GetDeviceContextPool();
    });
    for (const auto& pool : pools) EXPECT_EQ(pool, pools[0]) << "one pool for a fresh wrapper";

    // Each thread closes the wrapper after its own round trip, so another thread may find its pool
    // closed before or during the take. Success and E_ILLEGAL_METHOD_CALL are therefore both
    // right, and no other code is.
    RaceOn<Pool>([&] {
        auto pool = self.GetDeviceContextPool();
        const HRESULT code = CodeOf([&] { pool->ReturnDeviceContext(pool->TakeDeviceContext()); });
        if (code != S_OK) {
            EXPECT_EQ(code, E_ILLEGAL_METHOD_CALL);  // closed meanwhile
        }
        wrapper.Close();
        return pool;
    });
    EXPECT_TRUE(wrapper.IsDisposed());
}

}  // namespace
