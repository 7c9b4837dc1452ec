// Renderer throughput: a six-effect point-wise chain on a 24-megapixel image, reported against
// the machine's measured memory bandwidth, and a 10% bilinear shrink.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/PointwiseEffects.h"
#include "platform/graphics/render/effects/TransformNode.h"

namespace gfx::render {
namespace {

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP

std::shared_ptr<Bitmap> image() {
    static std::shared_ptr<Bitmap> b = [] {
        auto bmp = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
        std::vector<std::uint8_t> row(std::size_t(kWidth) * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                row[4 * x] = std::uint8_t(x), row[4 * x + 1] = std::uint8_t(y), row[4 * x + 2] = std::uint8_t(x ^ y);
                row[4 * x + 3] = 255;
            }
            bmp->copyFromMemory({0, std::int32_t(y), std::int32_t(kWidth), std::int32_t(y) + 1}, row, row.size());
        }
        return bmp;
    }();
    return b;
}

// Bytes per second of a multi-threaded read-and-write copy over buffers far larger than cache.
double measuredBandwidth() {
    static double bw = [] {
        const std::size_t n = std::size_t(kWidth) * kHeight * 4;
        std::vector<std::uint8_t> a(n, 1), b(n, 0);
        double best = 0;
        for (int rep = 0; rep < 5; ++rep) {
            auto t0 = std::chrono::steady_clock::now();
            forEachTile({0, 0, 1, std::int32_t(kHeight)}, 1, 64, [&](const RectI& t, Scratch&) {
                std::size_t off = std::size_t(t.y0) * kWidth * 4, len = std::size_t(t.height()) * kWidth * 4;
                std::memcpy(b.data() + off, a.data() + off, len);
            });
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            best = std::max(best, 2.0 * double(n) / s);
        }
        return best;
    }();
    return bw;
}

// CPU seconds of all the process's threads so far; per iteration it tells the work apart from
// the waiting when other processes load the machine.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the loop, then reports the CPU milliseconds all threads spent per iteration.
template <typename Body>
void timedLoop(benchmark::State& state, Body&& body) {
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) body();
    state.counters["all_threads_cpu_ms"] = 1e3 * (processCpuSeconds() - cpu0) / double(state.iterations());
}

// Sparse: matrices mostly of zeros and ones (tints, offsets, channel mixes), the usual case.
// Dense: every coefficient of both matrices in use, so the whole formula runs.
std::shared_ptr<Image> sixEffectChain(bool dense) {
    ImagePtr last = image();
    for (int i = 0; i < 6; ++i) {
        std::shared_ptr<PointwiseNode> node;
        if (i % 3 == 2) {
            auto g = std::make_shared<GammaTransferNode>();
            g->setProperty(GammaTransferNode::kRedAmplitude, 0.95f);
            g->setProperty(GammaTransferNode::kBlueOffset, 0.02f);
            node = g;
        } else {
            auto c = std::make_shared<ColorMatrixNode>();
            Matrix5x4 m;
            m.m[0][0] = 0.9f, m.m[1][0] = 0.1f, m.m[4][2] = 0.01f;
            if (dense)
                for (int r = 0; r < 5; ++r)
                    for (int k = 0; k < 4; ++k) m.m[r][k] = r == k ? 0.85f : 0.04f + 0.01f * float(r + k);
            c->setProperty(ColorMatrixNode::kColorMatrix, m);
            node = c;
        }
        node->setSource(0, last);
        last = node;
    }
    return last;
}

void BM_SixEffectPointwiseChain(benchmark::State& state) {
    auto chain = sixEffectChain(state.range(0) != 0);
    auto target = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
    const RectI all{0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
    const auto t0 = std::chrono::steady_clock::now();
    timedLoop(state, [&] { drawImage(*target, *chain, all, 1.0f, CompositeMode::Copy); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Memory traffic of the sink: read the source, read and write the target.
    const double bytes = 3.0 * double(kWidth) * kHeight * 4;
    state.counters["GBps"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bandwidth_GBps"] = measuredBandwidth() / 1e9;
    state.counters["fraction_of_bandwidth"] = bytes * double(state.iterations()) / seconds / measuredBandwidth();
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_SixEffectPointwiseChain)->ArgName("dense")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transform2DShrink10PercentBilinear(benchmark::State& state) {
    auto t = std::make_shared<Transform2DNode>();
    t->setSource(0, image());
    t->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0.9f, 0.9f));
    t->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(Interpolation::Linear));
    RectI out = t->pixelBounds();
    auto target = Bitmap::create(std::uint32_t(out.width()), std::uint32_t(out.height()), DxgiFormat::B8G8R8A8UNorm);
    timedLoop(state, [&] { drawImage(*target, *t, out, 1.0f, CompositeMode::Copy); });
    state.counters["MPps"] = benchmark::Counter(double(out.area()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Transform2DShrink10PercentBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gfx::render

BENCHMARK_MAIN();
