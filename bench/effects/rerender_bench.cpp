// Groups of ten built-in effects over a 24-megapixel bitmap, realized through the grouped
// realizer and drawn whole: the first render (new realizer), an unchanged re-render, and a
// re-render after the last effect's parameter changed. One group is of colour and tone matrices
// with a scale; the other, a photograph's edit, of blur, highlights and shadows, hue/saturation,
// vignette and sharpen among others, after the same scale. Each reports how many Win2D effects of the
// realized graph are new or were invalidated since the render before ("recomputed"): all of them
// the first time, none unchanged, only the last after the change.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <vector>

#include "component/Effects/BuiltIn/ChromaKeyEffectData.h"
#include "component/Effects/BuiltIn/ClampEffectData.h"
#include "component/Effects/BuiltIn/ContrastEffectData.h"
#include "component/Effects/BuiltIn/ExposureEffectData.h"
#include "component/Effects/BuiltIn/GaussianBlurEffectData.h"
#include "component/Effects/BuiltIn/GrayscaleEffectData.h"
#include "component/Effects/BuiltIn/HighlightsAndShadowsEffectData.h"
#include "component/Effects/BuiltIn/HueRotationEffectData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectAdjustmentData.h"
#include "component/Effects/BuiltIn/HueSaturationEffectData.h"
#include "component/Effects/BuiltIn/InvertEffectData.h"
#include "component/Effects/BuiltIn/OpacityEffectData.h"
#include "component/Effects/BuiltIn/SaturationEffectData.h"
#include "component/Effects/BuiltIn/SepiaEffectData.h"
#include "component/Effects/BuiltIn/SharpenEffectData.h"
#include "component/Effects/BuiltIn/TemperatureAndTintEffectData.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.h"
#include "component/Effects/BuiltIn/VibranceEffectData.h"
#include "component/Effects/BuiltIn/VignetteEffectData.h"
#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/Effects/EffectRealizerOptions.h"
#include "component/Effects/GroupedEffectData.h"
#include "component/Effects/GroupedEffectRealizer.h"
#include "component/Effects/ImageProcessingState.h"
#include "component/Win2DCore/DeviceWrapper.h"
#include "platform/graphics/CanvasBitmap.h"
#include "platform/graphics/CanvasDrawingSession.h"
#include "platform/graphics/CanvasImageInternal.h"
#include "platform/graphics/CanvasRenderTarget.h"
#include "platform/graphics/render/EffectNode.h"
#include "platform/runtime/collections/vector_view.h"

// After the platform's headers: jpeglib, under the test image, defines TRUE and FALSE as macros.
#include "bench/support/PhotoImage.h"

namespace {

namespace Effects = OrvinellComponent::Effects;
namespace Impl = Effects::BuiltIn::implementation;
using DeviceWrapperImpl = OrvinellComponent::Win2DCore::implementation::DeviceWrapper;
using ::Microsoft::Graphics::Canvas::CanvasAlphaMode;
using ::Microsoft::Graphics::Canvas::CanvasBitmap;
using ::Microsoft::Graphics::Canvas::CanvasDevice;
using ::Microsoft::Graphics::Canvas::CanvasRenderTarget;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Windows::Graphics::DirectX::DirectXPixelFormat;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
// Halves each side, leaving 6 of the 24 megapixels. Both edits scale by it and Renderer sizes its
// target by it, so the output fits the target exactly.
constexpr float kScale = 0.5f;                          // the Transform2D step

const CanvasBitmap& Picture() {
    // Made once and shared by all benchmarks, so every render starts from the same bitmap object
    // and a changed source cannot be the reason for a recomputed effect.
    static const CanvasBitmap bitmap = [] {
        const auto rgb = bench_support::PhotoLikeRgb(kWidth, kHeight);
        std::vector<std::uint8_t> bgra(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0, n = std::size_t(kWidth) * kHeight; i < n; ++i) {
            // Swaps red and blue while widening to four bytes. Pixel 2 takes rgb[8], rgb[7],
            // rgb[6] into bgra[8], bgra[9], bgra[10], and its alpha goes to bgra[11].
            bgra[4 * i] = rgb[3 * i + 2], bgra[4 * i + 1] = rgb[3 * i + 1], bgra[4 * i + 2] = rgb[3 * i];
            // With full alpha, premultiplied and straight colours are the same, so the bitmap can
            // be labelled premultiplied without any multiplication.
            bgra[4 * i + 3] = 255;
        }
        // At 96 DPI one device-independent unit is one pixel, so sizes and the scale can be
        // reckoned in pixels.
        return CanvasBitmap::CreateFromBytes(CanvasDevice::GetSharedDevice(false), bgra, kWidth, kHeight,
                                             DirectXPixelFormat::B8G8R8A8UIntNormalized, 96,
                                             CanvasAlphaMode::Premultiplied);
    }();
    return bitmap;
}

// An edit: ten records as a group, and the slider that moves the last one's parameter.
struct Edit {
    Effects::GroupedEffectData group = rt::make<Effects::implementation::GroupedEffectData>();
    // Takes the number of the render about to be made. Odd and even numbers give two different
    // values, so calls with consecutive numbers change the parameter every time.
    std::function<void(std::size_t render)> moveSlider;

