// What the PNG row compressor holds while it deflates, counted by the heap: this binary replaces
// the allocator of its process, so it runs on its own.
#include <gtest/gtest.h>

#include <png.h>

#include <vector>

#include "platform/imaging/encoders/PngRowCompressor.h"
#include "tests/support/CountingAllocator.h"

namespace {

using imaging::encoders::PngRowCompressor;
using imaging::encoders::PngRowLayout;
using imaging::encoders::PngRowOrder;

// One chunk of smooth rows (deflating to a small part of them): while it compresses, its output
// buffer starts at half of its input, growing only for rows that deflate worse, not at deflate's
// bound of the whole input.
TEST(PngPeakMemory, AChunkHoldsItsRowsAndHalfOfThemForItsOutput) {
    if (!ORV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are the sanitizer's";
    PngRowLayout layout{3 * 1500, 3, PNG_ALL_FILTERS, 1000, PngRowOrder::AsIs};
    std::vector<std::uint8_t> rows(layout.rowBytes * layout.height);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::uint8_t(i % layout.rowBytes / 7 + i / layout.rowBytes);
    std::size_t written = 0;
    const std::int64_t before = counting_allocator::restartPeak();
    {
        PngRowCompressor compressor(
            layout, [&](const std::uint8_t*, std::size_t size) { return written += size, true; }, rows.size() * 2);
        ASSERT_EQ(compressor.addRows(rows.data(), layout.rowBytes, layout.height), S_OK);
        ASSERT_EQ(compressor.finish(), S_OK);
        EXPECT_EQ(compressor.chunkCount(), 1u);
    }
    const auto filtered = std::int64_t(rows.size() + layout.height);
    EXPECT_LT(std::int64_t(written), filtered / 4);
    // The chunk's copy of the rows, half of them, deflate's state; with the bound it was twice the rows.
    EXPECT_LT(counting_allocator::g_peakBytes.load() - before, filtered + 3 * filtered / 4) << "bytes held at the peak";
}

}  // namespace
