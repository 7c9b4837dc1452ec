// The back buffer captured without a copy, regions copied into cached bitmaps, and CPU-readable
// copies read back.
#include "SurfacePixelTestSupport.h"

namespace {

using namespace surface_pixel_test;
using ::Windows::Foundation::Rect;

// A 4 x 3 buffer, each pixel's red its column and green its row.
std::vector<Color> Grid() {
    std::vector<Color> colors;
    for (std::uint8_t y = 0; y < 3; ++y)
        for (std::uint8_t x = 0; x < 4; ++x) colors.push_back({255, x, y, 7});
    return colors;
}

TEST(SwapChainCapture, TheBackBufferAsABitmapOnTheWrappersDevice) {
    const auto wrapper = MakeWrapper();
    const auto swapChain = FilledSwapChain(wrapper, 4, 3, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(Grid()),
                                           CanvasAlphaMode::Ignore);
    const auto capture = CreateBitmapFromSwapChain(wrapper, swapChain);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture.SizeInPixels().Width, 4u);
    EXPECT_EQ(capture.Format(), DirectXPixelFormat::B8G8R8A8UIntNormalized);
    EXPECT_EQ(capture.AlphaMode(), CanvasAlphaMode::Ignore);
    EXPECT_TRUE(capture.Device() == wrapper.Device());
    const auto bytes = capture.GetPixelBytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Bgra(Grid()));

    const auto other = MakeWrapper();
    EXPECT_FALSE(CreateBitmapFromSwapChain(other, swapChain)) << "a swap chain of another device";
    EXPECT_FALSE(CreateBitmapFromSwapChain(nullptr, swapChain));
    EXPECT_FALSE(CreateBitmapFromSwapChain(wrapper, nullptr));
    EXPECT_FALSE(CreateBitmapFromSwapChain(
        rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(nullptr), swapChain));
}

