#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/runtime/Windows.Foundation.g.h"

namespace {

using Windows::Foundation::IClosable;

struct Plain : rt::implements<Plain, IClosable> {
    void Close() {}
};

// One thread counts references while another makes the object's first weak reference, which
// moves the count into a new block: the counting thread must see the block fully made.
TEST(WeakReferences, FirstWeakReferenceRacesWithCounting) {
    for (int round = 0; round < 200; ++round) {
        IClosable strong = rt::make<Plain>();
        std::atomic<bool> started{false}, stop{false};
        std::thread counter([&] {
            started = true;
            while (!stop.load()) {
                IClosable copy = strong;
                copy = nullptr;
            }
        });
        while (!started.load()) std::this_thread::yield();
        rt::weak_ref<IClosable> weak(strong);
        stop = true;
        counter.join();
        EXPECT_TRUE(weak.get() == strong);
    }
}

}  // namespace
