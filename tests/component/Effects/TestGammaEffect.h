#pragma once
// The tests' effect: Exponent (clamped to [0.5, 4]) and Disable written to the red channel of a
// Win2D GammaTransferEffect. Every property write that happens is counted.
#include <atomic>

#include "component/ImageProcessingCore/EffectData.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/GammaTransferEffect.h"
#include "tests/component/Effects/TestGammaEffect.g.h"

namespace OrvinellComponent::Effects::Testing::implementation {

using ::Microsoft::Graphics::Canvas::Effects::GammaTransferEffect;
namespace core = ImageProcessingCore;

struct TestGammaFields {
    double Exponent = 1;
    bool Disable = false;
    bool operator==(const TestGammaFields&) const = default;
};

class TestGammaEffectData
    : public core::EffectData<TestGammaEffectData, TestGammaEffectDataT<TestGammaEffectData>, TestGammaFields> {
public:
    static constexpr rt::guid kEffectTypeId{"0B1D4E6A-7C52-4F0E-9A31-5D2C8E7F6A10"};
    static constexpr core::DefaultSlot kDefaultSlot = core::DefaultSlot::Exposure;  // no exposure effect here
    static constexpr double kExponentMinimum = 0.5;
    static constexpr double kExponentMaximum = 4;

    ORV_EFFECT_DATA_FIELD(Exponent)
    ORV_EFFECT_DATA_FIELD(Disable)
};

class TestGammaEffectRealizer
    : public core::EffectRealizer<TestGammaEffectRealizer, TestGammaEffectRealizerT<TestGammaEffectRealizer>,
                                  ITestGammaEffectData> {
public:
    static inline std::atomic<int> s_writes{0};
    // Test hooks: realize once more from inside the graph step, or fail there.
    bool m_nestOnce = false;
    bool m_failOnce = false;

    core::ICanvasImage BuildGraph(const ITestGammaEffectData& data, const core::Realization& r) {
        auto stage = m_gamma.Begin(r.options);
        if (std::exchange(m_failOnce, false)) rt::throw_hresult(E_UNEXPECTED);
        if (std::exchange(m_nestOnce, false))
            (void)ApplyEffectToImageSource(data.as<IEffectData>(), r.assetLoader, r.source, r.device, r.options,
                                           r.keepCachedResources, r.processingState);
        const auto exponent = float(core::ClampParameter(data.Exponent(), TestGammaEffectData::kExponentMinimum,
                                                         TestGammaEffectData::kExponentMaximum));
        s_writes += ORV_WRITE_IF_CHANGED(stage.Target(), RedExponent, exponent);
        s_writes += ORV_WRITE_IF_CHANGED(stage.Target(), RedDisable, data.Disable());
        stage.Input(u"Source", r.source);
        return stage.Commit();
    }

    core::OutputSlot<GammaTransferEffect>& Slot() { return m_gamma; }

private:
    core::OutputSlot<GammaTransferEffect> m_gamma{*this, {{{u"Source", core::SetSource<GammaTransferEffect>}}}};
};

}  // namespace OrvinellComponent::Effects::Testing::implementation
