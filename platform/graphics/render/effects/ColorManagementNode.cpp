#include "platform/graphics/render/effects/ColorManagementNode.h"

#include <array>
#include <memory>

#include <lcms2.h>

#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {
namespace {

const PropertyDesc kColorManagementProps[] = {
    {ColorManagementNode::kSourceColorProfile, "SourceColorProfile", PropertyType::Profile, ProfilePtr{}},
    {ColorManagementNode::kSourceRenderingIntent, "SourceRenderingIntent", PropertyType::Enum, std::uint32_t(0), 0, 3},
    {ColorManagementNode::kOutputColorProfile, "OutputColorProfile", PropertyType::Profile, ProfilePtr{}},
    {ColorManagementNode::kOutputRenderingIntent, "OutputRenderingIntent", PropertyType::Enum, std::uint32_t(0), 0, 3},
    {ColorManagementNode::kAlphaMode, "AlphaMode", PropertyType::Enum, std::uint32_t(0), 0, 1},
    {ColorManagementNode::kQuality, "Quality", PropertyType::Enum, std::uint32_t(1), 0, 2},
};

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
    return {m[0] * s[0], m[1] * s[1], m[2] * s[2], m[3] * s[0], m[4] * s[1], m[5] * s[2],
            m[6] * s[0], m[7] * s[1], m[8] * s[2]};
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

}  // namespace

ColorConversion::ColorConversion(const ProfilePtr& source, std::uint32_t sourceIntent, const ProfilePtr& output,
                                 std::uint32_t) {
    ProfilePtr in = source ? source : ColorProfile::srgb();
    ProfilePtr out = output ? output : ColorProfile::srgb();
    const bool iccIn = in->kind() == ProfileKind::Icc, iccOut = out->kind() == ProfileKind::Icc;
    // The source intent decides the mapping; Direct2D's output intent has no second mapping step here.
    if (iccIn && iccOut) {
        m_lcmsIn = makeTransform(openProfile(*in), openProfile(*out), sourceIntent).release();
        m_direct = true;
        return;
    }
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

ColorConversion::~ColorConversion() {
    if (m_lcmsIn) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_lcmsIn));
    if (m_lcmsOut) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_lcmsOut));
}

void ColorConversion::convert(Pixel* row, int count) const noexcept {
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

const EffectKind& ColorManagementNode::Kind() {
    static const EffectKind kind{"ColorManagement", kColorManagementProps, 1};
    return kind;
}

ColorManagementNode::ColorManagementNode() : PointwiseNode(Kind()) {}
ColorManagementNode::~ColorManagementNode() = default;

void ColorManagementNode::prepareSelf(const PrepareContext& ctx) {
    PointwiseNode::prepareSelf(ctx);
    if (!m_conversion)
        m_conversion = std::make_shared<ColorConversion>(prop<ProfilePtr>(kSourceColorProfile),
                                                         prop<std::uint32_t>(kSourceRenderingIntent),
                                                         prop<ProfilePtr>(kOutputColorProfile),
                                                         prop<std::uint32_t>(kOutputRenderingIntent));
}

void ColorManagementNode::processRow(Pixel* row, int count, int, int) const {
    // Win2D alpha mode: Premultiplied (0) means the input is premultiplied and is converted as
    // straight colour; Straight (1) converts the values as they are.
    const bool premultiplied = prop<std::uint32_t>(kAlphaMode) == 0;
    if (premultiplied)
        for (int i = 0; i < count; ++i) row[i] = unpremultiply(row[i]);
    m_conversion->convert(row, count);
    if (premultiplied)
        for (int i = 0; i < count; ++i) row[i] = premultiply(row[i]);
}

}  // namespace gfx::render
