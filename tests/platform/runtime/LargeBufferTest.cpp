// Large pixel buffers: zeroed at every size, moves that leave nothing behind, and a size that
// cannot be had.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/runtime/large_buffer.h"

namespace {

TEST(LargeBuffer, ZeroedAndWritableAtEverySize) {
    constexpr std::size_t kMib = std::size_t{1} << 20;
    // Covers nothing at all, a small size, both sides of 4 MiB, and a large size that is not a
    // round number.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, 4 * kMib - 1, 4 * kMib, 96 * kMib + 3}) {
        SCOPED_TRACE(size);
        rt::large_buffer buffer(size);
        // A buffer of size 0 also tests true, so false means failure or moved-from, not merely
        // empty.
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer.size(), size);
        std::size_t nonzero = 0;
        // A step just under 4096 touches every 4 KiB page without reading each byte. The last byte
        // is checked separately, since the step may pass over it.
        for (std::size_t i = 0; i < size; i += 4093) nonzero += buffer.data()[i] != 0;
        if (size) nonzero += buffer.data()[size - 1] != 0;
        EXPECT_EQ(nonzero, 0u);
        if (size) buffer.data()[size - 1] = 0xAB;

        rt::large_buffer moved(std::move(buffer));
        EXPECT_FALSE(buffer);
        EXPECT_EQ(buffer.size(), 0u);
        if (size) {
            EXPECT_EQ(moved.data()[size - 1], 0xAB);
        }
        rt::large_buffer assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        EXPECT_EQ(assigned.size(), size);
    }
}

TEST(LargeBuffer, SizeThatCannotBeHadIsEmpty) {
    // Failure shows as a false buffer of size 0, not as an exception.
    const rt::large_buffer buffer(SIZE_MAX - 1);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
