#include "platform/graphics/render/effects/ColorManagementNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include <lcms2.h>

#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {
namespace {

using Mat3 = std::array<double, 9>;

Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

Mat3 inverse(const Mat3& m) {
    double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0) rt::throw_hresult(E_INVALIDARG);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// Column-vector RGB -> XYZ of a set of primaries (the usual derivation from xy chromaticities).
Mat3 rgbToXyz(const SimpleProfile& p) {
    auto xyz = [](Vector2 c) { return std::array<double, 3>{c.x / c.y, 1.0, (1 - c.x - c.y) / c.y}; };
    auto r = xyz(p.redPrimary), g = xyz(p.greenPrimary), b = xyz(p.bluePrimary), w = xyz(p.whitePoint);
    Mat3 m{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    Mat3 inv = inverse(m);
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = inv[i * 3] * w[0] + inv[i * 3 + 1] * w[1] + inv[i * 3 + 2] * w[2];
    return {m[0] * s[0], m[1] * s[1], m[2] * s[2], m[3] * s[0], m[4] * s[1],
            m[5] * s[2], m[6] * s[0], m[7] * s[1], m[8] * s[2]};
}

// lcms handles closed on every path, since building a conversion can fail half-way.
struct ProfileCloser {
    void operator()(void* h) const noexcept { cmsCloseProfile(h); }
};
struct TransformDeleter {
    void operator()(void* t) const noexcept { cmsDeleteTransform(t); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

ProfileHandle openProfile(const ColorProfile& p) {
    ProfileHandle h{cmsOpenProfileFromMem(p.iccBytes().data(), cmsUInt32Number(p.iccBytes().size()))};
    if (!h) rt::throw_hresult(E_INVALIDARG);
    return h;
}

// Linear BT.709 with a D65 white: the hub between ICC and formula profiles.
ProfileHandle linearSrgbProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    ProfileHandle h{cmsCreateRGBProfile(&white, &primaries, curves)};
    cmsFreeToneCurve(linear);
    if (!h) rt::throw_hresult(E_OUTOFMEMORY);
    return h;
}

TransformHandle makeTransform(const ProfileHandle& in, const ProfileHandle& out, std::uint32_t intent) {
    TransformHandle t{cmsCreateTransform(in.get(), TYPE_RGBA_FLT, out.get(), TYPE_RGBA_FLT, intent,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOOPTIMIZE)};
    if (!t) rt::throw_hresult(E_INVALIDARG);
    return t;
}

inline float decode(TransferGamma g, float v) noexcept {
    switch (g) {
        case TransferGamma::G22: return srgbToLinear(v);
        case TransferGamma::G2084: return pqToLinear(v);
        case TransferGamma::G10: break;
    }
    return v;
}

inline float encode(TransferGamma g, float v) noexcept {
    switch (g) {
        case TransferGamma::G22: return linearToSrgb(v);
        case TransferGamma::G2084: return linearToPq(v);
        case TransferGamma::G10: break;
    }
    return v;
}

// Studio range RGB: 16..235 of 255 spans 0..1.
inline float fromStudio(float v) noexcept { return (v * 255.0f - 16.0f) / 219.0f; }
inline float toStudio(float v) noexcept { return (v * 219.0f + 16.0f) / 255.0f; }

// lcms's tone curve as a TransferCurve, or its inverse; none for a parametric type whose lcms
// evaluation has clamps the curve does not model.
std::optional<TransferCurve> curveOf(const cmsToneCurve* t, bool inverse) {
    TransferCurve c;
    const int type = cmsGetToneCurveParametricType(t);
    if (type == 0) {  // sampled: lcms inverts it by resampling, so the samples are what it uses
        cmsToneCurve* reversed = inverse ? cmsReverseToneCurve(t) : nullptr;
        const cmsToneCurve* curve = inverse ? reversed : t;
        if (!curve) return std::nullopt;
        const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(curve);
        const cmsUInt16Number* samples = cmsGetToneCurveEstimatedTable(curve);
        if (n >= 2 && samples) {
            c.kind = TransferCurve::Kind::Table;
            c.table.assign(samples, samples + n);
        }
        if (reversed) cmsFreeToneCurve(reversed);
        if (c.table.empty()) return std::nullopt;
        return c;
    }
    const double* p = cmsGetToneCurveParams(t);
    if (!p) return std::nullopt;
    const double g = p[0];
    c.kind = TransferCurve::Kind::Power;
    if (!inverse) {
        c.gamma = float(g);
        switch (type) {
            case 1: c.slope = g == 1.0 ? 1.0f : 0.0f; return c;  // lcms keeps negatives only for gamma 1
            case 2:
            case 3:
                if (p[1] == 0) return std::nullopt;
                c.a = float(p[1]), c.b = float(p[2]), c.threshold = float(-p[2] / p[1]);
                if (type == 3) c.offset = c.linearOffset = float(p[3]);
                return c;
            case 4:
            case 5:
                c.a = float(p[1]), c.b = float(p[2]), c.slope = float(p[3]), c.threshold = float(p[4]);
                if (type == 5) c.offset = float(p[5]), c.linearOffset = float(p[6]);
                return c;
            default: return std::nullopt;
        }
    }
    if (g == 0) return std::nullopt;
    c.gamma = float(1.0 / g);
    switch (type) {
        case 1: c.slope = g == 1.0 ? 1.0f : 0.0f; return c;
        case 4:
        case 5: {
            const double a = p[1], b = p[2], cs = p[3], d = p[4], e = type == 5 ? p[5] : 0.0,
                         f = type == 5 ? p[6] : 0.0;
            if (a == 0 || cs == 0) return std::nullopt;
            c.b = float(-e), c.scale = float(1 / a), c.offset = float(-b / a);
            c.slope = float(1 / cs), c.linearOffset = float(-f / cs);
            c.threshold = type == 5 ? float(cs * d + f) : float(a * d + b > 0 ? std::pow(a * d + b, g) : 0.0);
            return c;
        }
        default: return std::nullopt;
    }
}

// An RGB matrix/TRC profile as its colorants (RGB to D50 XYZ) and its three curves, the
// decoding ones or their inverses; none for a profile lcms would draw through its tables.
struct MatrixShaper {
    Mat3 toPcs;
    TransferCurve curves[3];
};

std::optional<MatrixShaper> matrixShaperOf(const ProfileHandle& h, bool inverse) {
    if (cmsGetColorSpace(h.get()) != cmsSigRgbData || !cmsIsMatrixShaper(h.get())) return std::nullopt;
    for (cmsTagSignature lut : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag,
                                cmsSigBToA2Tag, cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigDToB3Tag,
                                cmsSigBToD0Tag, cmsSigBToD1Tag, cmsSigBToD2Tag, cmsSigBToD3Tag})
        if (cmsIsTag(h.get(), lut)) return std::nullopt;
    MatrixShaper m;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h.get(), colorants[c]));
        const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(h.get(), trcs[c]));
        if (!xyz || !trc) return std::nullopt;
        m.toPcs[c] = xyz->X, m.toPcs[3 + c] = xyz->Y, m.toPcs[6 + c] = xyz->Z;
        auto curve = curveOf(trc, inverse);
        if (!curve) return std::nullopt;
        m.curves[c] = std::move(*curve);
    }
    return m;
}

