// Our Gaussian blur and 10% bilinear shrink beside libvips on the same 24-megapixel BGRA pixels,
// in one run: each side is warmed up, then timed several times, and the median is reported with
// the ratio ours / vips. vips runs with its default concurrency (every core), ours on the render
// arena (every core).
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

namespace {

using namespace gfx::render;

constexpr int kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr int kWarmups = 2, kRuns = 7;

// The pattern of render_bench: colour varying along both axes, opaque.
std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * kWidth + x) * 4];
            q[0] = std::uint8_t(x), q[1] = std::uint8_t(y), q[2] = std::uint8_t(x ^ y), q[3] = 255;
        }
    return p;
}

// Median wall milliseconds of `fn` after warming it up.
double medianMs(const std::function<void()>& fn) {
    for (int i = 0; i < kWarmups; ++i) fn();
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char* what, double ours, double vips) {
    std::printf("%-40s ours %8.1f ms   vips %8.1f ms   ours/vips %5.2fx\n", what, ours, vips, ours / vips);
    std::fflush(stdout);
}

// Realises a vips pipeline into memory, as our draw fills a bitmap.
void realise(VipsImage* out) {
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    if (!mem) vips_error_exit("write_to_memory");
    g_free(mem);
    g_object_unref(out);
}

// The largest difference between our bytes and vips' away from the borders (where the two
// extend the image differently): a check that both computed the same blur.
int largestDifference(const Bitmap& ours, VipsImage* theirs, int margin) {
    std::size_t size = 0;
    auto* mem = static_cast<std::uint8_t*>(vips_image_write_to_memory(theirs, &size));
    if (!mem) vips_error_exit("write_to_memory");
    int worst = 0;
    for (int y = margin; y < kHeight - margin; ++y) {
        const std::uint8_t* a = ours.pixelRow(y);
        const std::uint8_t* b = mem + std::size_t(y) * kWidth * 4;
        for (int i = 4 * margin; i < 4 * (kWidth - margin); ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    g_free(mem);
    return worst;
}

// Runs one vips operation that makes `out` and realises it.
template <typename Op>
void run(Op&& op) {
    VipsImage* out = nullptr;
    if (op(&out) != 0) vips_error_exit("vips operation");
    realise(out);
}

}  // namespace

int main(int, char** argv) {
    if (VIPS_INIT(argv[0])) vips_error_exit("VIPS_INIT");
    vips_cache_set_max(0);  // every run computes its pixels
    const std::vector<std::uint8_t> bytes = pixels();
    auto source = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
    source->copyFromMemory({0, 0, kWidth, kHeight}, bytes, std::size_t(kWidth) * 4);
    VipsImage* in = vips_image_new_from_memory(bytes.data(), bytes.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    if (!in) vips_error_exit("new_from_memory");
    std::printf("%dx%d BGRA, %d render workers, vips concurrency %d, median of %d runs after %d warm-ups\n", kWidth,
                kHeight, renderConcurrency(), vips_concurrency_get(), kRuns, kWarmups);

    auto target = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
    const RectI all{0, 0, kWidth, kHeight};
    for (float sigma : {3.0f, 10.0f, 50.0f}) {
        // The hard border keeps the input's size, as vips does.
        auto blur = std::make_shared<GaussianBlurNode>();
        blur->setSource(0, source);
        blur->setProperty(GaussianBlurNode::kBlurAmount, sigma);
        blur->setProperty(GaussianBlurNode::kBorderMode, std::uint32_t(BorderMode::Hard));
        const double ours = medianMs([&] { drawImage(*target, *blur, all, 1.0f, CompositeMode::Copy); });
        const double vips =
            medianMs([&] { run([&](VipsImage** o) { return vips_gaussblur(in, o, double(sigma), nullptr); }); });
        char what[64];
        std::snprintf(what, sizeof what, "gaussian blur sigma %g%s", double(sigma),
                      GaussianBlurNode::prescaleOf(sigma, BlurOptimization::Balanced) > 1 ? " (pre-scaled)" : "");
        report(what, ours, vips);
        // vips cuts its kernel where it falls below 0.2 of the peak; ours reaches 3 sigma. (Past
        // sigma 16 ours is pre-scaled and vips' long kernel takes seconds, so it is timed once.)
        if (sigma <= 16) {
            const double vipsLong = medianMs([&] {
                run([&](VipsImage** o) { return vips_gaussblur(in, o, double(sigma), "min_ampl", 0.011, nullptr); });
            });
            report("  vips with a 3-sigma kernel", ours, vipsLong);
        }
        VipsImage* check = nullptr;
        if (vips_gaussblur(in, &check, double(sigma), "min_ampl", 0.011, nullptr) != 0) vips_error_exit("gaussblur");
        std::printf("  largest byte difference from vips away from the borders: %d\n",
                    largestDifference(*target, check, GaussianBlurNode::radiusOf(sigma)));
        g_object_unref(check);
    }

    auto shrink = std::make_shared<Transform2DNode>();
    shrink->setSource(0, source);
    shrink->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0.9f, 0.9f));
    shrink->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(Interpolation::Linear));
    const RectI out = shrink->pixelBounds();
    auto small = Bitmap::create(std::uint32_t(out.width()), std::uint32_t(out.height()), DxgiFormat::B8G8R8A8UNorm);
    const double ours = medianMs([&] { drawImage(*small, *shrink, out, 1.0f, CompositeMode::Copy); });
    const double vips = medianMs(
        [&] { run([&](VipsImage** o) { return vips_resize(in, o, 0.9, "kernel", VIPS_KERNEL_LINEAR, nullptr); }); });
    report("10% bilinear shrink", ours, vips);

    g_object_unref(in);
    vips_shutdown();
    return 0;
}