    // Hands the whole list to the group in the order given. The last entry has to be the effect
    // that moveSlider changes, or the re-render would measure a change further up the list.
    void SetEffects(const std::vector<Effects::IEffectData>& children) const {
        group.SetEffectList(rt::make<rt::collections::vector_view<Effects::IEffectData>>(children)
                                .as<::Windows::Foundation::Collections::IIterable<Effects::IEffectData>>());
    }
};

// Colour and tone matrices with a scale, the last a contrast.
Edit ColourAndToneEdit() {
    const auto exposure = Impl::MakeExposureEffectData();
    exposure.Amount(0.2);
    const auto clamp = Impl::MakeClampEffectData();
    clamp.ClampRedEnd(0.9);
    const auto key = Impl::MakeChromaKeyEffectData();
    key.Color({0, 0, 1, 1});
    const auto hue = Impl::MakeHueRotationEffectData();
    hue.Amount(0.1);
    const auto temperature = Impl::MakeTemperatureAndTintEffectData();
    temperature.Temperature(0.3);
    const auto sepia = Impl::MakeSepiaEffectData();
    sepia.Amount(0.3);
    const auto vibrance = Impl::MakeVibranceEffectData();
    vibrance.Amount(0.4);
    const auto opacity = Impl::MakeOpacityEffectData();
    opacity.Amount(0.9);
    const auto transform = Impl::MakeTransform2DEffectData();
    // A 3x2 matrix with the scale on its diagonal and no offset: the corner (6000, 4000) goes to
    // (3000, 2000). It is ninth of the ten here, whereas PhotographEdit puts it first.
    transform.Transform({kScale, 0, 0, kScale, 0, 0});
    const auto contrast = Impl::MakeContrastEffectData();
    contrast.Amount(0.25);
    Edit edit;
    edit.SetEffects({exposure.as<Effects::IEffectData>(), clamp.as<Effects::IEffectData>(),
                     key.as<Effects::IEffectData>(), hue.as<Effects::IEffectData>(),
                     temperature.as<Effects::IEffectData>(), sepia.as<Effects::IEffectData>(),
                     vibrance.as<Effects::IEffectData>(), opacity.as<Effects::IEffectData>(),
                     transform.as<Effects::IEffectData>(), contrast.as<Effects::IEffectData>()});
    // The lambda keeps its own handle to the contrast effect that is in the group. Amount starts
    // at 0.25, the value for even numbers, so counting must begin at 1: render 1 sets 0.5, render
    // 2 sets 0.25 again.
    edit.moveSlider = [contrast](std::size_t render) { contrast.Amount(render % 2 ? 0.5 : 0.25); };
    return edit;
}

// A photograph's edit after the scale: blur, tones, the reds' saturation, vignette, sharpen and
// colour steps, the last a grayscale mix.
Edit PhotographEdit() {
    const auto transform = Impl::MakeTransform2DEffectData();
    // First in the list, so the nine effects after it, the blur and sharpen among them, follow the
    // reduction to half size.
    transform.Transform({kScale, 0, 0, kScale, 0, 0});
    const auto blur = Impl::MakeGaussianBlurEffectData();
    blur.BlurRadius(6);
    const auto tones = Impl::MakeHighlightsAndShadowsEffectData();
    tones.Shadows(0.4);
    tones.Highlights(-0.3);
    const auto reds =
        rt::make<Impl::HueSaturationEffectAdjustmentData>().as<Effects::BuiltIn::HueSaturationEffectAdjustmentData>();
    reds.SaturationAmount(-0.4);
    const auto hues = Impl::MakeHueSaturationEffectData();
    // The effect takes a list of adjustments; this one has a single entry, of which just the
    // saturation amount is set.
    hues.Adjustments(rt::make_vector_view<Effects::BuiltIn::HueSaturationEffectAdjustmentData>({reds}));
    const auto vignette = Impl::MakeVignetteEffectData();
    vignette.Amount(0.5);
    const auto sharpen = Impl::MakeSharpenEffectData();
    sharpen.Amount(1);
    const auto saturation = Impl::MakeSaturationEffectData();
    saturation.Amount(0.8);
    const auto exposure = Impl::MakeExposureEffectData();
    exposure.Amount(0.1);
    const auto invert = Impl::MakeInvertEffectData();
    invert.Amount(0.1);
    const auto grayscale = Impl::MakeGrayscaleEffectData();
    grayscale.Amount(0.2);
    Edit edit;
    edit.SetEffects({transform.as<Effects::IEffectData>(), blur.as<Effects::IEffectData>(),
                     tones.as<Effects::IEffectData>(), hues.as<Effects::IEffectData>(),
                     vignette.as<Effects::IEffectData>(), sharpen.as<Effects::IEffectData>(),
                     saturation.as<Effects::IEffectData>(), exposure.as<Effects::IEffectData>(),
                     invert.as<Effects::IEffectData>(), grayscale.as<Effects::IEffectData>()});
    // Same scheme as in ColourAndToneEdit: 0.2 is both the starting amount and the value for even
    // numbers, so render 1 moves it to 0.4.
    edit.moveSlider = [grayscale](std::size_t render) { grayscale.Amount(render % 2 ? 0.4 : 0.2); };
    return edit;
}

// One render: the realization, then a whole draw of the result.
class Renderer {
public:
    Renderer() = default;

