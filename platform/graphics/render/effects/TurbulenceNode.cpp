#include "platform/graphics/render/effects/TurbulenceNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx::render {
namespace {

// The constants of SVG 1.1's feTurbulence reference code.
constexpr int kBSize = 0x100, kBMask = 0xff;
constexpr double kPerlinN = 0x1000;
constexpr std::int64_t kRandM = 2147483647, kRandA = 16807, kRandQ = 127773, kRandR = 2836;
// Octaves past this add less than 2^-40 to a sum of at most 2: none reaches a float's bits, so a
// huge count costs no more than this.
constexpr std::uint32_t kMaxOctaves = 40;

std::int64_t setupSeed(std::int64_t seed) {
    if (seed <= 0) seed = -(seed % (kRandM - 1)) + 1;
    if (seed > kRandM - 1) seed = kRandM - 1;
    return seed;
}

std::int64_t nextRandom(std::int64_t seed) {
    std::int64_t r = kRandA * (seed % kRandQ) - kRandR * (seed / kRandQ);
    if (r <= 0) r += kRandM;
    return r;
}

// The reference's lattice index of a coordinate: the integer part as C truncates it, and the
// fraction left.
inline int latticeIndex(double t, double& fraction) noexcept {
    if (!std::isfinite(t)) {  // a NaN offset or frequency, or one that overflowed: NaN noise
        fraction = std::numeric_limits<double>::quiet_NaN();
        return 0;
    }
    const double whole = std::trunc(t);
    fraction = t - whole;
    const double wrapped = std::fmod(whole, 256.0);  // exact; keeps the sign as % does
    return int(wrapped);
}

inline double sCurve(double t) noexcept { return t * t * (3. - 2. * t); }
inline double lerp(double t, double a, double b) noexcept { return a + t * (b - a); }

}  // namespace

struct TurbulenceNode::Lattice {
    int selector[kBSize + kBSize + 2];
    double gradient[4][kBSize + kBSize + 2][2];

    explicit Lattice(std::int32_t seedValue) {
        std::int64_t seed = setupSeed(seedValue);
        int i = 0;
        for (int k = 0; k < 4; ++k) {
            for (i = 0; i < kBSize; ++i) {
                selector[i] = i;
                for (int j = 0; j < 2; ++j)
                    gradient[k][i][j] = double(((seed = nextRandom(seed)) % (kBSize + kBSize)) - kBSize) / kBSize;
                const double s =
                    std::sqrt(gradient[k][i][0] * gradient[k][i][0] + gradient[k][i][1] * gradient[k][i][1]);
                if (s != 0) {  // the reference divides by zero here, a NaN; a zero gradient stays zero
                    gradient[k][i][0] /= s;
                    gradient[k][i][1] /= s;
                }
            }
        }
        while (--i) {
            const int k = selector[i];
            const int j = int((seed = nextRandom(seed)) % kBSize);
            selector[i] = selector[j];
            selector[j] = k;
        }
        for (i = 0; i < kBSize + 2; ++i) {
            selector[kBSize + i] = selector[i];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 2; ++j) gradient[k][kBSize + i][j] = gradient[k][i][j];
        }
    }

    // The reference's noise2 without stitching: its stitching compares lattice indices already
    // wrapped to 0..255 with wrap points past 4096, which never holds (see straightAt).
    double noise2(int channel, double vx, double vy) const noexcept {
        double rx0, ry0;
        int bx0 = latticeIndex(vx + kPerlinN, rx0), by0 = latticeIndex(vy + kPerlinN, ry0);
        int bx1 = bx0 + 1, by1 = by0 + 1;
        const double rx1 = rx0 - 1.0, ry1 = ry0 - 1.0;
        bx0 &= kBMask, bx1 &= kBMask, by0 &= kBMask, by1 &= kBMask;
        const int i = selector[bx0], j = selector[bx1];
        const int b00 = selector[i + by0], b10 = selector[j + by0], b01 = selector[i + by1], b11 = selector[j + by1];
        const double sx = sCurve(rx0), sy = sCurve(ry0);
        const double* q = gradient[channel][b00];
        double u = rx0 * q[0] + ry0 * q[1];
        q = gradient[channel][b10];
        double v = rx1 * q[0] + ry0 * q[1];
        const double a = lerp(sx, u, v);
        q = gradient[channel][b01];
        u = rx0 * q[0] + ry1 * q[1];
        q = gradient[channel][b11];
        v = rx1 * q[0] + ry1 * q[1];
        const double b = lerp(sx, u, v);
        return lerp(sy, a, b);
    }
};

TurbulenceNode::TurbulenceNode() = default;
TurbulenceNode::~TurbulenceNode() = default;

RectF TurbulenceNode::boundsFromSources() const {
    const Vector2& size = prop<Vector2>(kSize);
    return size.x > 0 && size.y > 0 ? RectF{0, 0, double(size.x), double(size.y)} : RectF{};
}

void TurbulenceNode::prepareSelf(const PrepareContext& ctx) {
    TurbulenceProperties::prepareSelf(ctx);
    const auto seed = std::int32_t(values().seed);
    if (!m_lattice || seed != m_latticeSeed) m_lattice = std::make_shared<const Lattice>(seed), m_latticeSeed = seed;
}

Pixel TurbulenceNode::straightAt(double x, double y) const {
    const Values& p = values();
    double fx = p.frequency.x, fy = p.frequency.y;
    if (p.tileable) {
        // Stitching as the SVG 1.1 reference code does it, which is what takes effect of it: each
        // frequency moves to the nearer one that fits a whole number of cycles into the output.
        auto adjust = [](double f, double extent) {
            if (f == 0.0 || extent <= 0.0) return f;
            const double lo = std::floor(extent * f) / extent, hi = std::ceil(extent * f) / extent;
            return f / lo < hi / f ? lo : hi;
        };
        fx = adjust(fx, p.size.x), fy = adjust(fy, p.size.y);
    }
    const bool fractal = TurbulenceNoise(p.noise) == TurbulenceNoise::FractalSum;
    const std::uint32_t octaves = std::min(p.octaves, kMaxOctaves);
    double sum[4] = {};
    for (int c = 0; c < 4; ++c) {
        double vx = x * fx, vy = y * fy, ratio = 1;
        for (std::uint32_t o = 0; o < octaves; ++o) {
            const double n = m_lattice->noise2(c, vx, vy);
            sum[c] += (fractal ? n : std::fabs(n)) / ratio;
            vx *= 2, vy *= 2, ratio *= 2;
        }
    }
    auto channel = [&](double v) {
        const double c = fractal ? (v + 1) / 2 : v;
        return float(c > 0 ? (c < 1 ? c : 1) : 0);
    };
    return {channel(sum[0]), channel(sum[1]), channel(sum[2]), channel(sum[3])};
}

void TurbulenceNode::renderEffect(const TileView& out, Scratch&) const {
    const RectI b = preparedBounds();
    const Vector2& offset = values().offset;
    for (int y = 0; y < out.height; ++y) {
        Pixel* row = out.row(out.y0 + y);
        for (int x = 0; x < out.width; ++x) {
            const int px = out.x0 + x, py = out.y0 + y;
            if (px < b.x0 || px >= b.x1 || py < b.y0 || py >= b.y1) {
                row[x] = {};
                continue;
            }
            row[x] = premultiply(straightAt(double(px) + offset.x, double(py) + offset.y));
        }
    }
}

}  // namespace gfx::render