TransferCurve formulaCurve(TransferGamma g, bool decoding) {
    switch (g) {
        case TransferGamma::G22: return decoding ? TransferCurve::srgbDecode() : TransferCurve::srgbEncode();
        case TransferGamma::G2084: return decoding ? TransferCurve::pqDecode() : TransferCurve::pqEncode();
        case TransferGamma::G10: break;
    }
    return {};
}

constexpr std::uint32_t kBestQuality = 2;  // ColorManagementEffectQuality.Best

void clampColourPlanes(Planes& p, int count) noexcept {
    for (float* plane : {p.r, p.g, p.b})
        for (int i = 0; i < count; ++i) plane[i] = std::min(1.0f, std::max(0.0f, plane[i]));
}

}  // namespace

// The conversion as three curves, a matrix and three curves, over vectors.
struct ColorConversion::Curves {
    TransferCurve decode[3], encode[3];
    float matrix[5][4] = {};  // colorMatrixPlanes' layout, alpha kept
    bool identity = true;
    alignas(64) float decodeTables[3][256];  // decode of each 8-bit level, with curvePlane's bits

    // None where lcms would do more than curves and a matrix.
    static std::unique_ptr<Curves> make(const ColorProfile& in, const ColorProfile& out, std::uint32_t intent);
};

