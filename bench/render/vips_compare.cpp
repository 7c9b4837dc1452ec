// Our Gaussian blur, 10% bilinear shrink, sharpen, morphology and blend beside libvips on the same
// 24-megapixel BGRA pixels, in one run: each side is warmed up, then timed several times, and the
// median is reported with the ratio ours / vips. vips runs with its default concurrency (every
// core), ours on the render arena (every core). Sharpen and erosion are timed twice: as the
// renderer's effects, and as the component's realizers build them (Win2D classes, the
// realization and a draw session into a render target), which is what an application pays.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "component/Effects/BuiltIn/MorphologyEffectData.h"
#include "component/Effects/BuiltIn/MorphologyEffectRealizer.h"
#include "component/Effects/BuiltIn/SharpenEffectData.h"
#include "component/Effects/BuiltIn/SharpenEffectRealizer.h"
#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/Effects/EffectRealizerOptions.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/render/Bitmap.h"
#include "platform/graphics/render/Renderer.h"
#include "platform/graphics/render/effects/BlendNode.h"
#include "platform/graphics/render/effects/GaussianBlurNode.h"
#include "platform/graphics/render/effects/MorphologyNode.h"
#include "platform/graphics/render/effects/SharpenNode.h"
#include "platform/graphics/render/effects/Transform2DNode.h"

// After the platform's headers: glib, under vips, defines TRUE and FALSE as macros.
#include <vips/vips.h>

namespace {

using namespace gfx::render;
namespace BuiltIn = OrvinellComponent::Effects::BuiltIn;
namespace Impl = BuiltIn::implementation;
using OrvinellComponent::Effects::IEffectData;

constexpr int kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr int kWarmups = 2, kRuns = 7;

// The pattern of render_bench: colour varying along both axes, opaque.
std::vector<std::uint8_t> pixels(int seed = 0) {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * kWidth + x) * 4];
            q[0] = std::uint8_t(x + seed), q[1] = std::uint8_t(y), q[2] = std::uint8_t((x ^ y) + 3 * seed), q[3] = 255;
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
    std::printf("%-50s ours %8.1f ms   vips %8.1f ms   ours/vips %5.2fx\n", what, ours, vips, ours / vips);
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
// extend the image differently): a check that both computed the same pixels. `row` gives our row y.
template <typename Row>
int largestRowDifference(Row&& row, VipsImage* theirs, int margin) {
    std::size_t size = 0;
    auto* mem = static_cast<std::uint8_t*>(vips_image_write_to_memory(theirs, &size));
    if (!mem) vips_error_exit("write_to_memory");
    int worst = 0;
    for (int y = margin; y < kHeight - margin; ++y) {
        const std::uint8_t* a = row(y);
        const std::uint8_t* b = mem + std::size_t(y) * kWidth * 4;
        for (int i = 4 * margin; i < 4 * (kWidth - margin); ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    g_free(mem);
    return worst;
}

int largestDifference(const Bitmap& ours, VipsImage* theirs, int margin) {
    return largestRowDifference([&](int y) { return ours.pixelRow(y); }, theirs, margin);
}

// The component's side: a realizer of the shared device over a Win2D bitmap of the same bytes,
// drawn whole into a render target.
class ThroughRealizers {
public:
    explicit ThroughRealizers(const std::vector<std::uint8_t>& bytes)
        : m_device(DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false)),
          m_options(rt::make<OrvinellComponent::Effects::implementation::EffectRealizerOptions>(
              rt::make<OrvinellComponent::Effects::Combined::implementation::DefaultEffectRealizerManager>()
                  .as<OrvinellComponent::Effects::IEffectRealizerManager>())),
          m_source(CanvasBitmap::CreateFromBytes(
              DeviceWrapperImpl::From(m_device).Device(), rt::array_view<std::uint8_t>(bytes.data(), bytes.size()),
              kWidth, kHeight, DirectXPixelFormat::B8G8R8A8UIntNormalized, 96, CanvasAlphaMode::Premultiplied)),
          m_target(DeviceWrapperImpl::From(m_device).Device(), float(kWidth), float(kHeight)) {}

    // One re-render: the realization (its prior output once it has one) and a draw that copies it.
    template <typename Realizer>
    void render(Realizer& realizer, const OrvinellComponent::Effects::IEffectData& data) {
        const auto image =
            realizer.ApplyEffectToImageSource(data, nullptr, m_source, m_device, m_options, true, nullptr);
        auto session = m_target.CreateDrawingSession();
        session.DrawImage(image, ::Windows::Foundation::Numerics::Vector2{0, 0},
                          ::Windows::Foundation::Rect{0, 0, float(kWidth), float(kHeight)}, 1.0f,
                          ::Microsoft::Graphics::Canvas::CanvasImageInterpolation::NearestNeighbor,
                          ::Microsoft::Graphics::Canvas::CanvasComposite::Copy);
        session.Close();
    }

    int largestDifference(VipsImage* theirs, int margin) const {
        const auto bytes = m_target.GetPixelBytes();
        return largestRowDifference([&](int y) { return bytes.data() + std::size_t(y) * kWidth * 4; }, theirs, margin);
    }

private:
    using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
    using CanvasBitmap = ::Microsoft::Graphics::Canvas::CanvasBitmap;
    using CanvasAlphaMode = ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
    using DirectXPixelFormat = ::Windows::Graphics::DirectX::DirectXPixelFormat;

    const OrvinellComponent::Win2DCore::DeviceWrapper m_device;
    const OrvinellComponent::Effects::EffectRealizerOptions m_options;
    const CanvasBitmap m_source;
    const ::Microsoft::Graphics::Canvas::CanvasRenderTarget m_target;
};

// Runs one vips operation that makes `out` and realises it.
template <typename Op>
void run(Op&& op) {
    VipsImage* out = nullptr;
    if (op(&out) != 0) vips_error_exit("vips operation");
    realise(out);
}

}  // namespace

