#include "platform/graphics/ColorManagementProfile.h"

#include "platform/graphics/ValueReference.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {
namespace {

using gfx::render::ColorProfile;

gfx::render::ProfilePtr profileOfSpace(Canvas::CanvasColorSpace space) {
    switch (space) {
        case Canvas::CanvasColorSpace::Srgb: return ColorProfile::fromColorSpace(0);
        case Canvas::CanvasColorSpace::ScRgb: return ColorProfile::fromColorSpace(1);
        default: rt::throw_hresult(E_INVALIDARG);
    }
}

gfx::render::Vector2 vec(const ::Windows::Foundation::Numerics::Vector2& v) { return {v.X, v.Y}; }
::Windows::Foundation::Numerics::Vector2 vec(const gfx::render::Vector2& v) { return {v.x, v.y}; }

}  // namespace

ColorManagementProfile::ColorManagementProfile(Canvas::CanvasColorSpace colorSpace)
    : m_type(ColorManagementProfileType::Icc), m_colorSpace(colorSpace), m_profile(profileOfSpace(colorSpace)) {}

ColorManagementProfile::ColorManagementProfile(gfx::render::ProfilePtr profile, ColorManagementProfileType type)
    : m_type(type), m_colorSpace(Canvas::CanvasColorSpace::Custom), m_profile(std::move(profile)) {}

Effects::ColorManagementProfile ColorManagementProfile::CreateCustom(rt::array_view<std::uint8_t> iccProfile) {
    return rt::make<ColorManagementProfile>(ColorProfile::fromIcc({iccProfile.data(), iccProfile.size()}),
                                            ColorManagementProfileType::Icc);
}

// Win2D gives the white point as the X and Z of its tristimulus values with Y = 1; the renderer
// wants its chromaticity x, y.
Effects::ColorManagementProfile ColorManagementProfile::CreateSimple(const ColorManagementSimpleProfile& s) {
    const float X = s.WhitePointXZ.X, Z = s.WhitePointXZ.Y, sum = X + 1.0f + Z;
    if (!(std::isfinite(sum) && sum > 0) || std::uint32_t(s.Gamma) > std::uint32_t(ColorManagementGamma::G2084))
        rt::throw_hresult(E_INVALIDARG);
    gfx::render::SimpleProfile simple;
    simple.redPrimary = vec(s.RedPrimary);
    simple.greenPrimary = vec(s.GreenPrimary);
    simple.bluePrimary = vec(s.BluePrimary);
    simple.whitePoint = {X / sum, 1.0f / sum};
    simple.gamma = gfx::render::TransferGamma(s.Gamma);
    return rt::make<ColorManagementProfile>(ColorProfile::fromSimple(simple), ColorManagementProfileType::Simple);
}

Effects::ColorManagementProfile ColorManagementProfile::CreateExtended(const ColorManagementExtendedProfile& e) {
    return rt::make<ColorManagementProfile>(ColorProfile::fromColorSpace(std::uint32_t(e.ColorSpace)),
                                            ColorManagementProfileType::Extended);
}

gfx::render::ProfilePtr ColorManagementProfile::open() const {
    std::lock_guard lock(m_mutex);
    if (!m_profile) rt::throw_hresult(RO_E_CLOSED);
    return m_profile;
}

Canvas::CanvasColorSpace ColorManagementProfile::ColorSpace() const {
    open();
    return m_colorSpace;
}

rt::com_array<std::uint8_t> ColorManagementProfile::IccProfile() const {
    const auto profile = open();
    const auto& bytes = profile->iccBytes();
    return rt::com_array<std::uint8_t>(bytes.begin(), bytes.end());
}

ColorManagementProfileType ColorManagementProfile::Type() const {
    open();
    return m_type;
}

::Windows::Foundation::IReference<ColorManagementSimpleProfile> ColorManagementProfile::SimpleProfile() const {
    const auto profile = open();
    if (m_type != ColorManagementProfileType::Simple) return nullptr;
    const auto& s = profile->simple();
    const float sum = 1.0f / s.whitePoint.y;  // X + Y + Z with Y = 1
    ColorManagementSimpleProfile result{vec(s.redPrimary), vec(s.greenPrimary), vec(s.bluePrimary),
                                        {s.whitePoint.x * sum, (1.0f - s.whitePoint.x - s.whitePoint.y) * sum},
                                        ColorManagementGamma(s.gamma)};
    return graphics::ToReference(std::optional(result));
}

::Windows::Foundation::IReference<ColorManagementExtendedProfile> ColorManagementProfile::ExtendedProfile() const {
    const auto profile = open();
    if (m_type != ColorManagementProfileType::Extended) return nullptr;
    ColorManagementExtendedProfile result{::Windows::Graphics::DirectX::DirectXColorSpace(profile->colorSpace())};
    return graphics::ToReference(std::optional(result));
}

void ColorManagementProfile::Close() {
    std::lock_guard lock(m_mutex);
    m_profile.reset();
}

gfx::render::ProfilePtr ColorManagementProfile::ProfileOf(const Effects::ColorManagementProfile& profile) {
    if (!profile) return nullptr;
    auto* self = rt::try_get_self<ColorManagementProfile>(profile);
    if (!self) rt::throw_hresult(E_INVALIDARG);
    return self->open();
}

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
