#include "IccTestUtil.h"
#include "RenderTestUtil.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/graphics/render/Half.h"
#include "platform/graphics/render/TransferCurves.h"
#include "platform/graphics/render/effects/ColorManagementNode.h"
#include "platform/graphics/render/effects/ColorProfile.h"

namespace gfx::render::test {
namespace {

// Values over [lo, hi] in `n` steps, padded for whole vectors.
std::vector<float> sweep(double lo, double hi, int n) {
    std::vector<float> v(std::size_t(n + 16), 0.0f);
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = float(lo + (hi - lo) * i / (n - 1));
    return v;
}

TransferCurve power(float gamma) {
    TransferCurve c;
    c.kind = TransferCurve::Kind::Power;
    c.gamma = gamma;
    return c;
}

struct CurveCase {
    const char* name;
    TransferCurve curve;
    std::function<double(double)> exact;
    double lo, hi;
    bool relative;  // PQ spans 0 to 125: held to a relative bound
};

std::vector<CurveCase> curveCases() {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    auto srgbDecode = [](double v) {
        double a = std::fabs(v);
        return std::copysign(a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4), v);
    };
    auto srgbEncode = [](double v) {
        double a = std::fabs(v);
        return std::copysign(a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055, v);
    };
    return {
        {"sRGB decode", TransferCurve::srgbDecode(), srgbDecode, -1.0, 1.0, false},
        {"sRGB encode", TransferCurve::srgbEncode(), srgbEncode, -1.0, 1.0, false},
        {"gamma 2.2", power(2.2f), [](double v) { return std::pow(v, double(2.2f)); }, 0.0, 1.0, false},
        {"gamma 1/2.2", power(float(1 / 2.2)), [](double v) { return std::pow(v, double(float(1 / 2.2))); }, 0.0, 1.0,
         false},
        {"Adobe RGB gamma", power(563.0f / 256), [](double v) { return std::pow(v, 563.0 / 256); }, 0.0, 1.0, false},
        {"PQ decode", TransferCurve::pqDecode(),
         [=](double v) {
             double e = std::pow(v, 1 / m2);
             return 125.0 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
         },
         0.0, 1.0, true},
        {"PQ encode", TransferCurve::pqEncode(),
         [=](double v) {
             double y = std::pow(v / 125.0, m1);
             return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
         },
         0.0, 125.0, true},
    };
}

// Against the formulas in double over a dense sweep: well under a quarter of a 16-bit level
// where the curve ends in [-1, 1], a few millionths relative for PQ's wide range.
TEST(TransferCurves, AgreeWithTheFormulasOverADenseSweep) {
    constexpr int kSamples = 1 << 20;
    for (const CurveCase& c : curveCases()) {
        std::vector<float> v = sweep(c.lo, c.hi, kSamples);
        const std::vector<float> in = v;
        curvePlane(c.curve, v.data(), kSamples);
        double worst = 0, at = 0;
        for (int i = 0; i < kSamples; ++i) {
            const double want = c.exact(double(in[std::size_t(i)]));
            double err = std::fabs(double(v[std::size_t(i)]) - want);
            if (c.relative) err /= std::max(std::fabs(want), 1e-6);
            if (!(err <= worst)) worst = err, at = in[std::size_t(i)];
        }
        EXPECT_LT(worst, c.relative ? 4e-6 : 0.25 / 65535) << c.name << " worst at " << at;
    }
    // Edges: zero, the linear toe, far past white.
    std::vector<float> e = {0.0f, -0.0f, 1e-30f, 0.04045f, 1.0f, 65504.0f};
    e.resize(32, 0.0f);
    curvePlane(TransferCurve::srgbDecode(), e.data(), 6);
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_TRUE(std::signbit(e[1]));
    EXPECT_NEAR(e[2], 1e-30f / 12.92f, 1e-36f);
    EXPECT_NEAR(e[3], 0.04045f / 12.92f, 1e-8f);
    EXPECT_NEAR(e[4], 1.0f, 1e-6f);
    EXPECT_NEAR(e[5], std::pow((65504.0 + 0.055) / 1.055, 2.4), 3e-6 * std::pow((65504.0 + 0.055) / 1.055, 2.4));
}

// Every instruction set gives the baseline's bits, for every kind of curve.
TEST(TransferCurves, SameBitsOnEveryInstructionSet) {
    TransferCurve table;
    table.kind = TransferCurve::Kind::Table;
    for (int i = 0; i < 1024; ++i) table.table.push_back(std::round(65535 * float(std::pow(i / 1023.0, 1.8))));
    TransferCurve studio = TransferCurve::srgbEncode();
    studio.affineOut = true, studio.outScale = 219.0f / 255, studio.outOffset = 16.0f / 255;
    std::vector<TransferCurve> curves = {table, studio};
    for (const CurveCase& c : curveCases()) curves.push_back(c.curve);
    constexpr int kSamples = 40000;  // not a whole number of vectors
    auto run = [&] {
        std::vector<std::vector<float>> out;
        for (const TransferCurve& c : curves) {
            std::vector<float> v = sweep(-0.5, 130.0, kSamples);
            std::vector<float> fine = sweep(-0.01, 1.01, kSamples);
            v.insert(v.begin() + kSamples, fine.begin(), fine.end());
            curvePlane(c, v.data(), 2 * kSamples + 16);
            out.push_back(std::move(v));
        }
        return out;
    };
    compareWithBaselineIsa(run, [](const auto& got, const auto& baseline) {
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(std::memcmp(got[k].data(), baseline[k].data(), got[k].size() * sizeof(float)), 0)
                << "curve " << k;
    });
}

// Half-precision buffers are emulated over vectors with the bits of the scalar roundToHalf: over
// a sweep of every 251st float bit pattern (all exponents, both signs, NaNs) and the edges, on
// every instruction set.
TEST(HalfRounding, PlanesGiveTheScalarBits) {
    const std::uint32_t edges[] = {0x477FEFFFu, 0x477FF000u, 0x38800000u, 0x387FFFFFu, 0x33000000u, 0x33000001u,
                                   0x33C00000u, 0x7F800000u, 0x7F800001u, 0xFFC00000u, 0x80000000u, 0x00000001u};
    forEachKernelIsa([&](KernelIsa) {
        std::uint64_t mismatches = 0;
        std::uint64_t pattern = 0;
        for (int pass = 0; pattern <= 0xFFFFFFFFu; ++pass) {
            Planes p;
            std::uint32_t in[4 * Planes::kSegment];
            for (std::uint32_t& b : in) {
                b = pass == 0 && std::size_t(&b - in) < std::size(edges) ? edges[&b - in] : std::uint32_t(pattern);
                pattern += pass == 0 && std::size_t(&b - in) < std::size(edges) ? 0 : 251;
            }
            std::memcpy(p.r, in, sizeof p.r), std::memcpy(p.g, in + 256, sizeof p.g);
            std::memcpy(p.b, in + 512, sizeof p.b), std::memcpy(p.a, in + 768, sizeof p.a);
            quantizePlanes(BufferPrecision::Precision16Float, p, Planes::kSegment);
            const float* out[4] = {p.r, p.g, p.b, p.a};
            for (int i = 0; i < 4 * Planes::kSegment; ++i) {
                float f;
                std::memcpy(&f, &in[i], 4);
                const float want = roundToHalf(f), got = out[i / 256][i % 256];
                mismatches += std::memcmp(&want, &got, 4) != 0;
                if (mismatches == 1 && std::memcmp(&want, &got, 4) != 0) ADD_FAILURE() << "bits " << std::hex << in[i];
            }
        }
        EXPECT_EQ(mismatches, 0u);
    });
}

// ICC profiles made by lcms itself.
std::vector<std::uint8_t> rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    auto bytes = iccBytes(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

std::vector<std::uint8_t> adobeRgb() {
    return rgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
}

std::vector<std::uint8_t> tabulatedWide() {  // a sampled curve, as many camera profiles carry
    std::vector<cmsUInt16Number> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = cmsUInt16Number(std::lround(65535 * std::pow(double(i) / 1023, 1.8)));
    return rgbProfile({{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}},
                      cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(samples.size()), samples.data()));
}

std::vector<std::uint8_t> srgbIcc() { return iccBytes(cmsCreate_sRGBProfile()); }

// An sRGB profile that also carries an A2B0 table shifting red: lcms draws through the table.
std::vector<std::uint8_t> srgbWithTable() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    const cmsFloat64Number m[9] = {0.3, 0.5, 0.2, 0.2, 0.7, 0.1, 0.0, 0.1, 0.8};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, m, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsFreeToneCurve(linear);
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return iccBytes(h);
}