std::unique_ptr<ColorConversion::Curves> ColorConversion::Curves::make(const ColorProfile& in, const ColorProfile& out,
                                                                       std::uint32_t intent) {
    const bool iccIn = in.kind() == ProfileKind::Icc, iccOut = out.kind() == ProfileKind::Icc;
    if (intent == INTENT_ABSOLUTE_COLORIMETRIC && (iccIn || iccOut)) return nullptr;  // media white scaling
    auto curves = std::make_unique<Curves>();
    const Mat3 hubToPcs = [] {
        auto hub = matrixShaperOf(linearSrgbProfile(), false);
        return hub ? hub->toPcs : Mat3{};
    }();
    Mat3 toHub, fromHub;
    if (iccIn) {
        auto ms = matrixShaperOf(openProfile(in), false);
        if (!ms) return nullptr;
        for (int c = 0; c < 3; ++c) curves->decode[c] = std::move(ms->curves[c]);
        toHub = mul(inverse(hubToPcs), ms->toPcs);
    } else {
        for (int c = 0; c < 3; ++c) {
            TransferCurve& curve = curves->decode[c];
            curve = formulaCurve(in.transfer(), true);
            if (in.studioRange())
                curve.affineIn = true, curve.inScale = 255.0f / 219.0f, curve.inOffset = -16.0f / 219.0f;
        }
        toHub = mul(inverse(rgbToXyz(SimpleProfile{})), rgbToXyz(in.primaries()));
    }
    if (iccOut) {
        auto ms = matrixShaperOf(openProfile(out), true);
        if (!ms) return nullptr;
        for (int c = 0; c < 3; ++c) curves->encode[c] = std::move(ms->curves[c]);
        fromHub = mul(inverse(ms->toPcs), hubToPcs);
    } else {
        for (int c = 0; c < 3; ++c) {
            TransferCurve& curve = curves->encode[c];
            curve = formulaCurve(out.transfer(), false);
            if (out.studioRange())
                curve.affineOut = true, curve.outScale = 219.0f / 255.0f, curve.outOffset = 16.0f / 255.0f;
        }
        fromHub = mul(inverse(rgbToXyz(out.primaries())), rgbToXyz(SimpleProfile{}));
    }
    const Mat3 m = mul(fromHub, toHub);
    for (int c = 0; c < 3; ++c) {
        float* t = curves->decodeTables[c];
        for (int level = 0; level < 256; ++level) t[level] = float(level) * (1.0f / 255.0f);  // as rows load them
        curvePlane(curves->decode[c], t, 256);
    }
    curves->matrix[3][3] = 1.0f;
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 3; ++i) {
            const float k = float(m[o * 3 + i]);
            curves->matrix[i][o] = k;
            // Rounded to float, an identity is exact and needs no pass.
            curves->identity = curves->identity && k == (o == i ? 1.0f : 0.0f);
        }
    return curves;
}

