/*
 * Shifts hue, saturation and lightness within up to seven hue ranges of an image. The image is
 * clamped to [0, 1], turned into HSL, run through one shader that holds all seven ranges, and
 * turned back into RGB. The adjustment list is read twice per call: first to see whether anything
 * changes at all, then entry by entry to fill the shader's slots. With no change the chain ends
 * after the clamp. The effects stay in member slots between calls, so constant properties are set
 * once and varying ones are compared before they are written.
 */
#include "component/Effects/BuiltIn/HueSaturationEffectRealizer.h"

#include <cstdint>

#include "component/Effects/BuiltIn/HueSaturationEffectData.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using ImageProcessingCore::ClampParameter;
using ImageProcessingCore::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::EffectHueColorSpace;
using ::Windows::Foundation::Collections::IVectorView;
using ::Windows::Foundation::Numerics::Vector3;
using ::Windows::Foundation::Numerics::Vector4;
using Shader = Custom::HueSaturationEffect;
using AdjustmentList = IVectorView<BuiltIn::HueSaturationEffectAdjustmentData>;

// What one of the shader's seven slots is given.
struct SlotValues {
    // A fraction of the hue circle in [0, 1]: GetColorRangeCenterHue() spaces six ranges by a
    // sixth, so range 2 sits at 2 / 6 = 0.333.
    float centre;
    // Feather start, start, end and feather end, as offsets in [-1, 1] from the centre. The unit
    // is not the centre's: DefaultHueRange() writes 15 degrees as 1/12, so 1 means 180 degrees
    // here, and -1 to 1 spans the whole circle.
    Vector4 range;
    // Hue, saturation and lightness in that order, each in [-1, 1], with 0 for no change.
    Vector3 change;
};
// The shader's own defaults, which select every hue and change none.
constexpr SlotValues kEmptySlot{0, {-1, -1, 1, 1}, {0, 0, 0}};

// The shader's properties of one slot, named by their digit.
struct SlotMembers {
    float (*centre)(const Shader&);
    void (*setCentre)(const Shader&, float);
    Vector4 (*range)(const Shader&);
    void (*setRange)(const Shader&, const Vector4&);
    Vector3 (*change)(const Shader&);
    void (*setChange)(const Shader&, const Vector3&);
};
#define ORV_HUE_SATURATION_SLOT(i)                                        \
    SlotMembers {                                                         \
        [](const Shader& s) { return s.HueRangeCenterHue##i(); },         \
            [](const Shader& s, float v) { s.HueRangeCenterHue##i(v); },  \
            [](const Shader& s) { return s.HueRange##i(); },              \
            [](const Shader& s, const Vector4& v) { s.HueRange##i(v); },  \
            [](const Shader& s) { return s.HslAdjust##i(); },             \
            [](const Shader& s, const Vector3& v) { s.HslAdjust##i(v); }, \
    }
// An element's position is both its slot's digit and the index of the list entry it takes, so the
// order matters; the length sets how many entries are rendered.
constexpr SlotMembers kSlots[] = {ORV_HUE_SATURATION_SLOT(0), ORV_HUE_SATURATION_SLOT(1), ORV_HUE_SATURATION_SLOT(2),
                                  ORV_HUE_SATURATION_SLOT(3), ORV_HUE_SATURATION_SLOT(4), ORV_HUE_SATURATION_SLOT(5),
                                  ORV_HUE_SATURATION_SLOT(6)};
#undef ORV_HUE_SATURATION_SLOT

// Whether any entry, rendered or not, changes hue, saturation or lightness; a NaN amount does.
bool ChangesAnything(const AdjustmentList& adjustments) {
    if (!adjustments) return false;
    const std::uint32_t size = adjustments.Size();
    for (std::uint32_t i = 0; i < size; ++i) {
        const auto a = adjustments.GetAt(i);
        // Entries past the seventh count too: if only the eighth has an amount, this returns true
        // and the full chain runs with zero changes in all seven slots.
        if (a && (a.HueAmount() != 0 || a.SaturationAmount() != 0 || a.LightnessAmount() != 0)) return true;
    }
    return false;
}

// Slot i takes entry i, so a null entry leaves its slot empty without moving the later ones.
SlotValues ValuesOf(const AdjustmentList& adjustments, std::uint32_t i) {
    // A short list still yields values for the remaining slots. When it shrinks from three entries
    // to one, slots 1 and 2 are written back to the empty values instead of keeping their former
    // adjustments.
    if (!adjustments || adjustments.Size() <= i) return kEmptySlot;
    const auto a = adjustments.GetAt(i);
    if (!a) return kEmptySlot;
    const auto offset = [](double v) { return float(ClampParameter(v, -1, 1)); };
    // The centre is cut off at its limits, not wrapped round: 1.2 becomes 1, not 0.2.
    return {float(ClampParameter(a.HueRangeCenterHue(), 0, 1)),
            {offset(a.HueFeatherStart()), offset(a.HueStart()), offset(a.HueEnd()), offset(a.HueFeatherEnd())},
            {offset(a.HueAmount()), offset(a.SaturationAmount()), offset(a.LightnessAmount())}};
}

}  // namespace

ICanvasImage HueSaturationEffectRealizer::BuildGraph(const IHueSaturationEffectData& data,
                                                     const ImageProcessingCore::Realization& r) {
    const AdjustmentList adjustments = data.Adjustments();
    const bool changes = ChangesAnything(adjustments);

    // The conversion to HSL takes [0, 1] only; the clamp stays even when nothing is adjusted.
    ICanvasImage current{nullptr};
    {
        auto stage = m_clamp.Begin(r.options);
        if (stage.Fresh()) stage.Target().ClampOutput(true);
        stage.Input(u"Source", r.source);
        current = stage.Commit();
    }
    if (!changes) {
        // The compiled shader is kept for when an amount rises again; the conversions go.
        m_rgbToHue.ClearOutput(true);
        m_hueToRgb.ClearOutput(true);
        m_shader.ClearOutputSource();
        return current;
    }
    {
        auto stage = m_rgbToHue.Begin(r.options);
        // Must stay the same space as the source space of the conversion back, or the shader's
        // result would be read as something it is not.
        if (stage.Fresh()) stage.Target().OutputColorSpace(EffectHueColorSpace::Hsl);
        stage.Input(u"Source", current);
        current = stage.Commit();
    }
    {
        auto stage = m_shader.Begin(r.options);
        const Shader& shader = stage.Target();
        for (std::uint32_t i = 0; i < std::size(kSlots); ++i) {
            const SlotValues values = ValuesOf(adjustments, i);
            const SlotMembers& slot = kSlots[i];
            // The shader's own properties serve as the record of the last render. If only one
            // lightness amount has changed since, a single change vector is written and the other
            // twenty values are left alone.
            ImageProcessingCore::WriteIfChanged(slot.centre(shader), values.centre,
                                                [&](float v) { slot.setCentre(shader, v); });
            ImageProcessingCore::WriteIfChanged(slot.range(shader), values.range,
                                                [&](const Vector4& v) { slot.setRange(shader, v); });
            ImageProcessingCore::WriteIfChanged(slot.change(shader), values.change,
                                                [&](const Vector3& v) { slot.setChange(shader, v); });
        }
        stage.Input(u"Source", current);
        current = stage.Commit();
    }
    auto stage = m_hueToRgb.Begin(r.options);
    if (stage.Fresh()) stage.Target().SourceColorSpace(EffectHueColorSpace::Hsl);
    stage.Input(u"Source", current);
    return stage.Commit();
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
