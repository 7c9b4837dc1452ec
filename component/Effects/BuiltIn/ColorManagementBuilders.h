#pragma once
// Records for the nested colour conversions other realizers run: from an explicit input
// description into the options' working space, with the white level and tone mapping the
// options ask for. A caller keeps its record from render to render and passes it back in.
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/Effects/IEffectRealizer.g.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

// (MakeColorManagementEffectData comes with the record class.)
IEffectRealizer MakeColorManagementEffectRealizer();

// The white-level factor of an input: its reference white over 80 nits (over the SDR luminance
// when one is set) outside image space; inside it, over the HDR reference luminance. A factor
// within 0.0001 of 1 (or of its inverse) is exactly 1.
struct InputWhiteLevel {
    float factor;
    bool toneMaps;
};
InputWhiteLevel WhiteLevelForInput(bool isHdr, float referenceLuminance, const IReadOnlyEffectRealizerOptions& options);

// Fills `record` (a new one when null) and returns it; null options reset it.
BuiltIn::ColorManagementEffectData CreateColorManagementEffectDataForInput(
    BuiltIn::ColorManagementEffectData record, bool clampStandardRangeInput, bool isHdr, float hdrReferenceLuminance,
    const ColorManagementProfile& inputProfile, CanvasColorSpace inputColorSpace,
    const IReadOnlyEffectRealizerOptions& options);

// The same for an asset bitmap: HDR by the options' TreatImageAsHdr over the bitmap's facts, and
// its profile unless the options ignore asset profiles, it was applied at decoding, it is CMYK,
// it does not match the pixel format (when the options require that), or it is Extended on a
// bitmap not treated as HDR. Null bitmap or options reset the record.
BuiltIn::ColorManagementEffectData CreateColorManagementEffectDataForBitmap(
    BuiltIn::ColorManagementEffectData record, const Images::CustomCanvasVirtualBitmap& bitmap,
    const IReadOnlyEffectRealizerOptions& options);

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
