/*
 * Fills colour management records that describe how an input reaches the working space. The bitmap
 * builder works out from the bitmap and the options whether it counts as HDR, which profile
 * applies and which natural colour space it has, then hands these to the input builder. That one
 * asks WhiteLevelForInput for the scale and the tone mapping decision and writes the record. Both
 * builders change the record they are given and return it, so a caller that passes one in sees its
 * earlier values overwritten.
 */
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"

#include <cmath>

#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"
#include "component/Images/CustomColorProfile.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

namespace {
constexpr float kScRgbWhiteNits = 80;
constexpr float kSnap = 0.0001f;
}  // namespace

IEffectRealizer MakeColorManagementEffectRealizer() { return ColorManagementEffectRealizer::CreateNewInstance(); }

// The options must not be null here; the input builder checks them before calling. An SDR input
// keeps a factor of 1 outside image space.
InputWhiteLevel WhiteLevelForInput(bool isHdr, float referenceLuminance,
                                   const IReadOnlyEffectRealizerOptions& options) {
    const float sdr = options.ImageProcessingSdrLuminance();
    const float hdrReference = options.ImageProcessingHdrReferenceLuminance();
    float reference = referenceLuminance;
    // Falls back from the input's own reference to the options' default and then to 80, so the
    // factor is never divided out of a zero, negative or NaN reference.
    if (!(reference > 0)) reference = options.DefaultHdrReferenceLuminance();
    if (!(reference > 0)) reference = kScRgbWhiteNits;
    InputWhiteLevel level{1, false};
    // A NaN HDR reference counts as none, so the factor stays defined.
    if (!options.IsProcessingInImageSpace() || !(hdrReference > 0)) {
        // Only this branch can turn tone mapping on; in image space with a positive HDR reference
        // it stays off.
        level.toneMaps = options.HdrToneMapping() != 0 && options.TargetMaxLuminanceForHdrInputs() > 0 && isHdr;
        if (isHdr) {
            level.factor = reference / kScRgbWhiteNits;
            // The 80s cancel out, leaving reference over SDR luminance: a reference of 200 with an
            // SDR luminance of 100 gives 2.5 x 0.8 = 2.
            if (sdr > 0) level.factor *= kScRgbWhiteNits / sdr;
        }
    } else if (isHdr) {
        level.factor = reference / hdrReference;
    } else if (sdr > 0) {
        level.factor = sdr / kScRgbWhiteNits;
    }
    if (level.factor != 1) {
        // Inverting a factor above 1 makes the test equal in both directions: 1.00005 becomes
        // about 0.99995, which lies within the limit. An exact 1 matters because the input builder
        // compares the scale with 1 to decide on the conversion to scRGB.
        const float t = std::abs(level.factor) > 1 ? 1 / level.factor : level.factor;
        if (std::abs(1 - t) <= kSnap) level.factor = 1;
    }
    return level;
}

BuiltIn::ColorManagementEffectData CreateColorManagementEffectDataForInput(
    BuiltIn::ColorManagementEffectData record, bool clampStandardRangeInput, bool isHdr, float hdrReferenceLuminance,
    const ColorManagementProfile& inputProfile, CanvasColorSpace inputColorSpace,
    const IReadOnlyEffectRealizerOptions& options) {
    if (!record) record = MakeColorManagementEffectData();
    if (!options) {
        record.as<IEffectData>().Reset();
        return record;
    }
    const InputWhiteLevel level = WhiteLevelForInput(isHdr, hdrReferenceLuminance, options);
    record.InputColorProfile(inputProfile);
    record.InputNaturalColorSpace(inputColorSpace);
    record.InputColorSpaceDynamicRange(isHdr ? 2 : 0);
    record.OutputColorProfile(options.EffectProcessingColorProfile());
    record.OutputNaturalColorSpace(options.EffectProcessingColorSpace());
    record.OutputColorSpaceDynamicRange(options.EffectProcessingColorSpaceDynamicRange());
    // Reads back the output profile and colour space, so it has to follow the lines that write
    // them.
    const bool outputIsScRgb = Images::implementation::AreColorSpacesEquivalent(
        record.OutputColorProfile(), record.OutputNaturalColorSpace(), nullptr, CanvasColorSpace::ScRgb);
    record.HdrToneMapping(options.HdrToneMapping());
    record.InputMaxLuminance(0);  // a caller that knows the input's peak sets it afterwards
    // The mode is copied above even when this input isn't tone mapped; the 0 here is what marks
    // that case, and the conversion test below relies on it.
    record.OutputMaxLuminance(level.toneMaps ? options.TargetMaxLuminanceForHdrInputs() : 0);
    record.ToneMapBeforeWhiteLevelScale(false);
    record.IsToneMapTargetHdr(options.IsToneMapTargetHdr());
    record.WhiteLevelScale(level.factor > 0 ? level.factor : 1);
    // HDR input is never clamped, whatever the caller asks, so its values above white survive.
    record.ClampBeforeWhiteLevelScale(clampStandardRangeInput && !isHdr);
    record.ApplyAdjustmentsAfterColorManagement(outputIsScRgb);
    // Outside a linear working space the adjustments happen in scRGB, so the input goes there first.
    const float w = record.WhiteLevelScale();
    // Needs the scale, the mode and the output luminance already written. A scale of 2 with an
    // sRGB output converts first; a scale of 1 without tone mapping, or an scRGB output, does not.
    record.PreConvertToScRgb(!outputIsScRgb &&
                             ((w > 0 && w != 1) || (record.HdrToneMapping() != 0 && record.OutputMaxLuminance() > 0)));
    return record;
}

