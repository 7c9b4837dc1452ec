#include "platform/graphics/render/effects/TemperatureAndTintNode.h"

#include <array>
#include <cmath>

namespace gfx::render {
namespace {

using Uv = std::array<double, 2>;

// Kim et al. (2002): the Planckian locus in CIE 1931 xy for 1667 K to 25000 K.
Uv planckianXy(double t) {
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

Uv toUv(const Uv& xy) {
    const double d = -2 * xy[0] + 12 * xy[1] + 3;
    return {4 * xy[0] / d, 6 * xy[1] / d};
}

// Linear sRGB (BT.709 primaries) of a white at luminance 1 whose CIE 1960 chromaticity is uv.
std::array<double, 3> whiteOf(const Uv& uv) {
    const double d = 2 * uv[0] - 8 * uv[1] + 4;
    const double x = 3 * uv[0] / d, y = 2 * uv[1] / d;
    const double X = x / y, Z = (1 - x - y) / y;
    return {3.2404542 * X - 1.5371385 - 0.4985314 * Z, -0.9692660 * X + 1.8760108 + 0.0415560 * Z,
            0.0556434 * X - 0.2040259 + 1.0572252 * Z};
}

// The white at a temperature in mired, moved across the locus by `duv` (positive towards magenta).
std::array<double, 3> whiteAt(double mired, double duv) {
    const double t = 1e6 / mired;
    const Uv p = toUv(planckianXy(t)), q = toUv(planckianXy(t + 1));
    const double du = q[0] - p[0], dv = q[1] - p[1], n = std::hypot(du, dv);
    // The normal on the side away from green: the locus runs towards lower u and v as it heats.
    return whiteOf({p[0] - duv * dv / n, p[1] + duv * du / n});
}

}  // namespace

void TemperatureAndTintNode::prepareSelf(const PrepareContext& ctx) {
    TemperatureAndTintProperties::prepareSelf(ctx);
    const Values& v = values();
    if (v.temperature == 0.0f && v.tint == 0.0f) {
        setMatrix(diagonal(1, 1, 1, 1), false, false);
        return;
    }
    constexpr double kNeutral = 1e6 / 6504, kMiredPerUnit = 100, kUvPerUnit = 0.02;
    const auto to = whiteAt(kNeutral + kMiredPerUnit * v.temperature, kUvPerUnit * v.tint);
    const auto from = whiteAt(kNeutral, 0);
    double g[3] = {to[0] / from[0], to[1] / from[1], to[2] / from[2]};
    const double luminance = 0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2];
    setMatrix(diagonal(float(g[0] / luminance), float(g[1] / luminance), float(g[2] / luminance), 1), false, false);
}

}  // namespace gfx::render