constexpr std::uint32_t kBestQuality = 2;  // ColorManagementEffectQuality.Best: no clamp at an ICC side

// The lcms float transform between two ICC profiles, the independent oracle.
std::vector<Pixel> lcmsConvert(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to,
                               std::vector<Pixel> px) {
    cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGBA_FLT, b, TYPE_RGBA_FLT, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOOPTIMIZE);
    cmsDoTransform(t, px.data(), px.data(), cmsUInt32Number(px.size()));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return px;
}

// Straight pixels through the effect at float precision, as one row.
std::vector<Pixel> managed(ProfilePtr from, ProfilePtr to, const std::vector<Pixel>& px) {
    auto cm = std::make_shared<ColorManagementNode>();
    cm->setSource(0, floatBitmap(int(px.size()), 1, px));
    cm->setProperty(ColorManagementNode::kSourceColorProfile, std::move(from));
    cm->setProperty(ColorManagementNode::kOutputColorProfile, std::move(to));
    cm->setProperty(ColorManagementNode::kAlphaMode, std::uint32_t(1));
    cm->setProperty(ColorManagementNode::kQuality, kBestQuality);  // the range lcms's float keeps
    cm->setBufferPrecision(BufferPrecision::Precision32Float);
    return readColors(*cm, {0, 0, int(px.size()), 1});
}

