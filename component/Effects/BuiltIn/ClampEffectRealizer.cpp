/*
 * Limits each channel to its own range with two linked colour matrices. Settle turns the record's
 * bounds into a start and a positive width per channel, and BuildGraph derives both matrices from
 * these same numbers, so the second exactly reverses the scaling of the first. Each matrix has its
 * own slot, and Stage does the same begin, write, connect and commit for both.
 */
#include "component/Effects/BuiltIn/ClampEffectRealizer.h"

#include <cmath>

#include "component/Effects/BuiltIn/ClampEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using ::Microsoft::Graphics::Canvas::Effects::Matrix5x4;

constexpr double kMinimumWidth = 0.0003921568627450981;  // a tenth of an 8-bit step

// Writes the diagonal and the offset row; every other element is 0.
Matrix5x4 Diagonal(const std::array<float, 4>& scale, const std::array<float, 4>& offset) noexcept {
    Matrix5x4 m{};
    m.M11 = scale[0], m.M22 = scale[1], m.M33 = scale[2], m.M44 = scale[3];
    m.M51 = offset[0], m.M52 = offset[1], m.M53 = offset[2], m.M54 = offset[3];
    return m;
}

ImageProcessingCore::ICanvasImage Stage(ImageProcessingCore::OutputSlot<ColorMatrixEffect>& slot,
                                        const ImageProcessingCore::Realization& r, bool clamp, const Matrix5x4& matrix,
                                        const ImageProcessingCore::ICanvasImage& source) {
    auto stage = slot.Begin(r.options);
    const ColorMatrixEffect& effect = stage.Target();
    // Each slot is passed the same flag at every build, so writing it once on a fresh effect is
    // enough.
    if (stage.Fresh()) effect.ClampOutput(clamp);
    ORV_WRITE_IF_CHANGED(effect, ColorMatrix, matrix);
    stage.Input(u"Source", source);
    return stage.Commit();
}

}  // namespace

std::array<ClampEffectRealizer::Range, 4> ClampEffectRealizer::Settle(const IClampEffectData& data) {
    const bool uniform = data.UniformRgb();
    double start[4] = {data.ClampRedStart(), 0, 0, 0}, end[4] = {data.ClampRedEnd(), 0, 0, 0};
    start[1] = data.ClampGreenStart(), end[1] = data.ClampGreenEnd();
    start[2] = data.ClampBlueStart(), end[2] = data.ClampBlueEnd();
    start[3] = data.ClampAlphaStart(), end[3] = data.ClampAlphaEnd();
    for (int c = 0; c < 4; ++c) {
        // A NaN start would reach every channel through the matrices.
        if (std::isnan(start[c])) start[c] = 0;
        // Negated so that a NaN end also collapses onto the start. This runs before the averaging,
        // so a reversed channel enters the average as an empty range: 0.8 to 0.2 counts as 0.8 to
        // 0.8.
        if (!(end[c] > start[c])) end[c] = start[c];
    }
    if (uniform) {
        // Only the three colours are averaged; alpha keeps its own range.
        const double s = (start[0] + start[1] + start[2]) / 3.0;
        double e = (end[0] + end[1] + end[2]) / 3.0;
        if (!(e > s)) e = s;
        for (int c = 0; c < 3; ++c) start[c] = s, end[c] = e;
    }
    std::array<Range, 4> ranges{};
    for (int c = 0; c < 4; ++c) {
        double w = end[c] - start[c];
        if (!(w > kMinimumWidth)) w = kMinimumWidth;
        // The end is kept and a widened range grows downwards: 0.5 to 0.5 becomes about 0.4996 to
        // 0.5. Without the minimum width, BuildGraph would divide by zero.
        ranges[c] = {float(end[c] - w), float(w)};
    }
    return ranges;
}

ImageProcessingCore::ICanvasImage ClampEffectRealizer::BuildGraph(const IClampEffectData& data,
                                                                  const ImageProcessingCore::Realization& r) {
    const auto ranges = Settle(data);
    std::array<float, 4> inverse{}, shift{}, width{}, start{};
    for (int c = 0; c < 4; ++c) {
        width[c] = ranges[c].width, start[c] = ranges[c].start;
        // For 0.25 to 0.75 the width is 0.5, the scale 2 and the shift -0.5, so 0.25 maps to 0 and
        // 0.75 to 1; restoring multiplies by 0.5 and adds 0.25.
        inverse[c] = 1 / width[c], shift[c] = -start[c] / width[c];
    }
    const auto normalized = Stage(m_normalize, r, true, Diagonal(inverse, shift), r.source);
    // Must not clamp: a range such as 1 to 2 would be cut off at 1 on the way back.
    return Stage(m_restore, r, false, Diagonal(width, start), normalized);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
