// Renderer throughput: a six-effect point-wise chain, each point-wise colour effect and each
// built-in pixel-shader kernel on a 24-megapixel image, reported against the machine's measured
// memory bandwidth, a 10% bilinear shrink, colour management of an Adobe RGB image and the luminance histogram of the
// image characteristics.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/ChromaKeyNode.h"
#include "platform/graphics/render/effects/ColorManagementNode.h"
#include "platform/graphics/render/effects/ColorMatrixNode.h"
#include "platform/graphics/render/effects/ContrastNode.h"
#include "platform/graphics/render/effects/DiscreteTransferNode.h"
#include "platform/graphics/render/effects/ExposureNode.h"
#include "platform/graphics/render/effects/GammaTransferNode.h"
#include "platform/graphics/render/effects/GrayscaleNode.h"
#include "platform/graphics/render/effects/HueRotationNode.h"
#include "platform/graphics/render/effects/HueToRgbNode.h"
#include "platform/graphics/render/effects/InvertNode.h"
#include "platform/graphics/render/effects/LuminanceToAlphaNode.h"
#include "platform/graphics/render/effects/OpacityNode.h"
#include "platform/graphics/render/effects/PixelShaderNode.h"
#include "platform/graphics/render/effects/RgbToHueNode.h"
#include "platform/graphics/render/effects/ScaleNode.h"
#include "platform/graphics/render/effects/ShaderPrograms.h"
#include "platform/graphics/render/effects/TableTransferNode.h"
#include "platform/graphics/render/effects/TemperatureAndTintNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"
#include "platform/graphics/render/effects/UnPremultiplyNode.h"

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