std::vector<Pixel> cube(int steps) {
    std::vector<Pixel> px;
    for (int r = 0; r < steps; ++r)
        for (int g = 0; g < steps; ++g)
            for (int b = 0; b < steps; ++b)
                px.push_back(
                    {float(r) / float(steps - 1), float(g) / float(steps - 1), float(b) / float(steps - 1), 1});
    return px;
}

// Matrix/TRC profiles, sampled curves and the formula profiles run as curves and a matrix and
// agree with lcms to a small part of a 16-bit level; a profile with tables keeps lcms.
TEST(ColorManagement, MatrixShaperProfilesConvertAsCurvesAndAMatrix) {
    const auto adobe = adobeRgb(), wide = tabulatedWide(), srgb = srgbIcc(), tabled = srgbWithTable();
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& from;
        const std::vector<std::uint8_t>& to;
        bool vectorised;
    } cases[] = {
        {"Adobe RGB to sRGB", adobe, srgb, true},   {"sRGB to Adobe RGB", srgb, adobe, true},
        {"sampled wide to sRGB", wide, srgb, true}, {"sRGB to sampled wide", srgb, wide, true},
        {"A2B table to sRGB", tabled, srgb, false},
    };
    const std::vector<Pixel> in = cube(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorConversion(ColorProfile::fromIcc(c.from), 0, ColorProfile::fromIcc(c.to), 0).vectorised(),
                  c.vectorised);
        const std::vector<Pixel> got = managed(ColorProfile::fromIcc(c.from), ColorProfile::fromIcc(c.to), in);
        const std::vector<Pixel> want = lcmsConvert(c.from, c.to, in);
        float worst = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            for (float d : {got[i].r - want[i].r, got[i].g - want[i].g, got[i].b - want[i].b})
                worst = std::max(worst, std::fabs(d));
        // Sampled curves: lcms rounds their input to 16 bits, and the steep end of an inverted
        // sampled curve turns that into a few levels.
        EXPECT_LT(worst, c.from == wide || c.to == wide ? 8.0f / 65535 : 0.25f / 65535);
    }
    // Formula profiles and ICC meeting in linear BT.709.
    ColorConversion toScrgb(ColorProfile::fromIcc(adobe), 0, ColorProfile::fromColorSpace(1), 0);
    EXPECT_TRUE(toScrgb.vectorised());
    EXPECT_TRUE(ColorConversion(ColorProfile::fromColorSpace(0), 0, ColorProfile::fromColorSpace(14), 0).vectorised());
    const Pixel white = managed(ColorProfile::fromColorSpace(0), ColorProfile::fromColorSpace(14), {{1, 1, 1, 1}})[0];
    EXPECT_NEAR(white.r, (linearToPq(1) * 219 + 16) / 255, 1e-6f);  // studio-range PQ
    // The absolute intent scales by the media white, which lcms keeps.
    EXPECT_FALSE(ColorConversion(ColorProfile::fromIcc(adobe), 3, ColorProfile::fromIcc(srgb), 3).vectorised());
}