    // The realizer and the processing state live as long as the Renderer, so a second call can
    // build on the graph of the first. BeginProcessing comes before the realization, which is
    // given the same state and picture. The output is returned for Recomputed to walk.
    ICanvasImage Render(const Edit& edit) {
        m_state.BeginProcessing(Picture());
        const auto output = m_realizer.ApplyEffectToImageSource(edit.group.as<Effects::IEffectData>(), nullptr,
                                                                Picture(), m_device, m_options, true, m_state);
        auto session = m_target.CreateDrawingSession();
        session.DrawImage(output);
        // Drawing is carried out when the session closes, so closing it here puts the pixel work
        // inside the timed iteration.
        session.Close();
        return output;
    }

    // Win2D effects of the graph behind `output` that are new or invalidated since the last call.
    std::size_t Recomputed(const ICanvasImage& output) {
        // Maps each effect node now in the graph to its generation. With A:1 and B:4 remembered
        // and A:1, B:5 and C:1 found now, B has changed and C is new, so the count is 2.
        std::map<const gfx::render::Image*, std::uint64_t> seen;
        Walk(graphics::RenderImageOf(output).get(), seen);
        std::size_t count = 0;
        for (const auto& [node, generation] : seen) {
            const auto before = m_generations.find(node);
            if (before == m_generations.end() || before->second != generation) ++count;
        }
        // Replaces the old map instead of merging, so nodes that left the graph are forgotten. The
        // next count is relative to this call, which is why the benchmarks call Recomputed after
        // every Render.
        m_generations = std::move(seen);
        return count;
    }

private:
    static void Walk(const gfx::render::Image* image, std::map<const gfx::render::Image*, std::uint64_t>& seen) {
        // The cast gives null for a null image and for images that are not effects, such as the
        // source bitmap, so the walk ends there and these are not counted.
        const auto* node = dynamic_cast<const gfx::render::EffectNode*>(image);
        // The emplace fails for a node already seen. An input shared by several effects is
        // therefore counted once and its sources are not walked again.
        if (!node || !seen.emplace(image, image->generation()).second) return;
        for (std::uint32_t i = 0; i < node->sourceCount(); ++i) Walk(node->source(i).get(), seen);
    }