// Draws the image over the whole 8-bit target with Copy and reports the sink's memory traffic
// (read the source, read and write the target) against the measured bandwidth.
void drawAgainstBandwidth(benchmark::State& state, Image& image) {
    auto target = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
    const RectI all{0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
    const auto t0 = std::chrono::steady_clock::now();
    timedLoop(state, [&] { drawImage(*target, image, all, 1.0f, CompositeMode::Copy); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double bytes = 3.0 * double(kWidth) * kHeight * 4;
    state.counters["GBps"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bandwidth_GBps"] = measuredBandwidth() / 1e9;
    state.counters["fraction_of_bandwidth"] = bytes * double(state.iterations()) / seconds / measuredBandwidth();
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void BM_SixEffectPointwiseChain(benchmark::State& state) {
    auto chain = sixEffectChain(state.range(0) != 0);
    drawAgainstBandwidth(state, *chain);
}
BENCHMARK(BM_SixEffectPointwiseChain)->ArgName("dense")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each point-wise colour effect alone, with settings that make it do its work, at 8 bits.
void BM_PointwiseEffect(benchmark::State& state) {
    std::shared_ptr<PointwiseNode> node;
    switch (state.range(0)) {
        case 0: node = std::make_shared<ContrastNode>(), node->setProperty(ContrastNode::kContrast, 0.5f); break;
        case 1: node = std::make_shared<ExposureNode>(), node->setProperty(ExposureNode::kExposure, 0.5f); break;
        case 2: node = std::make_shared<GrayscaleNode>(); break;
        case 3: node = std::make_shared<HueRotationNode>(), node->setProperty(HueRotationNode::kAngle, 1.0f); break;
        case 4: node = std::make_shared<InvertNode>(); break;
        case 5: node = std::make_shared<OpacityNode>(), node->setProperty(OpacityNode::kOpacity, 0.5f); break;
        case 6: node = std::make_shared<LuminanceToAlphaNode>(); break;
        case 7:
            node = std::make_shared<TemperatureAndTintNode>();
            node->setProperty(TemperatureAndTintNode::kTemperature, 0.3f);
            node->setProperty(TemperatureAndTintNode::kTint, -0.2f);
            break;
        case 8:
            node = std::make_shared<TableTransferNode>();
            node->setProperty(TableTransferNode::kRedTable, std::vector<float>{0, 0.3f, 0.8f, 1});
            node->setProperty(TableTransferNode::kGreenTable, std::vector<float>{1, 0});
            break;
        case 9:
            node = std::make_shared<DiscreteTransferNode>();
            node->setProperty(DiscreteTransferNode::kRedTable, std::vector<float>{0, 0.3f, 0.8f, 1});
            break;
        case 10:
            node = std::make_shared<ChromaKeyNode>();
            node->setProperty(ChromaKeyNode::kColorHdr, Vector4{0.5f, 0.5f, 0.5f, 1});
            node->setProperty(ChromaKeyNode::kFeather, true);
            break;
        default: node = std::make_shared<UnPremultiplyNode>(); break;
    }
    state.SetLabel(std::string(node->kind().name));
    node->setSource(0, image());
    drawAgainstBandwidth(state, *node);
}
BENCHMARK(BM_PointwiseEffect)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<PixelShaderNode> shaderOver(std::span<const std::uint8_t> program, ImagePtr source) {
    auto node = std::make_shared<PixelShaderNode>(program);
    node->setSourceMapping(0, SamplerMapping::OneToOne);
    node->setSource(0, std::move(source));
    return node;
}

// Each built-in pixel-shader kernel alone, with constants that make it do its work, at 8 bits.
void BM_ShaderKernel(benchmark::State& state) {
    const std::span<const std::uint8_t> programs[] = {
        shaders::kVibrance, shaders::kVignette,    shaders::kHueSaturation,  shaders::kIdentity,
        shaders::kLevels,   shaders::kSrgbToScRgb, shaders::kReinhardToneMap};
    auto node = shaderOver(programs[state.range(0)], image());
    state.SetLabel(node->program().name);
    const auto has = [&](const char* name) {
        const auto& c = node->program().constants;
        return std::any_of(c.begin(), c.end(), [&](const ShaderConstant& k) { return k.name == name; });
    };
    if (has("amount")) node->setConstant("amount", 0.6f);
    if (has("sourceBounds")) node->setConstant("sourceBounds", Vector4{0, 0, float(kWidth), float(kHeight)});
    if (has("hslAdjust0")) node->setConstant("hslAdjust0", Vector3{0.1f, 0.2f, -0.1f});
    if (has("greenInverseGamma")) node->setConstant("greenInverseGamma", 1.8f);
    if (has("inputMaxLuminance")) node->setConstant("inputMaxLuminance", 4.0f);
    drawAgainstBandwidth(state, *node);
}
BENCHMARK(BM_ShaderKernel)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The HueSaturation realizer's chain: RgbToHue (HSL), the HueSaturation kernel, HueToRgb.
void BM_HueSaturationChain(benchmark::State& state) {
    auto toHue = std::make_shared<RgbToHueNode>();
    toHue->setProperty(RgbToHueNode::kOutputColorSpace, std::uint32_t(1));
    toHue->setSource(0, image());
    auto adjust = shaderOver(shaders::kHueSaturation, toHue);
    adjust->setConstant("hslAdjust0", Vector3{0.1f, 0.2f, -0.1f});
    auto toRgb = std::make_shared<HueToRgbNode>();
    toRgb->setProperty(HueToRgbNode::kSourceColorSpace, std::uint32_t(1));
    toRgb->setSource(0, adjust);
    drawAgainstBandwidth(state, *toRgb);
}
BENCHMARK(BM_HueSaturationChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transform2DShrink10PercentBilinear(benchmark::State& state) {
    auto t = std::make_shared<Transform2DNode>();
    t->setSource(0, image());
    t->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0.9f, 0.9f));
    t->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(Interpolation::Linear));
    RectI out = t->pixelBounds();
    auto target = Bitmap::create(std::uint32_t(out.width()), std::uint32_t(out.height()), DxgiFormat::B8G8R8A8UNorm);
    timedLoop(state, [&] { drawImage(*target, *t, out, 1.0f, CompositeMode::Copy); });
    state.counters["MPps"] =
        benchmark::Counter(double(out.area()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Transform2DShrink10PercentBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

// A profile lcms made (and is closed), as the effect takes it.
ProfilePtr profileOf(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return ColorProfile::fromIcc(bytes);
}

// Adobe RGB (1998) as lcms writes it: its primaries, a D65 white and the gamma 563/256.
ProfilePtr adobeRgb() {
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    ProfilePtr p = profileOf(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return p;
}

std::shared_ptr<ColorManagementNode> fromAdobeRgb(ProfilePtr output) {
    auto cm = std::make_shared<ColorManagementNode>();
    cm->setSource(0, image());
    cm->setProperty(ColorManagementNode::kSourceColorProfile, adobeRgb());
    cm->setProperty(ColorManagementNode::kOutputColorProfile, std::move(output));
    return cm;
}

// The 8-bit image from Adobe RGB to sRGB into an 8-bit target: to the sRGB colour space, as the
// example converts (0), or to lcms's sRGB ICC profile (1).
void BM_ColorManagementAdobeRgbToSrgb(benchmark::State& state) {
    auto cm = fromAdobeRgb(state.range(0) != 0 ? profileOf(cmsCreate_sRGBProfile()) : ColorProfile::srgb());
    auto target = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
    const RectI all{0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
    timedLoop(state, [&] { drawImage(*target, *cm, all, 1.0f, CompositeMode::Copy); });
    state.counters["MPps"] =
        benchmark::Counter(double(all.area()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColorManagementAdobeRgbToSrgb)
    ->ArgName("icc")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The luminance estimate's graph: to scRGB at half precision, scaled to about 512x512 (cached),
// luminance by a colour matrix, encoded by a power and counted into 256 bins.
void BM_LuminanceHistogram(benchmark::State& state) {
    constexpr auto kHalf = BufferPrecision::Precision16Float;
    auto cm = fromAdobeRgb(ColorProfile::fromColorSpace(1));
    cm->setBufferPrecision(kHalf);
    auto scale = std::make_shared<ScaleNode>();
    const float s = float(std::sqrt(262144.0 / (double(kWidth) * kHeight)));
    scale->setProperty(ScaleNode::kScale, Vector2{s, s});
    scale->setProperty(ScaleNode::kInterpolationMode, std::uint32_t(Interpolation::Linear));
    scale->setBufferPrecision(kHalf);
    scale->setCacheOutput(true);
    scale->setSource(0, cm);
    auto luminance = std::make_shared<ColorMatrixNode>();
    Matrix5x4 m;
    for (auto& row : m.m)
        for (float& v : row) v = 0.0f;
    m.m[0][0] = 0.00017008f, m.m[1][0] = 0.00057216f, m.m[2][0] = 0.00005776f, m.m[3][3] = 1.0f;
    luminance->setProperty(ColorMatrixNode::kColorMatrix, m);
    luminance->setBufferPrecision(kHalf);
    luminance->setSource(0, scale);
    auto encoded = std::make_shared<GammaTransferNode>();
    encoded->setProperty(GammaTransferNode::kRedExponent, 0.14025246f);
    encoded->setProperty(GammaTransferNode::kGreenDisable, true);
    encoded->setProperty(GammaTransferNode::kBlueDisable, true);
    encoded->setProperty(GammaTransferNode::kAlphaDisable, true);
    encoded->setBufferPrecision(kHalf);
    encoded->setSource(0, luminance);
    const RectI bounds = encoded->pixelBounds();
    timedLoop(state, [&] {
        // A fresh estimate each time, as for each image: the cached scale is filled again.
        scale->setCacheOutput(false);
        scale->setCacheOutput(true);
        benchmark::DoNotOptimize(computeHistogram(*encoded, bounds, Channel::Red, 256));
    });
}
BENCHMARK(BM_LuminanceHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gfx::render

BENCHMARK_MAIN();
