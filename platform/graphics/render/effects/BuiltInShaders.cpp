// The pixel-shader programs the renderer knows by their bytes (ShaderPrograms.h): each one's
// $Globals layout, as a compiled program's reflection would give it, and its kernel over
// planes, which reads the constants from those bytes. All are point-wise with one input, so
// they run in the fused chains and are built for each instruction set like the row kernels.
#include "platform/graphics/render/effects/BuiltInShaders.h"

#include <cstring>

#include "platform/graphics/render/Simd.h"
#include "platform/graphics/render/SimdMath.h"
#include "platform/graphics/render/effects/ShaderPrograms.h"

namespace gfx::render {
namespace {

using namespace simd;

constexpr float kSmall = 0.000001f;  // the programs' guard against division by zero

float floatAt(const std::uint8_t* globals, std::uint32_t offset) noexcept {
    float v;
    std::memcpy(&v, globals + offset, sizeof v);
    return v;
}
// A shader bool is four bytes, true when not zero.
bool boolAt(const std::uint8_t* globals, std::uint32_t offset) noexcept {
    std::int32_t v;
    std::memcpy(&v, globals + offset, sizeof v);
    return v != 0;
}

template <typename V>
ORV_INLINE V clampTo(V v, float lo, float hi) noexcept {
    return vmin(vmax(v, splat<V>(lo)), splat<V>(hi));
}
// |x|^g as the programs form it, exp2(g log2 |x|).
template <typename V>
ORV_INLINE V powAbs(V x, float g) noexcept {
    return powLanes(vabs(x), g);
}

// ---- Vibrance: $Globals { float amount; bool preserveSkinTones; } ----------------------------
constexpr std::uint32_t kVibranceAmount = 0, kVibrancePreserveSkinTones = 4, kVibranceSize = 16;

template <typename V>
ORV_INLINE V luma(V r, V g, V b) noexcept {
    return 0.2989f * r + 0.587f * g + 0.114f * b;
}

template <typename V>
ORV_INLINE void vibranceLanes(const std::uint8_t* globals, Planes& p, int count) noexcept {
    const float amount = std::min(std::max(floatAt(globals, kVibranceAmount), -1.0f), 1.0f);
    const bool skin = boolAt(globals, kVibrancePreserveSkinTones);
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const V r = clamp01(load<V>(p.r + i)), g = clamp01(load<V>(p.g + i)), b = clamp01(load<V>(p.b + i));
        const V mx = vmax(r, vmax(g, b)), mn = vmin(r, vmin(g, b)), chroma = mx - mn;
        const V w = (1.0f - chroma) * (1.0f - chroma);
        V a = splat<V>(amount);
        if (skin) {
            const V h = vmin(vabs(g - b) / vmax(chroma, splat<V>(kSmall)), splat<V>(1.0f));
            a = select(r == mx, amount * (1.0f + h) * 0.5f, a);
        }
        const V k = 1.0f + w * a;
        const V r1 = mn + (r - mn) * k, g1 = mn + (g - mn) * k, b1 = mn + (b - mn) * k;
        const V y0 = luma(r, g, b), y1 = luma(r1, g1, b1);
        const V s = y0 / vmax(y1, splat<V>(kSmall));
        const V qr = r1 * s, qg = g1 * s, qb = b1 * s;
        const V m = vmax(qr, vmax(qg, qb));
        // Colours pushed past 1 are pulled towards the adjusted colour's luma.
        const V f = vmax(1.0f - y1, V{}) / vmax(m - y1, splat<V>(kSmall));
        const auto over = m > 1.0f;
        store(p.r + i, select(over, y1 + (qr - y1) * f, qr));
        store(p.g + i, select(over, y1 + (qg - y1) * f, qg));
        store(p.b + i, select(over, y1 + (qb - y1) * f, qb));
        store(p.a + i, clamp01(load<V>(p.a + i)));
    }
}
ORV_LANES_KERNEL(vibrance, (const std::uint8_t* globals, Planes& p, int count), (globals, p, count))

// ---- Vignette: $Globals { float amount; float strength; float4 color; float4 sourceBounds; } -
constexpr std::uint32_t kVignetteAmount = 0, kVignetteStrength = 4, kVignetteColor = 16, kVignetteBounds = 32,
                        kVignetteSize = 48;

template <typename V>
ORV_INLINE void vignetteLanes(const std::uint8_t* globals, Planes& p, int count, int x, int y) noexcept {
    const float amount = floatAt(globals, kVignetteAmount), strength = floatAt(globals, kVignetteStrength);
    float color[4], bounds[4];
    std::memcpy(color, globals + kVignetteColor, sizeof color);
    std::memcpy(bounds, globals + kVignetteBounds, sizeof bounds);
    const float inner = 1.0f - amount, ramp = std::max(amount, kSmall);
    const bool early = strength > 0.5f;
    const float e = 0.1f + 0.9f * std::max(early ? 2.0f * (1.0f - strength) : 2.0f * strength, 0.0f);
    const float exponent = 1.0f / e;
    // The scene position is the pixel's centre.
    const float v = std::min(std::max((float(y) + 0.5f - bounds[1]) / std::max(bounds[3], kSmall), 0.0f), 1.0f) - 0.5f;
    V column;
    for (int l = 0; l < kLanesOf<V>; ++l) column[l] = float(x + l) + 0.5f;
    const float width = std::max(bounds[2], kSmall);
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>, column = column + float(kLanesOf<V>)) {
        const V u = clamp01((column - bounds[0]) / width) - 0.5f;
        V d = u * u + v * v;
        for (int l = 0; l < kLanesOf<V>; ++l) d[l] = __builtin_sqrtf(d[l]);
        d = d * 1.41421354f;
        const V t = select(splat<V>(inner) >= d, V{}, (d - inner) / ramp);
        // Strength 0.5, the default, is the linear ramp.
        const V f = exponent == 1.0f ? t : early ? 1.0f - powAbs(1.0f - t, exponent) : powAbs(t, exponent);
        const V keep = 1.0f - color[3] * f;
        store(p.r + i, load<V>(p.r + i) * keep + color[0] * f);
        store(p.g + i, load<V>(p.g + i) * keep + color[1] * f);
        store(p.b + i, load<V>(p.b + i) * keep + color[2] * f);
        store(p.a + i, load<V>(p.a + i) * keep + color[3] * f);
    }
}
ORV_LANES_KERNEL(vignette, (const std::uint8_t* globals, Planes& p, int count, int x, int y), (globals, p, count, x, y))