// Opaque segments of an 8-bit source decode through tables with the bits of the float curves;
// transparent and translucent pixels go through the formulas on straight colour.
TEST(ColorManagement, EightBitSourcesGiveTheBitsOfFloatSources) {
    const int w = 600, h = 3;
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        const bool translucent = i / w == 2 && i % 7 == 0;
        const std::uint8_t a = translucent ? std::uint8_t(i % 256) : 255;
        bytes[4 * std::size_t(i)] = std::uint8_t(std::min<int>(a, (i * 7) % 256));
        bytes[4 * std::size_t(i) + 1] = std::uint8_t(std::min<int>(a, (i * 13) % 256));
        bytes[4 * std::size_t(i) + 2] = std::uint8_t(std::min<int>(a, (i * 29) % 256));
        bytes[4 * std::size_t(i) + 3] = a;
    }
    auto bytes8 = Bitmap::create(w, h, DxgiFormat::B8G8R8A8UNorm);
    bytes8->copyFromMemory({0, 0, w, h}, bytes, std::size_t(w) * 4);
    std::vector<Pixel> floats(std::size_t(w) * h);
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = {float(bytes[4 * i + 2]) * (1.0f / 255), float(bytes[4 * i + 1]) * (1.0f / 255),
                     float(bytes[4 * i]) * (1.0f / 255), float(bytes[4 * i + 3]) * (1.0f / 255)};
    auto float32 = floatBitmap(w, h, floats);
    auto convert = [&](ImagePtr source) {
        auto cm = std::make_shared<ColorManagementNode>();
        cm->setSource(0, source);
        cm->setProperty(ColorManagementNode::kSourceColorProfile, ColorProfile::fromIcc(adobeRgb()));
        cm->setProperty(ColorManagementNode::kOutputColorProfile, ColorProfile::fromIcc(srgbIcc()));
        cm->setProperty(ColorManagementNode::kQuality, kBestQuality);
        cm->setBufferPrecision(BufferPrecision::Precision32Float);
        return readColors(*cm, {0, 0, w, h});
    };
    std::vector<Pixel> a;
    forEachKernelIsa([&](KernelIsa) {  // some decode the levels through tables, some do not
        a = convert(bytes8);
        const auto b = convert(float32);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)), 0);
    });
    // And the result is lcms's within a small part of a 16-bit level, straight colour premultiplied.
    std::vector<Pixel> straight = floats;
    for (Pixel& p : straight) p = unpremultiply(p);
    const auto want = lcmsConvert(adobeRgb(), srgbIcc(), straight);
    for (std::size_t i = 0; i < a.size(); ++i) expectNear(a[i], premultiply(want[i]), 0.25f / 65535);
}

}  // namespace
}  // namespace gfx::render::test