int main(int argc, char** argv) {
    // --effects runs only the rows of the effects after the blur and the shrink.
    const bool effectsOnly = argc > 1 && std::string_view(argv[1]) == "--effects";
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
    ThroughRealizers component(bytes);
    // vips composites and sharpens sRGB images; this one carries the same bytes.
    VipsImage* srgb = nullptr;
    if (vips_copy(in, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) vips_error_exit("copy");
    for (float sigma : {3.0f, 10.0f, 50.0f}) {
        if (effectsOnly) break;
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

    if (!effectsOnly) {
        auto shrink = std::make_shared<Transform2DNode>();
        shrink->setSource(0, source);
        shrink->setProperty(Transform2DNode::kTransformMatrix, Matrix3x2::scale(0.9f, 0.9f));
        shrink->setProperty(Transform2DNode::kInterpolationMode, std::uint32_t(Interpolation::Linear));
        const RectI out = shrink->pixelBounds();
        auto small = Bitmap::create(std::uint32_t(out.width()), std::uint32_t(out.height()), DxgiFormat::B8G8R8A8UNorm);
        const double ours = medianMs([&] { drawImage(*small, *shrink, out, 1.0f, CompositeMode::Copy); });
        const double vips = medianMs([&] {
            run([&](VipsImage** o) { return vips_resize(in, o, 0.9, "kernel", VIPS_KERNEL_LINEAR, nullptr); });
        });
        report("10% bilinear shrink", ours, vips);
    }

    // Sharpen, amount 1: with no threshold it is the 3 x 3 kernel 17/9 at the centre and -1/9
    // around it, which vips_conv computes as well; vips_sharpen (its own unsharp mask in LAB) is
    // timed beside it.
    {
        auto sharpen = std::make_shared<SharpenNode>();
        sharpen->setSource(0, source);
        sharpen->setProperty(SharpenNode::kAmount, 1.0f);
        const double mine = medianMs([&] { drawImage(*target, *sharpen, all, 1.0f, CompositeMode::Copy); });
        VipsImage* kernel = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 17.0, -1.0, -1.0, -1.0, -1.0);
        vips_image_set_double(kernel, "scale", 9.0);
        auto conv = [&](VipsImage** o) {
            return vips_conv(in, o, kernel, "precision", VIPS_PRECISION_INTEGER, nullptr);
        };
        const double convMs = medianMs([&] { run(conv); });
        report("sharpen 3x3 (amount 1)", mine, convMs);
        report("  vips_sharpen (default)", mine,
               medianMs([&] { run([&](VipsImage** o) { return vips_sharpen(srgb, o, nullptr); }); }));
        VipsImage* check = nullptr;
        if (conv(&check) != 0) vips_error_exit("conv");
        std::printf("  largest byte difference from vips_conv away from the borders: %d\n",
                    largestDifference(*target, check, 1));

        // The record's 0.1 is Win2D's 1.
        const auto data = rt::make<Impl::SharpenEffectData>().as<BuiltIn::SharpenEffectData>();
        data.Amount(0.1);
        const auto realizer = rt::make_self<Impl::SharpenEffectRealizer>();
        const double realized = medianMs([&] { component.render(*realizer, data.as<IEffectData>()); });
        report("  through SharpenEffectRealizer", realized, convMs);
        std::printf("  largest byte difference from vips_conv away from the borders: %d\n",
                    component.largestDifference(check, 1));
        g_object_unref(check);
        g_object_unref(kernel);
    }

    // Erosion over square windows beside vips_morph with a full mask and vips_rank's minimum.
    // vips_morph is a binary erosion, so its bytes differ on grey images; vips_rank (8.14) gives
    // other values than the window's minimum in places past 3 x 3 (a brute force on a crop of
    // this pattern agrees with ours), so both are timed and their differences printed.
    for (int side : {3, 15}) {
        auto erode = std::make_shared<MorphologyNode>();
        erode->setSource(0, source);
        erode->setProperty(MorphologyNode::kWidth, std::uint32_t(side));
        erode->setProperty(MorphologyNode::kHeight, std::uint32_t(side));
        const double mine = medianMs([&] { drawImage(*target, *erode, all, 1.0f, CompositeMode::Copy); });
        VipsImage* mask = vips_image_new_matrix(side, side);
        for (int i = 0; i < side * side; ++i) VIPS_MATRIX(mask, i % side, i / side)[0] = 255;
        auto morph = [&](VipsImage** o) { return vips_morph(in, o, mask, VIPS_OPERATION_MORPHOLOGY_ERODE, nullptr); };
        auto rank = [&](VipsImage** o) { return vips_rank(in, o, side, side, 0, nullptr); };
        char what[64];
        std::snprintf(what, sizeof what, "erode %dx%d vs vips_morph", side, side);
        report(what, mine, medianMs([&] { run(morph); }));
        std::snprintf(what, sizeof what, "erode %dx%d vs vips_rank", side, side);
        const double rankMs = medianMs([&] { run(rank); });
        report(what, mine, rankMs);
        auto compare = [&](auto&& op, const char* name) {
            VipsImage* check = nullptr;
            if (op(&check) != 0) vips_error_exit(name);
            std::printf("  largest byte difference from %s away from the borders: %d\n", name,
                        largestDifference(*target, check, side / 2));
            g_object_unref(check);
        };
        compare(morph, "vips_morph");
        compare(rank, "vips_rank");

        // The realizer erodes over a mirroring border and crops back to the source.
        const auto data = rt::make<Impl::MorphologyEffectData>().as<BuiltIn::MorphologyEffectData>();
        data.Mode(0);
        data.Width(side);
        data.Height(side);
        const auto realizer = rt::make_self<Impl::MorphologyEffectRealizer>();
        const double realized = medianMs([&] { component.render(*realizer, data.as<IEffectData>()); });
        report("  through MorphologyEffectRealizer (vs vips_rank)", realized, rankMs);
        VipsImage* check = nullptr;
        if (rank(&check) != 0) vips_error_exit("rank");
        std::printf("  largest byte difference from vips_rank away from the borders: %d\n",
                    component.largestDifference(check, side / 2));
        g_object_unref(check);
        g_object_unref(mask);
    }

    // Multiply and screen of two opaque images, against vips_composite2.
    {
        const std::vector<std::uint8_t> other = pixels(77);
        auto foreground = Bitmap::create(kWidth, kHeight, DxgiFormat::B8G8R8A8UNorm);
        foreground->copyFromMemory({0, 0, kWidth, kHeight}, other, std::size_t(kWidth) * 4);
        VipsImage* over = vips_image_new_from_memory(other.data(), other.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
        VipsImage* top = nullptr;
        if (vips_copy(over, &top, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) vips_error_exit("copy");
        for (auto [mode, vmode, name] : {std::tuple{BlendMode::Multiply, VIPS_BLEND_MODE_MULTIPLY, "blend multiply"},
                                         std::tuple{BlendMode::Screen, VIPS_BLEND_MODE_SCREEN, "blend screen"}}) {
            auto blend = std::make_shared<BlendNode>();
            blend->setSource(0, source);
            blend->setSource(1, foreground);
            blend->setProperty(BlendNode::kMode, std::uint32_t(mode));
            const double mine = medianMs([&] { drawImage(*target, *blend, all, 1.0f, CompositeMode::Copy); });
            auto composite = [&](VipsImage** o) {
                VipsImage* f = nullptr;
                if (vips_composite2(srgb, top, &f, vmode, nullptr) != 0) return -1;
                const int r = vips_cast(f, o, VIPS_FORMAT_UCHAR, nullptr);
                g_object_unref(f);
                return r;
            };
            report(name, mine, medianMs([&] { run(composite); }));
            VipsImage* check = nullptr;
            if (composite(&check) != 0) vips_error_exit("composite2");
            std::printf("  largest byte difference from vips_composite2: %d\n", largestDifference(*target, check, 0));
            g_object_unref(check);
        }
        g_object_unref(top);
        g_object_unref(over);
    }

    g_object_unref(srgb);
    g_object_unref(in);
    vips_shutdown();
    return 0;
}