BuiltIn::ColorManagementEffectData CreateColorManagementEffectDataForBitmap(
    BuiltIn::ColorManagementEffectData record, const Images::CustomCanvasVirtualBitmap& bitmap,
    const IReadOnlyEffectRealizerOptions& options) {
    using Numeric = ImageMetadata::CustomWICPixelFormatNumericRepresentation;
    if (!record) record = MakeColorManagementEffectData();
    if (!bitmap || !options) {
        record.as<IEffectData>().Reset();
        return record;
    }
    const auto format = bitmap.OriginalPixelFormatInfo();
    // Without format information the value 2 stands in, which differs from the 5 tested below, so
    // under mode 1 such a bitmap is not HDR.
    const Numeric numeric = format ? format.NumericRepresentation() : Numeric(2);
    const std::int32_t pixelFormat = bitmap.PixelFormat();
    // R16G16B16A16_FLOAT and R32G32B32A32_FLOAT hold linear scRGB.
    const CanvasColorSpace natural =
        pixelFormat == 10 || pixelFormat == 2 ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
    const bool explicitHdr = bitmap.IsExplicitHdr();
    // Only a candidate can become HDR: an 8-bit sRGB bitmap not marked as HDR stays standard under
    // each mode.
    const bool candidate = explicitHdr || natural == CanvasColorSpace::ScRgb;
    bool hdr = false;
    if (candidate) {
        // Mode 0 accepts each candidate, mode 1 asks for the numeric representation and mode 2 for
        // the explicit mark; another value leaves the bitmap standard.
        switch (options.TreatImageAsHdr()) {
            case 0: hdr = true; break;
            case 1: hdr = numeric == Numeric(5); break;
            case 2: hdr = explicitHdr; break;
            default: break;
        }
    }
    ColorManagementProfile profile{nullptr};
    const auto custom = bitmap.ColorProfile();
    if (!options.IgnoreAssetColorProfile() && !bitmap.HasAppliedColorProfile() && custom && !custom.IsCmykProfile()) {
        bool matches = true;
        if (options.RequireAssetColorProfileMatchesPixelFormat()) {
            const auto info = custom.Info();
            // Judged only when both descriptions exist; if either is absent, the profile is kept.
            if (format && info) matches = ImageMetadata::DoesPixelFormatMatchColorProfile(format, info);
        }
        if (matches) profile = custom.ColorProfile();
    }
    // With the profile dropped, the natural colour space alone describes the input. This has to
    // come after the HDR decision.
    if (profile && candidate && !hdr &&
        profile.Type() == ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfileType::Extended)
        profile = nullptr;
    // The candidate flag serves as the clamp request: a float bitmap that is not treated as HDR
    // may hold values above 1 and is clamped, while an ordinary sRGB one is not.
    return CreateColorManagementEffectDataForInput(record, candidate, hdr, bitmap.HdrReferenceLuminance(), profile,
                                                   natural, options);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
