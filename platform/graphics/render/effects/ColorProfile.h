#pragma once
// Colour profiles as Direct2D colour contexts know them: ICC bytes, a simple description
// (primaries, white point, transfer), or an extended DXGI colour space.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/render/Property.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

enum class ProfileKind : std::uint32_t { Icc = 0, Simple = 1, Extended = 2 };
// D2D1_GAMMA1: the transfer of a simple profile.
enum class TransferGamma : std::uint32_t { G22 = 0, G10 = 1, G2084 = 2 };

struct SimpleProfile {
    Vector2 redPrimary{0.64f, 0.33f}, greenPrimary{0.30f, 0.60f}, bluePrimary{0.15f, 0.06f};
    Vector2 whitePoint{0.3127f, 0.3290f};
    TransferGamma gamma = TransferGamma::G22;
};

// DXGI_COLOR_SPACE_TYPE values the renderer converts exactly (the RGB ones).
enum class DxgiColorSpace : std::uint32_t {
    RgbFullG22NoneP709 = 0,
    RgbFullG10NoneP709 = 1,
    RgbStudioG22NoneP709 = 2,
    RgbStudioG22NoneP2020 = 3,
    RgbFullG2084NoneP2020 = 12,
    RgbStudioG2084NoneP2020 = 14,
    RgbFullG22NoneP2020 = 17,
};

class ColorProfile {
public:
    // Fails with E_INVALIDARG when the bytes are not an RGB ICC profile lcms2 can read.
    static std::shared_ptr<const ColorProfile> fromIcc(std::span<const std::uint8_t> bytes);
    static std::shared_ptr<const ColorProfile> fromSimple(const SimpleProfile& simple);
    // Fails with E_INVALIDARG for a colour space other than those above.
    static std::shared_ptr<const ColorProfile> fromColorSpace(std::uint32_t dxgiColorSpace);
    static std::shared_ptr<const ColorProfile> srgb() { return fromColorSpace(0); }

    ProfileKind kind() const noexcept { return m_kind; }
    const std::vector<std::uint8_t>& iccBytes() const noexcept { return m_icc; }
    const SimpleProfile& simple() const noexcept { return m_simple; }
    DxgiColorSpace colorSpace() const noexcept { return m_space; }

    // Formula profiles (Simple and Extended) as transfer + primaries.
    TransferGamma transfer() const noexcept;
    bool studioRange() const noexcept;
    SimpleProfile primaries() const noexcept;

private:
    ProfileKind m_kind = ProfileKind::Extended;
    std::vector<std::uint8_t> m_icc;
    SimpleProfile m_simple;
    DxgiColorSpace m_space = DxgiColorSpace::RgbFullG22NoneP709;
};

// The transfer curves, exact; scRGB 1.0 is 80 nits and PQ 1.0 is 10000 nits, so the PQ
// decode gives 125 at PQ 1.0. The sRGB curve is mirrored for negative values.
float srgbToLinear(float v) noexcept;
float linearToSrgb(float v) noexcept;
float pqToLinear(float v) noexcept;
float linearToPq(float v) noexcept;

}  // namespace gfx::render

#pragma GCC visibility pop