// ---- HueSaturation over hue, saturation, lightness: per range i a centre hue, a float4 range
// and a float3 adjustment, centre 0 at byte 0 and centre i > 0 in the fourth float of the
// register of adjustment i - 1. -------------------------------------------------------------
constexpr int kHueRanges = 7;
constexpr std::uint32_t kHueSaturationSize = 240;
constexpr std::uint32_t hueCentreAt(int i) { return i == 0 ? 0 : 12 + 32 * std::uint32_t(i); }
constexpr std::uint32_t hueRangeAt(int i) { return 16 + 32 * std::uint32_t(i); }
constexpr std::uint32_t hslAdjustAt(int i) { return 32 + 32 * std::uint32_t(i); }

struct HueRange {
    float centre, x, y, z, w, dh, ds, dl;
};

template <typename V>
ORV_INLINE void hueSaturationLanes(const std::uint8_t* globals, Planes& p, int count) noexcept {
    // A range that adjusts nothing adds weight times 0, and weights are finite and not
    // negative, so leaving it out changes no sum.
    HueRange ranges[kHueRanges];
    int used = 0;
    for (int r = 0; r < kHueRanges; ++r) {
        HueRange& h = ranges[used];
        h.centre = floatAt(globals, hueCentreAt(r));
        std::memcpy(&h.x, globals + hueRangeAt(r), 4 * sizeof(float));
        std::memcpy(&h.dh, globals + hslAdjustAt(r), 3 * sizeof(float));
        if (h.dh != 0.0f || h.ds != 0.0f || h.dl != 0.0f) ++used;
    }
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const V hue = clamp01(load<V>(p.r + i)), s = clamp01(load<V>(p.g + i)), l = clamp01(load<V>(p.b + i));
        V dh{}, ds{}, dl{};
        for (int r = 0; r < used; ++r) {
            const HueRange& h = ranges[r];
            V d = hue - h.centre;
            d = select(d < -0.5f, d + 1.0f, d);
            d = select(d > 0.5f, d - 1.0f, d);
            const V t = 2.0f * d;
            const V rising = (t - h.x) / std::max(h.y - h.x, kSmall);
            const V falling = 1.0f - (t - h.z) / std::max(h.w - h.z, kSmall);
            V weight = select(t < h.y, rising, select(t <= h.z, splat<V>(1.0f), falling));
            weight = select(t < h.x, V{}, weight);
            weight = select(t > h.w, V{}, weight);
            dh = dh + weight * h.dh, ds = ds + weight * h.ds, dl = dl + weight * h.dl;
        }
        const V s1 = clamp01(s * (1.0f + ds));
        // 1 - DL when brightening, 1 + DL when darkening; L + (1 - L) DL or L (1 + DL).
        const V chroma = (1.0f - vabs(dl)) * s1 * (1.0f - vabs(2.0f * l - 1.0f));
        const V l1 = clamp01(select(dl > 0.0f, l + (1.0f - l) * dl, l * (1.0f + dl)));
        V s2 = clamp01(chroma / (1.0f - vabs(2.0f * l1 - 1.0f)));
        s2 = select(l1 <= kSmall, V{}, s2);
        s2 = select(l1 >= 0.999999f, V{}, s2);
        const V h1 = hue + dh * 0.5f;
        store(p.r + i, h1 - floorLanes(h1));
        store(p.g + i, select(l1 == l, s1, s2));
        store(p.b + i, l1);
        store(p.a + i, clamp01(load<V>(p.a + i)));
    }
}
ORV_LANES_KERNEL_AVX2(hueSaturation, (const std::uint8_t* globals, Planes& p, int count), (globals, p, count))

