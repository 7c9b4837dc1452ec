#include "component/Effects/BuiltIn/SepiaEffectRealizer.h"

#include "component/Effects/BuiltIn/ColorMatrices.h"
#include "component/Effects/BuiltIn/SepiaEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// The weak and the strong tone, a row per input channel and the offsets last: alpha passes and
// nothing is offset.
// clang-format off
constexpr Matrix5x4 kWeakSepia{0.42f, 0.30f, 0.23f, 0,
                               0.64f, 0.52f, 0.45f, 0,
                               0.24f, 0.12f, 0.05f, 0,
                               0,     0,     0,     1,
                               0,     0,     0,     0};
constexpr Matrix5x4 kStrongSepia{0.50f, 0.35f, 0.18f, 0,
                                 0.72f, 0.57f, 0.40f, 0,
                                 0.32f, 0.17f, 0.00f, 0,
                                 0,     0,     0,     1,
                                 0,     0,     0,     0};
// clang-format on

// Intensity between the two tones, then Amount between the image and that tone.
Matrix5x4 ToneMatrix(double amount, double intensity) noexcept {
    using Data = SepiaEffectData;
    const float a = float(ImageProcessingCore::ClampParameter(amount, Data::kMinAmount, Data::kMaxAmount));
    const float i = float(ImageProcessingCore::ClampParameter(intensity, Data::kMinIntensity, Data::kMaxIntensity));
    return LerpColorMatrix(kIdentityMatrix, LerpColorMatrix(kWeakSepia, kStrongSepia, i), a);
}

}  // namespace

ImageProcessingCore::ICanvasImage SepiaEffectRealizer::BuildGraph(const ISepiaEffectData& data,
                                                                  const ImageProcessingCore::Realization& r) {
    auto stage = m_sepia.Begin(r.options);
    ORV_WRITE_IF_CHANGED(stage.Target(), ColorMatrix, ToneMatrix(data.Amount(), data.Intensity()));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