ColorConversion::ColorConversion(const ProfilePtr& source, std::uint32_t sourceIntent, const ProfilePtr& output,
                                 std::uint32_t) {
    ProfilePtr in = source ? source : ColorProfile::srgb();
    ProfilePtr out = output ? output : ColorProfile::srgb();
    const bool iccIn = in->kind() == ProfileKind::Icc, iccOut = out->kind() == ProfileKind::Icc;
    // A profile that cannot be read as curves and a matrix (or a singular one) keeps lcms. Made
    // first, so that nothing it throws can leave the lcms transforms behind.
    std::unique_ptr<Curves> curves;
    try {
        curves = Curves::make(*in, *out, sourceIntent);
    } catch (const rt::hresult_error&) {
    }
    // The source intent decides the mapping; Direct2D's output intent has no second mapping step here.
    if (iccIn && iccOut) {
        m_lcmsIn = makeTransform(openProfile(*in), openProfile(*out), sourceIntent).release();
        m_direct = true;
    } else {
        TransformHandle lcmsIn, lcmsOut;
        Mat3 toHub{1, 0, 0, 0, 1, 0, 0, 0, 1}, fromHub{1, 0, 0, 0, 1, 0, 0, 0, 1};
        const Mat3 xyzTo709 = inverse(rgbToXyz(SimpleProfile{}));
        if (iccIn) {
            lcmsIn = makeTransform(openProfile(*in), linearSrgbProfile(), sourceIntent);
        } else {
            m_decodeFormula = true;
            m_decode = in->transfer();
            m_studioIn = in->studioRange();
            toHub = mul(xyzTo709, rgbToXyz(in->primaries()));
        }
        if (iccOut) {
            lcmsOut = makeTransform(linearSrgbProfile(), openProfile(*out), sourceIntent);
        } else {
            m_encodeFormula = true;
            m_encode = out->transfer();
            m_studioOut = out->studioRange();
            fromHub = mul(inverse(rgbToXyz(out->primaries())), rgbToXyz(SimpleProfile{}));
        }
        Mat3 m = mul(fromHub, toHub);
        for (int i = 0; i < 9; ++i) m_matrix[i] = float(m[i]);
        m_lcmsIn = lcmsIn.release();
        m_lcmsOut = lcmsOut.release();
    }
    if (!curves) return;

    // Kept only if it agrees with lcms and the exact formulas on colours across the cube and
    // beyond white: lcms has intents, black point compensation and curve details of its own, and
    // a profile they would change stays with lcms rather than being converted differently.
    constexpr float kAgreement = 1e-4f;
    Planes probe;
    Pixel expected[Planes::kSegment];
    int n = 0;
    const float steps[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float r : steps)
        for (float g : steps)
            for (float b : steps) expected[n++] = {r, g, b, 1.0f};
    expected[n++] = {1.25f, 1.25f, 1.25f, 1.0f};
    deinterleave(expected, probe, n);
    convertByReference(expected, n);
    m_curves = std::move(curves);
    convertPlanes(probe, n, false);
    for (int i = 0; i < n; ++i) {
        const float got[3] = {probe.r[i], probe.g[i], probe.b[i]},
                    want[3] = {expected[i].r, expected[i].g, expected[i].b};
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(got[c] - want[c]) <= kAgreement * std::max(1.0f, std::fabs(want[c])))) {
                m_curves.reset();
                return;
            }
    }
}

ColorConversion::~ColorConversion() {
    if (m_lcmsIn) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_lcmsIn));
    if (m_lcmsOut) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_lcmsOut));
}

void ColorConversion::convertPlanes(Planes& p, int count, bool on8BitLevels) const noexcept {
    if (!m_curves) {
        Pixel row[Planes::kSegment];
        interleave(p, row, count);
        convertByReference(row, count);
        deinterleave(row, p, count);
        return;
    }
    const Curves& k = *m_curves;
    float* const planes[3] = {p.r, p.g, p.b};
    // The tables give the curves' own bits; sixteen lanes evaluate a curve faster than a
    // table is read one value at a time, fewer lanes do not.
    const bool tables = on8BitLevels && kernelIsa() != KernelIsa::Avx512;
    for (int c = 0; c < 3; ++c) {
        if (tables) {
            tablePlane(planes[c], count, k.decodeTables[c]);
        } else {
            curvePlane(k.decode[c], planes[c], count);
        }
    }
    if (!k.identity) colorMatrixPlanes(k.matrix, false, false, p, count);
    for (int c = 0; c < 3; ++c) curvePlane(k.encode[c], planes[c], count);
}

