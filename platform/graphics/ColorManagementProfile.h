#pragma once
// Win2D's ColorManagementProfile over a renderer colour profile: ICC bytes, a simple description
// (primaries, white point, transfer), or an extended DXGI colour space.
#include <mutex>

#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/render/effects/ColorProfile.h"
#include "platform/runtime/api.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

class ColorManagementProfile : public ColorManagementProfileT<ColorManagementProfile> {
public:
    // The profile of a colour space, of type Icc as Win2D reports it; E_INVALIDARG for Custom.
    explicit ColorManagementProfile(Canvas::CanvasColorSpace colorSpace);
    ColorManagementProfile(gfx::render::ProfilePtr profile, ColorManagementProfileType type);

    static bool IsSupported(ColorManagementProfileType type, const Canvas::CanvasDevice& device);
    // E_INVALIDARG for bytes that are not an RGB ICC profile.
    static Effects::ColorManagementProfile CreateCustom(rt::array_view<std::uint8_t> iccProfile);
    static Effects::ColorManagementProfile CreateSimple(const ColorManagementSimpleProfile& simpleProfile);
    // E_INVALIDARG for a colour space the renderer does not convert.
    static Effects::ColorManagementProfile CreateExtended(const ColorManagementExtendedProfile& extendedProfile);

    // Every member but Close fails with RO_E_CLOSED once the profile is closed.
    Canvas::CanvasColorSpace ColorSpace() const;
    rt::com_array<std::uint8_t> IccProfile() const;
    ColorManagementProfileType Type() const;
    ::Windows::Foundation::IReference<ColorManagementSimpleProfile> SimpleProfile() const;
    ::Windows::Foundation::IReference<ColorManagementExtendedProfile> ExtendedProfile() const;
    void Close();

    // Holds the Direct2D colour context this profile wraps, so the context outlives its wrapper
    // and its address cannot be reused while the wrapper table still answers it.
    void AdoptNative(rt::com_ptr<rt::abi::IUnknown> native) { m_native.Adopt(std::move(native)); }

    // The renderer profile of a Win2D profile: null for null, E_INVALIDARG for a foreign object.
    RT_API static gfx::render::ProfilePtr ProfileOf(const Effects::ColorManagementProfile& profile);

private:
    gfx::render::ProfilePtr open() const;

    const ColorManagementProfileType m_type;
    const Canvas::CanvasColorSpace m_colorSpace;
    mutable std::mutex m_mutex;  // guards m_profile against Close
    gfx::render::ProfilePtr m_profile;
    graphics::NativeSlot<rt::abi::IUnknown> m_native;  // declared last: leaves the wrapper table first
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