// ---- Levels: per channel { bool disable; float2 start; float2 end; float inverseGamma; } in
// the order red, green, blue, alpha, then bool clampOutput; the standard packing moves a
// float2 that would straddle a 16-byte register to the next one, so the steps are uneven. ---
struct LevelsLayout {
    std::uint32_t disable, start, end, gamma;
};
constexpr LevelsLayout kLevelsChannels[4] = {{0, 4, 16, 24}, {28, 32, 40, 48}, {52, 56, 64, 72}, {76, 80, 88, 96}};
constexpr std::uint32_t kLevelsClamp = 100, kLevelsSize = 112;

struct LevelsCurve {
    bool disabled;
    float sx, sy, ex, range, rise, gamma;
};

template <typename V>
ORV_INLINE V levelsLanes(const LevelsCurve& c, V v) noexcept {
    const V n = (v - c.sx) / c.range;
    const V inside = c.gamma == 1.0f ? vabs(n) : powAbs(n, c.gamma);
    // Each comparison used once: AVX-512F would build a mask used twice lane by lane.
    return c.sy + c.rise * select(v >= c.sx, select(v <= c.ex, inside, n), n);
}

template <typename V>
ORV_INLINE void levelsPlanesLanes(const std::uint8_t* globals, Planes& p, int count) noexcept {
    float* const planes[4] = {p.r, p.g, p.b, p.a};
    const bool clamp = boolAt(globals, kLevelsClamp);
    for (int ch = 0; ch < 4; ++ch) {
        const LevelsLayout& at = kLevelsChannels[ch];
        float start[2], end[2];
        std::memcpy(start, globals + at.start, sizeof start);
        std::memcpy(end, globals + at.end, sizeof end);
        const LevelsCurve c{boolAt(globals, at.disable),
                            start[0],
                            start[1],
                            end[0],
                            std::max(end[0] - start[0], kSmall),
                            end[1] - start[1],
                            floatAt(globals, at.gamma)};
        // The default curve (0, 0) to (1, 1) with inverse gamma 1 hands every value on, but for
        // the sign of a zero.
        const bool identity = c.sx == 0.0f && c.sy == 0.0f && c.ex == 1.0f && c.rise == 1.0f && c.gamma == 1.0f;
        if ((c.disabled || identity) && !clamp) continue;
        float* plane = planes[ch];
        for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
            V v = load<V>(plane + i);
            if (!c.disabled) v = levelsLanes(c, v);
            if (clamp) v = clamp01(v);
            store(plane + i, v);
        }
    }
}
ORV_LANES_KERNEL_AVX2(levelsPlanes, (const std::uint8_t* globals, Planes& p, int count), (globals, p, count))

// ---- SrgbToScRgb: $Globals { bool invert; } --------------------------------------------------
constexpr std::uint32_t kSrgbInvert = 0, kSrgbSize = 16;

template <typename V>
ORV_INLINE void srgbToScRgbLanes(const std::uint8_t* globals, Planes& p, int count) noexcept {
    const bool encode = boolAt(globals, kSrgbInvert);
    for (float* plane : {p.r, p.g, p.b}) {
        for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
            const V x = load<V>(plane + i);
            const V y = encode ? select(x <= 0.0031308f, 12.92f * x, 1.055f * powAbs(x, 0.41666667f) - 0.055f)
                               : select(x <= 0.04045f, x * 0.0773993805f, powAbs((x + 0.055f) * 0.947867334f, 2.4f));
            store(plane + i, y);
        }
    }
}
ORV_LANES_KERNEL(srgbToScRgb, (const std::uint8_t* globals, Planes& p, int count), (globals, p, count))

// ---- ReinhardToneMap: $Globals { float inputMaxLuminance; float outputMaxLuminance; } --------
constexpr std::uint32_t kReinhardInput = 0, kReinhardOutput = 4, kReinhardSize = 16;

