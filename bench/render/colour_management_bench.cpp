// A 24-MP HDR10 picture (BT.2020, PQ codes up to about 1000 nits, 10 bits a channel) through the
// colour-management realizer to 8-bit sRGB with Win2D's tone mapping onto 80 nits, drawn whole,
// beside lcms2's own float transform of the same pixels to 8-bit sRGB on every hardware thread,
// in the same run. Ours converts, tone-maps and converts again in one fused pass per tile, so the
// aim is a ratio of at most 1 against the bare transform.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/render/LcmsHdr10Transform.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/Effects/EffectRealizerOptions.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/ColorManagementProfile.h"

// After the platform's headers: jpeglib, under the test image, defines TRUE and FALSE as macros.
#include "bench/support/PhotoImage.h"

namespace {

namespace Effects = OrvinellComponent::Effects;
namespace Impl = Effects::BuiltIn::implementation;
namespace Canvas = ::Microsoft::Graphics::Canvas;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementExtendedProfile;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;
using ::Windows::Graphics::DirectX::DirectXColorSpace;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
// The code that a source byte of 255 becomes; 769 / 1023 is about 0.752 of the PQ range.
constexpr std::uint32_t kPeakCode = 769;                // about 1000 nits

// The picture's PQ codes, three a pixel.
const std::vector<std::uint16_t>& Codes() {
    static const std::vector<std::uint16_t> codes = [] {
        const auto rgb = bench_support::PhotoLikeRgb(kWidth, kHeight);
        std::vector<std::uint16_t> out(rgb.size());
        // Scales the bytes directly to PQ codes, rounding down: 255 becomes 769 and 128 becomes
        // 386.
        for (std::size_t i = 0; i < rgb.size(); ++i) out[i] = std::uint16_t(rgb[i] * kPeakCode / 255);
        return out;
    }();
    return codes;
}

// Packs the codes into a bitmap for the realizer. CodesAsFloats unpacks nothing from it but starts
// from the same Codes(), so both sides convert the same picture.
Canvas::CanvasBitmap Picture() {
    const auto& codes = Codes();
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0, n = std::size_t(kWidth) * kHeight; i < n; ++i) {
        // Red takes the low ten bits, green starts at bit 10, blue at bit 20, and the two alpha
        // bits are full. Codes 769, 0, 0 give 0xC0000301. Full alpha also makes the premultiplied
        // mode below agree with unscaled colours.
        const std::uint32_t word =
            codes[3 * i] | std::uint32_t(codes[3 * i + 1]) << 10 | std::uint32_t(codes[3 * i + 2]) << 20 | 3u << 30;
        // Lowest byte first, whatever the machine's byte order: 0xC0000301 is stored as 01 03 00
        // C0.
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = std::uint8_t(word >> (8 * b));
    }
    return Canvas::CanvasBitmap::CreateFromBytes(Canvas::CanvasDevice::GetSharedDevice(false), bytes, kWidth, kHeight,
                                                 DirectXPixelFormat::R10G10B10A2UIntNormalized, 96,
                                                 Canvas::CanvasAlphaMode::Premultiplied);
}

std::vector<float> CodesAsFloats() {
    const auto& codes = Codes();
    std::vector<float> rgba(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0, n = std::size_t(kWidth) * kHeight; i < n; ++i) {
        // Dividing by the largest ten-bit code gives the [0, 1] range that Run takes: 769 becomes
        // about 0.752.
        for (int c = 0; c < 3; ++c) rgba[4 * i + c] = float(codes[3 * i + c]) / 1023.0f;
        rgba[4 * i + 3] = 1.0f;
    }
    return rgba;
}

// The picture, options, realizer, target and lcms2 transform are all made before the loop, so only
// the conversions themselves are timed.
void BM_Hdr10ToneMappedToSrgbAgainstLcms2(benchmark::State& state) {
    const auto picture = Picture();
    const OrvinellComponent::Win2DCore::DeviceWrapper device =
        OrvinellComponent::Win2DCore::implementation::DeviceWrapper::GetOrCreate(
            OrvinellComponent::Win2DCore::implementation::DeviceWrapper::kSharedDeviceKey, false);
    const auto options = rt::make<Effects::implementation::EffectRealizerOptions>(
                             rt::make<Effects::Combined::implementation::DefaultEffectRealizerManager>()
                                 .as<Effects::IEffectRealizerManager>())
                             .as<Effects::EffectRealizerOptions>();
    options.BufferPrecision(Canvas::CanvasBufferPrecision::Precision32Float);
    const auto data = Impl::MakeColorManagementEffectData();
    data.InputColorProfile(ColorManagementProfile::CreateExtended(
        ColorManagementExtendedProfile{DirectXColorSpace::RgbFullG2084NoneP2020}));
    data.InputColorSpaceDynamicRange(2);
    data.PreConvertToScRgb(true);
    data.HdrToneMapping(2);
    // Matches the brightest code in the picture, kPeakCode, so the tone mapping is told the range
    // that the pixels really use.
    data.InputMaxLuminance(1000);
    data.OutputMaxLuminance(80);
    const auto realizer = Impl::MakeColorManagementEffectRealizer();
    Canvas::CanvasRenderTarget target(Canvas::CanvasDevice::GetSharedDevice(false), float(kWidth), float(kHeight), 96);

    const LcmsHdr10Transform lcms;
    const std::vector<float> floats = CodesAsFloats();
    // Filled with zeros here, so its pages are already touched when the first lcms2 run is timed.
    std::vector<std::uint8_t> lcmsOut(std::size_t(kWidth) * kHeight * 4);

    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, lcmsTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The first clock span runs from this call until the session is closed, so work that is
        // put off until drawing is counted too.
        const auto output = realizer.ApplyEffectToImageSource(data.as<Effects::IEffectData>(), nullptr, picture, device,
                                                              options, true, nullptr);
        {
            auto session = target.CreateDrawingSession();
            session.DrawImage(output);
            // Closed before t1 is read, so that finishing the drawing falls within our time.
            session.Close();
        }
        const auto t1 = Clock::now();
        // Run in the same iteration, right after ours, so that a slow change in the machine's load
        // affects both totals alike.
        lcms.Run(floats.data(), lcmsOut.data(), std::size_t(kWidth) * kHeight);
        const auto t2 = Clock::now();
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += ours;
        lcmsTotal += std::chrono::duration<double>(t2 - t1).count();
        // Only our time becomes the benchmark's reported time; that of lcms2 appears in the
        // counters alone.
        state.SetIterationTime(ours);
        benchmark::DoNotOptimize(lcmsOut.data());
    }
    state.counters["lcms2_ms"] = 1000 * lcmsTotal / double(state.iterations());
    // A ratio of totals and not a mean of ratios: 450 ms against 500 ms over the five iterations
    // gives 0.9, and below 1 ours is the faster.
    state.counters["time_ratio"] = oursTotal / lcmsTotal;
    state.counters["megapixels"] = double(kWidth) * kHeight / 1e6;
}

}  // namespace

// UseManualTime makes the library take the value from SetIterationTime; without it the lcms2 run
// would count as part of the result.
BENCHMARK(BM_Hdr10ToneMappedToSrgbAgainstLcms2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
