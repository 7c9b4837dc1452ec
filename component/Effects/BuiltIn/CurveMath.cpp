/*
 * Turns the control points of a curve into a 256-entry table. BuildCurveTable sorts the points by
 * X and clamps them, then, for a smooth curve, joins them with cubic Bezier segments and flattens
 * these back into a polyline. The polyline is stretched to cover X from 0 to 1 and sampled by
 * linear interpolation. The slope and segment steps rely on the sorted order, since a backward
 * interval gets no slope of its own.
 */
#include "component/Effects/BuiltIn/CurveMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// Serves both as the width an interval must exceed to get its own slope and as the smallest
// divisor in the table interpolation, where points with equal X would otherwise divide by zero.
constexpr float kMinimumWidth = 0.00001f;
constexpr std::size_t kTableSize = 256;

float Smaller(float a, float b) noexcept { return a <= b ? a : b; }

// Steps of one segment. The quotient is compared as a float before it becomes an integer, so a
// tiny tolerance, a huge extent or a NaN never converts out of range.
std::int32_t StepsOf(const CurveBezierSegment& segment, float tolerance, std::int32_t stepLimit) noexcept {
    const std::int32_t limit = std::min(stepLimit, kMaxCurveStepsPerSegment);
    std::int32_t steps = limit;
    if (tolerance > 0) {
        const float rounded = std::round((segment.EndPoint.X - segment.StartPoint.X) / tolerance);
        // An extent of 0.5 with tolerance 0.01 gives 50 steps, or the limit if that is lower. NaN
        // fails both comparisons and gives 1, as does a backward segment.
        steps = rounded > float(limit) ? limit : rounded >= 1 ? std::int32_t(rounded) : 1;
    }
    return std::max(steps, std::int32_t{1});
}

Vector2 PointAt(const CurveBezierSegment& s, float u) noexcept {
    const float v = 1 - u;
    const float b0 = v * v * v, b1 = 3 * u * v * v, b2 = 3 * u * u * v, b3 = u * u * u;
    return {b0 * s.StartPoint.X + b1 * s.ControlPoint1.X + b2 * s.ControlPoint2.X + b3 * s.EndPoint.X,
            b0 * s.StartPoint.Y + b1 * s.ControlPoint1.Y + b2 * s.ControlPoint2.Y + b3 * s.EndPoint.Y};
}

// A NaN X orders after every number, so the comparison stays a strict weak order.
float SortKey(float x) noexcept { return std::isnan(x) ? std::numeric_limits<float>::infinity() : x; }

}  // namespace

float ClampCurveCoordinate(float c) noexcept {
    // NaN fails this comparison and comes out as 1, so the order of the operands matters.
    const float c1 = 1.0f > c ? c : 1.0f;
    return c1 > 0.0f ? c1 : 0.0f;
}

Vector2 ClampCurvePoint(Vector2 p) noexcept { return {ClampCurveCoordinate(p.X), ClampCurveCoordinate(p.Y)}; }

std::vector<float> ComputeCurveSlopes(std::span<const Vector2> points) {
    if (points.size() < 2) return {};
    const std::size_t n = points.size() - 1;
    std::vector<float> slopes(n);
    std::vector<bool> defined(n);
    std::size_t first = n;
    for (std::size_t k = 0; k < n; ++k) {
        const float dx = points[k + 1].X - points[k].X;
        if (dx > kMinimumWidth) {
            slopes[k] = (points[k + 1].Y - points[k].Y) / dx;
            defined[k] = true;
            first = std::min(first, k);
        }
    }
    // Intervals too narrow for a slope borrow one: leading ones from the first usable interval,
    // later ones from the nearest usable one to the left, or 1 if there is none. X values 0, 0,
    // 0.5, 1 with Y values 0, 0.2, 0.7, 0.7 give slopes 1, 1, 0.
    float last = first < n ? slopes[first] : 1.0f;
    for (std::size_t k = 0; k < n; ++k) {
        if (defined[k])
            last = slopes[k];
        else
            slopes[k] = last;
    }
    return slopes;
}

