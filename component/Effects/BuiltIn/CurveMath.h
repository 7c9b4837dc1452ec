#pragma once
// The tone-curve arithmetic of the Curves effect, in single precision: control points sorted
// and clamped to the unit square, joined by straight pieces or by cubic Bezier pieces whose
// tangents follow the neighbouring slopes, flattened and sampled into 256-level tables.
#include <cstdint>
#include <span>
#include <vector>

#include "component/Effects/BuiltIn/BuiltInEffectTypes.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Windows::Foundation::Numerics::Vector2;

// A coordinate in [0, 1]; a NaN becomes 1.
float ClampCurveCoordinate(float c) noexcept;
Vector2 ClampCurvePoint(Vector2 p) noexcept;

// The n - 1 slopes between n >= 2 points; a piece narrower than 1e-5 takes its neighbour's.
std::vector<float> ComputeCurveSlopes(std::span<const Vector2> points);

// One segment per pair of neighbours, in the order given; fewer than two points give none.
std::vector<CurveBezierSegment> CreateCurveBezierSegments(std::span<const Vector2> points, bool clamp);

// Steps per segment no tolerance or step limit can raise past: a curve spans at most the unit
// interval, so this is far finer than a table's 256 levels, and a hostile tolerance (tiny, NaN)
// or limit cannot make a segment allocate more than 4096 points.
constexpr std::int32_t kMaxCurveStepsPerSegment = 4096;
constexpr float kCurveTolerance = 0.01f;
constexpr std::int32_t kCurveStepLimit = 100;

// The polyline through the segments: round(X extent / tolerance) steps each (the limit when the
// tolerance is not above 0), at most `stepLimit` and kMaxCurveStepsPerSegment, at least 1. Each
// segment's start point after the first is its predecessor's end and is not repeated.
std::vector<Vector2> FlattenCurveBezierSegments(std::span<const CurveBezierSegment> segments, float tolerance,
                                                std::int32_t stepLimit, bool clamp);

// The two-entry identity table of an empty curve, as Win2D's table transfer interpolates it.
inline std::vector<float> IdentityCurveTable() { return {0.0f, 1.0f}; }

// The table of a curve: entry j is the output level for input j / 255 (256 entries), or the
// identity for no points. Points are sorted by X (a NaN X as the largest, where it clamps to),
// keeping the order of equal ones, then clamped; the polyline runs flat to X = 0 and X = 1.
std::vector<float> BuildCurveTable(std::span<const Vector2> points, bool smooth);

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
