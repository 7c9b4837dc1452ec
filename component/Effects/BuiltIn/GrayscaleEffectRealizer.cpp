#include "component/Effects/BuiltIn/GrayscaleEffectRealizer.h"

#include "component/Effects/BuiltIn/GrayscaleEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;
using ::Windows::Foundation::Numerics::Vector3;

// Not normalised: they add up to 0.9999, and white comes out a shade below white.
constexpr Vector3 kFallbackWeights{0.2989f, 0.587f, 0.114f};

// The record's weights scaled to add up to 1; the fallback when their sum is not positive (or
// NaN). Single components may be negative or above 1.
Vector3 WeightsOf(const IGrayscaleEffectData& data) {
    if (data.UseDefaultGrayscaleRgbWeights()) return kFallbackWeights;
    const Vector3 w = data.GrayscaleRgbWeights();
    const float sum = (w.Y + w.X) + w.Z;
    if (!(sum > 0)) return kFallbackWeights;
    return {w.X / sum, w.Y / sum, w.Z / sum};
}

// Each colour channel becomes c times itself plus t times the weighted grey; alpha passes.
Matrix5x4 GrayscaleMatrix(const Vector3& w, float t) noexcept {
    const float c = 1 - t;
    const float r = w.X * t, g = w.Y * t, b = w.Z * t;
    Matrix5x4 m{};
    m.M11 = c + r, m.M12 = r, m.M13 = r;
    m.M21 = g, m.M22 = c + g, m.M23 = g;
    m.M31 = b, m.M32 = b, m.M33 = c + b;
    m.M44 = 1;
    return m;
}

}  // namespace

ImageProcessingCore::ICanvasImage GrayscaleEffectRealizer::BuildGraph(const IGrayscaleEffectData& data,
                                                                      const ImageProcessingCore::Realization& r) {
    const Vector3 weights = WeightsOf(data);
    const auto t = float(ImageProcessingCore::ClampParameter(data.Amount(), GrayscaleEffectData::kMinAmount,
                                                             GrayscaleEffectData::kMaxAmount));
    auto stage = m_matrix.Begin(r.options);
    // Matrix5x4's == compares element by element, so a NaN element counts as changed.
    ORV_WRITE_IF_CHANGED(stage.Target(), ColorMatrix, GrayscaleMatrix(weights, t));
    stage.Input(u"Source", r.source);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