void ColorConversion::convertByReference(Pixel* row, int count) const noexcept {
    static_assert(sizeof(Pixel) == 4 * sizeof(float));
    if (m_direct) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_lcmsIn), row, row, cmsUInt32Number(count));
        return;
    }
    if (m_lcmsIn) cmsDoTransform(static_cast<cmsHTRANSFORM>(m_lcmsIn), row, row, cmsUInt32Number(count));
    const float* m = m_matrix;
    for (int i = 0; i < count; ++i) {
        Pixel p = row[i];
        if (m_decodeFormula) {
            if (m_studioIn) p = {fromStudio(p.r), fromStudio(p.g), fromStudio(p.b), p.a};
            p = {decode(m_decode, p.r), decode(m_decode, p.g), decode(m_decode, p.b), p.a};
        }
        p = {m[0] * p.r + m[1] * p.g + m[2] * p.b, m[3] * p.r + m[4] * p.g + m[5] * p.b,
             m[6] * p.r + m[7] * p.g + m[8] * p.b, p.a};
        if (m_encodeFormula) {
            p = {encode(m_encode, p.r), encode(m_encode, p.g), encode(m_encode, p.b), p.a};
            if (m_studioOut) p = {toStudio(p.r), toStudio(p.g), toStudio(p.b), p.a};
        }
        row[i] = p;
    }
    if (m_lcmsOut) cmsDoTransform(static_cast<cmsHTRANSFORM>(m_lcmsOut), row, row, cmsUInt32Number(count));
}

ColorManagementNode::ColorManagementNode() = default;
ColorManagementNode::~ColorManagementNode() = default;

void ColorManagementNode::prepareSelf(const PrepareContext& ctx) {
    ColorManagementProperties::prepareSelf(ctx);
    if (!m_conversion)
        m_conversion = std::make_shared<ColorConversion>(
            prop<ProfilePtr>(kSourceColorProfile), prop<std::uint32_t>(kSourceRenderingIntent),
            prop<ProfilePtr>(kOutputColorProfile), prop<std::uint32_t>(kOutputRenderingIntent));
    // Direct2D carries the extended range of ICC profiles at Best quality only; below it an ICC
    // side is looked up over its own domain, so colour is clamped to [0, 1] before an ICC source
    // and after an ICC output. Formula profiles (sRGB, scRGB, HDR10) are ranges of their own.
    const bool best = prop<std::uint32_t>(kQuality) == kBestQuality;
    const auto isIcc = [](const ProfilePtr& p) { return p && p->kind() == ProfileKind::Icc; };
    m_clampIn = !best && isIcc(prop<ProfilePtr>(kSourceColorProfile));
    m_clampOut = !best && isIcc(prop<ProfilePtr>(kOutputColorProfile));
    const Image* source = sourceRaw(0);
    m_sourceOn8BitLevels = source && source->outputPrecision() == BufferPrecision::Precision8UIntNormalized;
}

void ColorManagementNode::processPlanes(Planes& p, int count, int, int) const {
    // Win2D alpha mode: Premultiplied (0) means the input is premultiplied and is converted as
    // straight colour; Straight (1) converts the values as they are. Opaque pixels are their
    // own straight colour.
    const bool opaque = opaquePlane(p.a, count);
    const bool premultiplied = prop<std::uint32_t>(kAlphaMode) == 0 && !opaque;
    if (premultiplied) unpremultiplyPlanes(p, count);
    if (m_clampIn) clampColourPlanes(p, count);
    m_conversion->convertPlanes(p, count, opaque && m_sourceOn8BitLevels);
    if (m_clampOut) clampColourPlanes(p, count);
    if (premultiplied) premultiplyPlanes(p, count, false);
}

}  // namespace gfx::render