template <typename V>
ORV_INLINE void reinhardLanes(const std::uint8_t* globals, Planes& p, int count) noexcept {
    const float in = floatAt(globals, kReinhardInput), out = floatAt(globals, kReinhardOutput);
    const float toward = out / (in * in);
    for (int i = 0; i < vectorEnd<V>(count); i += kLanesOf<V>) {
        const V r = load<V>(p.r + i), g = load<V>(p.g + i), b = load<V>(p.b + i);
        const V y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        const V k = (1.0f + y * toward) / (1.0f + y / out);
        store(p.r + i, k * r), store(p.g + i, k * g), store(p.b + i, k * b);
    }
}
ORV_LANES_KERNEL(reinhard, (const std::uint8_t* globals, Planes& p, int count), (globals, p, count))

// The kernels as the programs' table holds them.
void runVibrance(const ShaderPlaneArgs& a) { vibrance(a.globals, a.planes, a.count); }
void runVignette(const ShaderPlaneArgs& a) { vignette(a.globals, a.planes, a.count, a.x, a.y); }
void runHueSaturation(const ShaderPlaneArgs& a) { hueSaturation(a.globals, a.planes, a.count); }
void runIdentity(const ShaderPlaneArgs&) {}
void runLevels(const ShaderPlaneArgs& a) { levelsPlanes(a.globals, a.planes, a.count); }
void runSrgbToScRgb(const ShaderPlaneArgs& a) { srgbToScRgb(a.globals, a.planes, a.count); }
void runReinhard(const ShaderPlaneArgs& a) { reinhard(a.globals, a.planes, a.count); }

std::vector<ShaderConstant> levelsConstants() {
    static constexpr const char* kChannels[] = {"red", "green", "blue", "alpha"};
    std::vector<ShaderConstant> constants;
    for (int ch = 0; ch < 4; ++ch) {
        const std::string c = kChannels[ch];
        const LevelsLayout& at = kLevelsChannels[ch];
        constants.push_back({c + "Disable", false, at.disable});
        constants.push_back({c + "StartPointMapping", Vector2{0, 0}, at.start});
        constants.push_back({c + "EndPointMapping", Vector2{1, 1}, at.end});
        constants.push_back({c + "InverseGamma", 1.0f, at.gamma});
    }
    constants.push_back({"clampOutput", false, kLevelsClamp});
    return constants;
}

std::vector<ShaderConstant> hueSaturationConstants() {
    std::vector<ShaderConstant> constants;
    for (int i = 0; i < kHueRanges; ++i) {
        const std::string digit(1, char('0' + i));
        constants.push_back({"hueRangeCenterHue" + digit, 0.0f, hueCentreAt(i)});
        constants.push_back({"hueRange" + digit, Vector4{-1, -1, 1, 1}, hueRangeAt(i)});
        constants.push_back({"hslAdjust" + digit, Vector3{0, 0, 0}, hslAdjustAt(i)});
    }
    return constants;
}

template <std::size_t N>
void add(const std::array<std::uint8_t, N>& bytes, ShaderProgram program) {
    ShaderRegistry::add(std::span<const std::uint8_t>(bytes.data(), bytes.size()), std::move(program));
}

}  // namespace

void addBuiltInShaders() {
    add(shaders::kVibrance,
        {"Vibrance",
         1,
         {{"amount", 0.0f, kVibranceAmount}, {"preserveSkinTones", true, kVibrancePreserveSkinTones}},
         nullptr,
         kVibranceSize,
         runVibrance});
    add(shaders::kVignette, {"Vignette",
                             1,
                             {{"amount", 0.5f, kVignetteAmount},
                              {"strength", 0.5f, kVignetteStrength},
                              {"color", Vector4{0, 0, 0, 1}, kVignetteColor},
                              {"sourceBounds", Vector4{0, 0, 1, 1}, kVignetteBounds}},
                             nullptr,
                             kVignetteSize,
                             runVignette});
    add(shaders::kHueSaturation,
        {"HueSaturation", 1, hueSaturationConstants(), nullptr, kHueSaturationSize, runHueSaturation});
    add(shaders::kIdentity, {"Identity", 1, {}, nullptr, 0, runIdentity});
    add(shaders::kLevels, {"Levels", 1, levelsConstants(), nullptr, kLevelsSize, runLevels});
    add(shaders::kSrgbToScRgb,
        {"SrgbToScRgb", 1, {{"invert", false, kSrgbInvert}}, nullptr, kSrgbSize, runSrgbToScRgb});
    add(shaders::kReinhardToneMap,
        {"ReinhardToneMap",
         1,
         {{"inputMaxLuminance", 1.0f, kReinhardInput}, {"outputMaxLuminance", 1.0f, kReinhardOutput}},
         nullptr,
         kReinhardSize,
         runReinhard});
}

}  // namespace gfx::render