    const OrvinellComponent::Win2DCore::DeviceWrapper m_device =
        DeviceWrapperImpl::GetOrCreate(DeviceWrapperImpl::kSharedDeviceKey, false);
    const Effects::EffectRealizerOptions m_options = rt::make<Effects::implementation::EffectRealizerOptions>(
        rt::make<Effects::Combined::implementation::DefaultEffectRealizerManager>()
            .as<Effects::IEffectRealizerManager>());
    const Effects::ImageProcessingState m_state = rt::make<Effects::implementation::ImageProcessingState>();
    // Kept across renders; a re-render is compared with a first render by whether this object is
    // reused or new.
    const Effects::IEffectRealizer m_realizer = Effects::implementation::GroupedEffectRealizer::CreateNewInstance();
    // 3000 by 2000, the size of the picture after the scale.
    const CanvasRenderTarget m_target{CanvasDevice::GetSharedDevice(false), kWidth* kScale, kHeight* kScale};
    // Addresses serve as keys and are not dereferenced after the walk. Empty in a new Renderer, so
    // its first Recomputed counts all effect nodes.
    std::map<const gfx::render::Image*, std::uint64_t> m_generations;
};

// The edit is made once, outside the timing, while each iteration makes a Renderer of its own. The
// time therefore includes constructing the realizer and the target, and no iteration can reuse an
// earlier graph.
void FirstRender(benchmark::State& state, Edit (*make)()) {
    const Edit edit = make();
    std::size_t recomputed = 0;
    for (auto _ : state) {
        Renderer renderer;
        recomputed = renderer.Recomputed(renderer.Render(edit));
    }
    state.counters["recomputed"] = double(recomputed);
}

// Re-renders after one first render; with `moved` the slider moves before each.
void Rerender(benchmark::State& state, Edit (*make)(), bool moved) {
    const Edit edit = make();
    Renderer renderer;
    // Untimed: it builds the graph and fills the remembered generations. Without it the first
    // iteration would be a first render and count every effect.
    renderer.Recomputed(renderer.Render(edit));
    std::size_t recomputed = 0;
    std::size_t render = 0;
    for (auto _ : state) {
        // Incremented before use, so the first call passes 1 and really changes the value; passing
        // 0 would set the amount the edit already has. The edit is made anew whenever this
        // function is called, so the count and the amount start together.
        if (moved) edit.moveSlider(++render);
        recomputed = renderer.Recomputed(renderer.Render(edit));
    }
    // The count of the last iteration, not a sum over all of them.
    state.counters["recomputed"] = double(recomputed);
}

// Separate functions rather than a captured flag, because the function's name becomes part of the
// row's name, as in UnchangedRerender/colour_and_tone.
void UnchangedRerender(benchmark::State& state, Edit (*make)()) { Rerender(state, make, false); }
void RerenderAfterTheLastEffectChanged(benchmark::State& state, Edit (*make)()) { Rerender(state, make, true); }

BENCHMARK_CAPTURE(FirstRender, colour_and_tone, &ColourAndToneEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(UnchangedRerender, colour_and_tone, &ColourAndToneEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RerenderAfterTheLastEffectChanged, colour_and_tone, &ColourAndToneEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FirstRender, photograph, &PhotographEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(UnchangedRerender, photograph, &PhotographEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RerenderAfterTheLastEffectChanged, photograph, &PhotographEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
