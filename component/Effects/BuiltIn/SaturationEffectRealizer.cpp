#include "component/Effects/BuiltIn/SaturationEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorAdjustments.h"
#include "component/Effects/BuiltIn/EffectParameters.h"
#include "component/Effects/BuiltIn/SaturationEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

enum class Target : std::int32_t { Uniform, PerChannel, TowardsColor };

float Factor(double amount) {
    return float(ImageProcessingCore::ClampParameter(amount, SaturationEffectData::kMinAmount,
                                                     SaturationEffectData::kMaxAmount));
}

}  // namespace

bool SaturationFields::operator==(const SaturationFields& other) const {
    return Amount == other.Amount && AmountR == other.AmountR && AmountG == other.AmountG && AmountB == other.AmountB &&
           SaturationTarget == other.SaturationTarget && TargetColor == other.TargetColor &&
           ImageProcessingCore::SameColorSpace(TargetColorColorSpace, other.TargetColorColorSpace) &&
           ClampOutput == other.ClampOutput;
}

ImageProcessingCore::ICanvasImage SaturationEffectRealizer::BuildGraph(const ISaturationEffectData& data,
                                                                       const ImageProcessingCore::Realization& r) {
    auto stage = m_matrix.Begin(r.options);
    std::array<float, 3> factors{};
    switch (Target(data.SaturationTarget())) {
        case Target::PerChannel:
            factors = {Factor(data.AmountR()), Factor(data.AmountG()), Factor(data.AmountB())};
            break;
        case Target::TowardsColor: {
            const float amount = Factor(data.Amount());
            const auto target = InWorkingSpace(data.TargetColor(), data.TargetColorColorSpace(), r.options);
            factors = TargetedSaturationFactors(amount, target);
            break;
        }
        default: factors.fill(Factor(data.Amount()));
    }
    const auto& effect = stage.Target();
    ORV_WRITE_IF_CHANGED(effect, ColorMatrix, SaturationMatrix(factors));
    ORV_WRITE_IF_CHANGED(effect, ClampOutput, data.ClampOutput());
    stage.Input(u"Source", EffectSourceOf(r.source));
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
