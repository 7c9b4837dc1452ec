// What a sink holds while it renders, counted by the heap: this binary replaces the allocator of
// its process, so it runs on its own.
#include "RenderTestUtil.h"
#include "platform/graphics/render/effects/Transform2DNode.h"
#include "tests/support/CountingAllocator.h"

namespace gfx::render::test {
namespace {

// The luminance estimate's shape: a turned picture (as an EXIF orientation draws it) reduced
// tenfold before its histogram. The reduction's window of source pixels would be megabytes a
// worker; only the two rows each output row reads need holding.
TEST(RenderPeakMemory, AStrongReductionHoldsRowsNotItsSourceWindow) {
    if (!ORV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are the sanitizer's";
    constexpr int w = 800, h = 1200;
    auto turned = std::make_shared<Transform2DNode>();
    turned->setSource(0, pattern(w, h));
    turned->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2{0, 1, -1, 0, float(h), 0});
    auto reduced = std::make_shared<Transform2DNode>();
    reduced->setSource(0, turned);
    reduced->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0.1f, 0.1f));
    const RectI region = reduced->pixelBounds();
    // One tile, so the calling thread renders it all and the peak is one worker's.
    const RenderOptions oneTile{256, 256, std::nullopt};
    ASSERT_TRUE(region.width() <= oneTile.tileWidth && region.height() <= oneTile.tileHeight);
    // From before the first render: what the scratch keeps for the next one counts too.
    const std::int64_t before = counting_allocator::restartPeak();
    const auto bins = computeHistogram(*reduced, region, Channel::Red, 64, oneTile);
    EXPECT_EQ(bins.size(), 64u);
    const std::int64_t tileBytes = std::int64_t(region.area()) * std::int64_t(sizeof(Pixel));
    // The output tile, a strip of two source rows and the turn's window for them (a few hundred
    // KB); holding the reduction's source windows took 20 MB.
    EXPECT_LT(counting_allocator::g_peakBytes.load() - before, tileBytes + (std::int64_t(1) << 20))
        << "bytes held at the peak";
}

}  // namespace
}  // namespace gfx::render::test