std::vector<CurveBezierSegment> CreateCurveBezierSegments(std::span<const Vector2> points, bool clamp) {
    if (points.size() < 2) return {};
    const std::vector<float> s = ComputeCurveSlopes(points);
    const std::size_t count = points.size() - 1;
    std::vector<CurveBezierSegment> segments(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Vector2 p0 = points[i], p1 = points[i + 1];
        const bool firstSegment = i == 0, lastSegment = i + 1 == count;
        const float h = p1.X - p0.X;
        // Tangents average the angles of neighbouring slopes, not the slopes: 0 and 1 meet at 22.5
        // degrees, a slope of about 0.41.
        const float t0 = std::tan((std::atan(firstSegment ? s[i] : s[i - 1]) + std::atan(s[i])) * 0.5f);
        const float t1 = std::tan((std::atan(lastSegment ? s[i] : s[i + 1]) + std::atan(s[i])) * 0.5f);
        const float d0 = firstSegment ? h : p0.X - points[i - 1].X;
        const float d1 = lastSegment ? h : points[i + 2].X - p1.X;
        // Handles span half the narrower neighbouring interval, so with ordered points the two in
        // one segment cannot cross. Widths 0.2 and 0.6 give a handle of 0.1 on both sides of the
        // shared point, which with the equal tangent keeps the join smooth.
        const float a0 = 0.5f * Smaller(d0, h), a1 = 0.5f * Smaller(d1, h);
        CurveBezierSegment& segment = segments[i];
        segment.StartPoint = p0;
        segment.ControlPoint1 = firstSegment ? p0 : Vector2{p0.X + a0, p0.Y + a0 * t0};
        segment.ControlPoint2 = lastSegment ? p1 : Vector2{p1.X - a1, p1.Y - a1 * t1};
        segment.EndPoint = p1;
        if (clamp) {
            segment.StartPoint = ClampCurvePoint(segment.StartPoint);
            segment.ControlPoint1 = ClampCurvePoint(segment.ControlPoint1);
            segment.ControlPoint2 = ClampCurvePoint(segment.ControlPoint2);
            segment.EndPoint = ClampCurvePoint(segment.EndPoint);
        }
    }
    return segments;
}

std::vector<Vector2> FlattenCurveBezierSegments(std::span<const CurveBezierSegment> segments, float tolerance,
                                                std::int32_t stepLimit, bool clamp) {
    if (segments.empty()) return {};
    // Counts one start point, then as many points as steps for each segment: two segments of 4
    // steps give 9.
    std::uint64_t total = 1;
    for (const auto& segment : segments) total += std::uint64_t(StepsOf(segment, tolerance, stepLimit));
    // The result goes out as one array of at most 2^32 - 1 elements.
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    std::vector<Vector2> points;
    points.reserve(std::size_t(total));
    points.push_back(segments.front().StartPoint);
    for (const auto& segment : segments) {
        const std::int32_t steps = StepsOf(segment, tolerance, stepLimit);
        for (std::int32_t i = 1; i < steps; ++i) points.push_back(PointAt(segment, float(i) / float(steps)));
        points.push_back(segment.EndPoint);
    }
    if (clamp) {
        for (auto& p : points) p = ClampCurvePoint(p);
    }
    return points;
}

std::vector<float> BuildCurveTable(std::span<const Vector2> given, bool smooth) {
    if (given.empty()) return IdentityCurveTable();
    std::vector<Vector2> points(given.begin(), given.end());
    // Sorting before the clamp keeps points such as -0.5 and -0.2 in their order once both land on
    // 0.
    std::stable_sort(points.begin(), points.end(),
                     [](const Vector2& a, const Vector2& b) { return SortKey(a.X) < SortKey(b.X); });
    for (auto& p : points) p = ClampCurvePoint(p);
    if (smooth) {
        auto flattened =
            FlattenCurveBezierSegments(CreateCurveBezierSegments(points, true), kCurveTolerance, kCurveStepLimit, true);
        if (!flattened.empty()) points = std::move(flattened);
    }
    // The curve runs flat beyond its outer points, so a single point at (0.4, 0.7) fills the table
    // with 0.7.
    if (points.front().X > 0) points.insert(points.begin(), Vector2{0, points.front().Y});
    if (points.back().X < 1) points.push_back(Vector2{1, points.back().Y});

    std::vector<float> table(kTableSize);
    // Runs on across the pieces, so no entry is computed twice. An entry exactly on a shared X is
    // taken by the left piece.
    std::size_t j = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const Vector2 a = points[k - 1], b = points[k];
        const float width = std::max(kMinimumWidth, b.X - a.X);
        for (; j < kTableSize; ++j) {
            const float t = float(j) / 255.0f;
            if (t > b.X) break;  // on to the next piece with the same entry
            table[j] = ClampCurveCoordinate(a.Y + (t - a.X) * (b.Y - a.Y) / width);
        }
    }
    // The polyline ends at X = 1, so every entry is filled; this only guards the arithmetic.
    for (; j < kTableSize; ++j) table[j] = ClampCurveCoordinate(points.back().Y);
    return table;
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