TEST(SwapChainCapture, AFailingBufferOrDescriptionGivesNullAndReturnsTheContext) {
    const auto wrapper = MakeWrapper();
    const auto swapChain = FilledSwapChain(wrapper, 4, 3, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(Grid()));
    const auto pool = OrvinellComponent::Win2DCore::implementation::DeviceWrapper::From(wrapper).GetDeviceContextPool();
    ASSERT_TRUE(CreateBitmapFromSwapChain(wrapper, swapChain));
    const auto idle = pool->IdleCount();
    EXPECT_EQ(idle, 1u);
    graphics::FailSwapChainBuffers(swapChain, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_FALSE(CreateBitmapFromSwapChain(wrapper, swapChain));
    EXPECT_EQ(pool->IdleCount(), idle);
    graphics::FailSwapChainBuffers(swapChain, S_OK);
    graphics::FailSwapChainDescription(swapChain, E_FAIL);
    EXPECT_FALSE(CreateBitmapFromSwapChain(wrapper, swapChain));
    EXPECT_EQ(pool->IdleCount(), idle);
    EXPECT_EQ(graphics::DeviceLockDepth(wrapper.Device()), 0) << "the device lock is let go on the failing path";
}

TEST(SwapChainCapture, RegionsClipAndRoundEachEdge) {
    struct Case {
        Rect region;
        PixelRegion want;
    } const cases[] = {
        {{-1, 0, 3, 2}, {0, 0, 2, 2}},             // clipped at 0, the right edge kept
        {{2, 1, 10, 10}, {2, 1, 2, 2}},            // clipped at the bitmap's edge
        {{0.5f, 0, 1.0f, 1}, {1, 0, 1, 1}},        // round(1.5) - round(0.5)
        {{0.4f, 0.6f, 2.2f, 1.8f}, {0, 1, 3, 1}},  // round(2.6) - round(0.4), round(2.4) - round(0.6)
        {{5, 0, 2, 2}, {0, 0, 0, 0}},              // outside
        {{0, 0, -1, 2}, {0, 0, 0, 0}},             // a negative width
        {{NAN, 0, 2, 2}, {0, 0, 0, 0}},
        {{0, 0, INFINITY, 2}, {0, 0, 4, 2}},
    };
    for (const auto& c : cases) {
        const auto got = ClipAndRoundRegion(c.region, {4, 3});
        SCOPED_TRACE(testing::Message() << c.region.X << " " << c.region.Y << " " << c.region.Width << " "
                                        << c.region.Height);
        EXPECT_EQ(got.empty(), c.want.width < 1 || c.want.height < 1);
        if (!got.empty()) {
            EXPECT_EQ(got.left, c.want.left);
            EXPECT_EQ(got.top, c.want.top);
            EXPECT_EQ(got.width, c.want.width);
            EXPECT_EQ(got.height, c.want.height);
        }
    }
}

TEST(SwapChainCapture, RegionCopiesReuseWhatFitsAndReadBack) {
    const auto wrapper = MakeWrapper();
    const auto swapChain = FilledSwapChain(wrapper, 4, 3, DirectXPixelFormat::B8G8R8A8UIntNormalized, Bgra(Grid()));
    const auto capture = CreateBitmapFromSwapChain(wrapper, swapChain);

    CachedRegionBitmap drawable;
    CopyBitmapRegion(wrapper, capture, {-10, 1, 13, 2}, drawable, false);  // columns 0-2 of rows 1-2
    ASSERT_TRUE(drawable.bitmap);
    EXPECT_EQ(drawable.region, (Rect{0, 0, 3, 2}));
    EXPECT_FALSE(drawable.cpuReadable);
    const auto first = drawable.bitmap;
    CopyBitmapRegion(wrapper, capture, {1, 0, 2, 2}, drawable, false);
    EXPECT_EQ(drawable.bitmap, first) << "large enough: reused";
    EXPECT_EQ(drawable.region, (Rect{0, 0, 2, 2}));

    // A drawable bitmap is no CPU-readable copy, though it is large enough.
    CachedRegionBitmap readable = drawable;
    CopyBitmapRegion(wrapper, capture, {1, 0, 2, 2}, readable, true);
    EXPECT_NE(readable.bitmap, first);
    EXPECT_TRUE(readable.cpuReadable);
    EXPECT_EQ(CodeOf([&] { first.SizeInPixels(); }), RO_E_CLOSED) << "the replaced bitmap is closed";

    const auto data = ReadPixelsFromBitmap(readable.bitmap, readable.region);
    EXPECT_FALSE(data.hasFloatPixels);
    EXPECT_EQ(data.bounds, (Rect{0, 0, 2, 2}));
    ASSERT_EQ(data.colorPixels.size(), 4u);
    const auto grid = Grid();
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(Near(data.colorPixels[i], grid[(i / 2) * 4 + 1 + i % 2])) << i;
    EXPECT_EQ(data.floatPixels.size(), 0u);

    // A region outside the source, or a source of another device, only empties the region.
    const auto kept = readable.bitmap;
    CopyBitmapRegion(wrapper, capture, {10, 10, 2, 2}, readable, true);
    EXPECT_EQ(readable.region, (Rect{0, 0, 0, 0}));
    EXPECT_EQ(readable.bitmap, kept);
    readable.region = {0, 0, 2, 2};
    CopyBitmapRegion(MakeWrapper(), capture, {0, 0, 2, 2}, readable, true);
    EXPECT_EQ(readable.region, (Rect{0, 0, 0, 0}));
    EXPECT_EQ(readable.bitmap, kept);

    EXPECT_EQ(ReadPixelsFromBitmap(nullptr, {0, 0, 2, 2}).colorPixels.size(), 0u);
    EXPECT_EQ(ReadPixelsFromBitmap(kept, {3, 3, 2, 2}).bounds, (Rect{0, 0, 0, 0}));
    EXPECT_EQ(CodeOf([&] {
                  (void)ReadPixelsFromBitmap(capture, {0, 0, 1, 1});
              }),
              E_INVALIDARG)
        << "the capture is not CPU-readable";
}

TEST(SwapChainCapture, FloatBuffersReadBackAsFloats) {
    const auto wrapper = MakeWrapper();
    const std::vector<Vector4> pixels = {{0.25f, 0.5f, 2.0f, 1}, {-0.5f, 0, 1, 0.5f}};
    const auto swapChain = FilledSwapChain(wrapper, 2, 1, DirectXPixelFormat::R32G32B32A32Float, Floats(pixels));
    CachedRegionBitmap readable;
    CopyBitmapRegion(wrapper, CreateBitmapFromSwapChain(wrapper, swapChain), {0, 0, 2, 1}, readable, true);
    const auto data = ReadPixelsFromBitmap(readable.bitmap, readable.region);
    EXPECT_TRUE(data.hasFloatPixels);
    ASSERT_EQ(data.floatPixels.size(), 2u);
    EXPECT_EQ(std::memcmp(data.floatPixels.data(), pixels.data(), sizeof(Vector4) * 2), 0) << "bit for bit";
}

}  // namespace
