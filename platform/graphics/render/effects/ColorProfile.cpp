#include "platform/graphics/render/effects/ColorProfile.h"

#include <cmath>

#include <lcms2.h>

#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {
namespace {

constexpr double kPqM1 = 2610.0 / 16384.0, kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0, kPqC2 = 2413.0 / 4096.0 * 32.0, kPqC3 = 2392.0 / 4096.0 * 32.0;
constexpr double kPqScale = 10000.0 / 80.0;  // PQ 1.0 in scRGB units

}  // namespace

float srgbToLinear(float v) noexcept {
    double a = std::fabs(double(v));
    double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return float(std::copysign(l, double(v)));
}

float linearToSrgb(float v) noexcept {
    double a = std::fabs(double(v));
    double e = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1.0 / 2.4) - 0.055;
    return float(std::copysign(e, double(v)));
}

float pqToLinear(float v) noexcept {
    double e = std::pow(std::max(0.0, double(v)), 1.0 / kPqM2);
    double y = std::pow(std::max(e - kPqC1, 0.0) / (kPqC2 - kPqC3 * e), 1.0 / kPqM1);
    return float(y * kPqScale);
}

float linearToPq(float v) noexcept {
    double y = std::pow(std::max(0.0, double(v) / kPqScale), kPqM1);
    return float(std::pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), kPqM2));
}

std::shared_ptr<const ColorProfile> ColorProfile::fromIcc(std::span<const std::uint8_t> bytes) {
    // Any well-formed profile makes a colour context, as in Direct2D (a CMYK image's profile is
    // kept beside its converted pixels); one that cannot map RGB fails when a conversion is drawn.
    cmsHPROFILE h = bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!h) rt::throw_hresult(E_INVALIDARG);
    cmsCloseProfile(h);
    auto p = std::make_shared<ColorProfile>();
    p->m_kind = ProfileKind::Icc;
    p->m_icc.assign(bytes.begin(), bytes.end());
    return p;
}

std::shared_ptr<const ColorProfile> ColorProfile::fromSimple(const SimpleProfile& simple) {
    if (std::uint32_t(simple.gamma) > 2) rt::throw_hresult(E_INVALIDARG);
    auto p = std::make_shared<ColorProfile>();
    p->m_kind = ProfileKind::Simple;
    p->m_simple = simple;
    return p;
}

std::shared_ptr<const ColorProfile> ColorProfile::fromColorSpace(std::uint32_t space) {
    switch (DxgiColorSpace(space)) {
        case DxgiColorSpace::RgbFullG22NoneP709:
        case DxgiColorSpace::RgbFullG10NoneP709:
        case DxgiColorSpace::RgbStudioG22NoneP709:
        case DxgiColorSpace::RgbStudioG22NoneP2020:
        case DxgiColorSpace::RgbFullG2084NoneP2020:
        case DxgiColorSpace::RgbStudioG2084NoneP2020:
        case DxgiColorSpace::RgbFullG22NoneP2020: break;
        default: rt::throw_hresult(E_INVALIDARG);
    }
    auto p = std::make_shared<ColorProfile>();
    p->m_kind = ProfileKind::Extended;
    p->m_space = DxgiColorSpace(space);
    return p;
}

TransferGamma ColorProfile::transfer() const noexcept {
    if (m_kind == ProfileKind::Simple) return m_simple.gamma;
    switch (m_space) {
        case DxgiColorSpace::RgbFullG10NoneP709: return TransferGamma::G10;
        case DxgiColorSpace::RgbFullG2084NoneP2020:
        case DxgiColorSpace::RgbStudioG2084NoneP2020: return TransferGamma::G2084;
        default: return TransferGamma::G22;
    }
}

bool ColorProfile::studioRange() const noexcept {
    return m_kind == ProfileKind::Extended &&
           (m_space == DxgiColorSpace::RgbStudioG22NoneP709 || m_space == DxgiColorSpace::RgbStudioG22NoneP2020 ||
            m_space == DxgiColorSpace::RgbStudioG2084NoneP2020);
}

SimpleProfile ColorProfile::primaries() const noexcept {
    if (m_kind == ProfileKind::Simple) return m_simple;
    SimpleProfile p;  // BT.709 / D65
    if (m_space == DxgiColorSpace::RgbStudioG22NoneP2020 || m_space == DxgiColorSpace::RgbFullG2084NoneP2020 ||
        m_space == DxgiColorSpace::RgbStudioG2084NoneP2020 || m_space == DxgiColorSpace::RgbFullG22NoneP2020) {
        p.redPrimary = {0.708f, 0.292f};
        p.greenPrimary = {0.170f, 0.797f};
        p.bluePrimary = {0.131f, 0.046f};
    }
    p.gamma = transfer();
    return p;
}

}  // namespace gfx::render
