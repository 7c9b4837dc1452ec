#pragma once
// The fixture of the built-in realizers' tests: one device, options at float precision and a
// processing state, and small float bitmaps to realize over.
#include <gtest/gtest.h>

#include <vector>

#include "DrawnPixels.h"
#include "EffectsTestSupport.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/CropEffect.h"

namespace effects_test {

// The effect an output slot of a realizer keeps, or null.
template <typename Effect, std::size_t N>
Effect Held(OrvinellComponent::ImageProcessingCore::OutputSlot<Effect, N>& slot) {
    const auto held = slot.Cache().CachedOutput();
    return held ? held.template as<Effect>() : Effect(nullptr);
}

class BuiltInRealizerTest : public ::testing::Test {
protected:
    BuiltInRealizerTest() {
        m_options.BufferPrecision(::Microsoft::Graphics::Canvas::CanvasBufferPrecision::Precision32Float);
    }

    // One realization in a fresh processing pass, with the fixture's options unless others are given.
    template <typename Realizer>
    ICanvasImage Apply(Realizer& realizer, const IEffectData& data, const ICanvasImage& source, bool keep = true,
                       const EffectRealizerOptions& options = nullptr) {
        m_state.BeginProcessing(source);
        return realizer.ApplyEffectToImageSource(data, nullptr, source, m_device, options ? options : m_options, keep,
                                                 m_state);
    }

    // Whether the last realization reported a change.
    bool Changed() const { return m_state.HaveAnyPriorEffectsChanged(); }

    // Whether the realizer's reuse is keyed by the source bounds: realized twice over a window on
    // `source`, the second reuses the first; the same once the window's bounds moved does not.
    template <typename Realizer>
    bool ReuseIsKeyedByBounds(Realizer& realizer, const IEffectData& data, const ICanvasImage& source) {
        const ::Microsoft::Graphics::Canvas::Effects::CropEffect window;
        window.Source(source);
        window.SourceRectangle({0, 0, 2, 1});
        Apply(realizer, data, window);
        Apply(realizer, data, window);
        const bool reused = !Changed();
        window.SourceRectangle({0, 0, 1, 1});
        Apply(realizer, data, window);
        return reused && Changed();
    }

    static CanvasBitmap Image(int w, int h, const std::vector<gfx::render::Pixel>& pixels) {
        return canvas_test::FloatBitmap(CanvasDevice::GetSharedDevice(false), w, h, pixels);
    }
    static CanvasBitmap Row(const std::vector<gfx::render::Pixel>& pixels) {
        return Image(int(pixels.size()), 1, pixels);
    }

    const OrvinellComponent::Win2DCore::DeviceWrapper m_device = Device();
    const EffectRealizerOptions m_options = Options();
    const ImageProcessingState m_state = rt::make<implementation::ImageProcessingState>();
};

}  // namespace effects_test
