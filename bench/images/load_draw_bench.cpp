// Loading a 24-megapixel JPEG through CustomCanvasVirtualBitmap.LoadAsync and drawing it once,
// whole, into a BGRA render target of its size, beside libjpeg's own decode to BGRA in the same
// run: once as a virtual bitmap (the default) and once as a forced CanvasBitmap. Times are
// reported as ratios to the codec's decode; the peak memory of each path is measured in a forked
// child of its own before any timing starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/support/Await.h"
#include "bench/support/BenchmarkMain.h"
#include "bench/support/ChildPeak.h"
#include "bench/support/MemoryStream.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"

// After the platform's headers: jpeglib, under the test image, defines TRUE and FALSE as macros.
#include "bench/support/PhotoImage.h"

namespace {

using OrvinellComponent::Images::CustomCanvasVirtualBitmap;
using VirtualBitmapImpl = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Windows::Storage::Streams::IRandomAccessStream;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr std::size_t kStride = std::size_t{kWidth} * 4;

// Made before anything else; the pixels it was encoded from are not kept, so that they do not
// weigh on the children's peaks.
const std::vector<std::uint8_t>& jpegFile() {
    static const std::vector<std::uint8_t> bytes =
        bench_support::EncodeJpeg(bench_support::PhotoLikeRgb(kWidth, kHeight), kWidth, kHeight, 90);
    return bytes;
}

OrvinellComponent::Win2DCore::DeviceWrapper sharedDevice() {
    return DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
}

CustomCanvasVirtualBitmap load(const IRandomAccessStream& stream, bool forceCanvasBitmap) {
    stream.Seek(0);
    auto options = OrvinellComponent::Images::MakeCustomCanvasVirtualBitmapLoadOptions();
    options.ForceCanvasBitmap(forceCanvasBitmap);
    return bench_support::AwaitResults(VirtualBitmapImpl::LoadAsync(sharedDevice(), stream, options, 0, false, false));
}

CanvasRenderTarget makeTarget() {
    return CanvasRenderTarget(DeviceWrapperImpl::From(sharedDevice()).Device(), float(kWidth), float(kHeight));
}

// One load and one full draw; the drawing is carried out when the session closes.
void loadAndDraw(const IRandomAccessStream& stream, const CanvasRenderTarget& target, bool forceCanvasBitmap) {
    auto bitmap = load(stream, forceCanvasBitmap);
    auto session = target.CreateDrawingSession();
    session.DrawImage(bitmap.VirtualBitmap());
    session.Close();
    bitmap.Close();
}

// The codec's seconds per decode, from its latest repetition; the other two are divided by it.
double g_codecSeconds = 0;

// Times each iteration itself, so that the ratio to the codec can be a counter of the run.
template <typename F>
double timedLoop(benchmark::State& state, F&& body) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["MPps"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    return total / double(state.iterations());
}

void BM_LibjpegDecodeBgra(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(kStride * kHeight, 0);  // touched once, outside the timings
    g_codecSeconds = timedLoop(state, [&] {
        bench_support::DecodeJpegToBgra(jpegFile(), pixels.data(), kStride);
        benchmark::ClobberMemory();
    });
}

void loadDrawBenchmark(benchmark::State& state, bool forceCanvasBitmap) {
    const auto stream = bench_support::MemoryStreamOver(jpegFile());
    const auto target = makeTarget();
    loadAndDraw(stream, target, forceCanvasBitmap);  // the target's pixels and the pools warm
    const double seconds = timedLoop(state, [&] { loadAndDraw(stream, target, forceCanvasBitmap); });
    if (g_codecSeconds > 0) state.counters["x_codec"] = seconds / g_codecSeconds;
}

void BM_LoadDrawVirtual(benchmark::State& state) { loadDrawBenchmark(state, false); }
void BM_LoadDrawCanvasBitmap(benchmark::State& state) { loadDrawBenchmark(state, true); }

// The codec first in every repetition, so that each ratio uses a decode timed next to it.
BENCHMARK(BM_LibjpegDecodeBgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDrawVirtual)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDrawCanvasBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void reportPeaks() {
    const auto& file = jpegFile();
    const double idle = bench_support::ChildPeakMiB([] {});
    const double codec = bench_support::ChildPeakMiB([&] {
        std::vector<std::uint8_t> pixels(kStride * kHeight);
        bench_support::DecodeJpegToBgra(file, pixels.data(), kStride);
    });
    const auto path = [&](bool force) {
        return bench_support::ChildPeakMiB([&, force] {
            const auto stream = bench_support::MemoryStreamOver(file);
            const auto target = makeTarget();
            loadAndDraw(stream, target, force);
        });
    };
    const double lazy = path(false), forced = path(true);
    std::printf("JPEG %ux%u, %.1f MB. Peak resident memory (MiB), each in a child of its own:\n", kWidth, kHeight,
                double(file.size()) / 1e6);
    std::printf("  child that does nothing %.1f; libjpeg decode to BGRA %.1f\n", idle, codec);
    std::printf("  virtual path %.1f; canvas-bitmap path %.1f; virtual / canvas-bitmap = %.3f\n", lazy, forced,
                lazy / forced);
    std::printf("  both include the %.1f MiB render target\n", double(kStride) * kHeight / (1024.0 * 1024.0));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::RunAfterPeaks(argc, argv, reportPeaks); }
