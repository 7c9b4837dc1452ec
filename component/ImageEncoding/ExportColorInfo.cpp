#include "component/ImageEncoding/ExportColorInfo.h"

#include "component/Effects/BuiltIn/HdrToneMapEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.h"
#include "component/Effects/Combined/DefaultEffectRealizerManager.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.h"
#include "component/Images/CustomColorProfile.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfileType;

constexpr std::int32_t kFloat32 = static_cast<std::int32_t>(DirectXPixelFormat::R32G32B32A32Float);          // 2
constexpr std::int32_t kHalfFloat = static_cast<std::int32_t>(DirectXPixelFormat::R16G16B16A16Float);        // 10
constexpr std::int32_t kUInt16 = static_cast<std::int32_t>(DirectXPixelFormat::R16G16B16A16UIntNormalized);  // 11
constexpr float kDefaultHdrReferenceLuminance = 80.0f;

bool IsFloatFormat(std::int32_t format) noexcept { return format == kFloat32 || format == kHalfFloat; }

CanvasColorSpace NaturalColorSpaceOf(std::int32_t format) noexcept {
    return IsFloatFormat(format) ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
}

// The export's interpolation numbers in Win2D's: 0 automatic (linear when asked), then nearest,
// linear, cubic, high-quality cubic, multi-sample linear and anisotropic; others high-quality cubic.
CanvasImageInterpolation InterpolationOf(std::int32_t mode) noexcept {
    constexpr CanvasImageInterpolation kByMode[] = {
        CanvasImageInterpolation::Linear,           CanvasImageInterpolation::NearestNeighbor,
        CanvasImageInterpolation::Linear,           CanvasImageInterpolation::Cubic,
        CanvasImageInterpolation::HighQualityCubic, CanvasImageInterpolation::MultiSampleLinear,
        CanvasImageInterpolation::Anisotropic};
    return mode >= 0 && mode < 7 ? kByMode[mode] : CanvasImageInterpolation::HighQualityCubic;
}

// An edit that tone-maps by itself turns the automatic tone mapping off.
std::int32_t ToneMappingOf(const ImageEncoding::CustomExportOptions& options) {
    const auto chain = options.EffectChainData();
    if (chain &&
        (chain.HasEffectOfType(Effects::BuiltIn::implementation::HdrToneMapEffectData::kEffectTypeId, true) ||
         chain.HasEffectOfType(Effects::BuiltIn::implementation::HdrToneMapExtraEffectData::kEffectTypeId, true)))
        return 0;
    return static_cast<std::int32_t>(options.HdrToneMapping());
}

enum class Space { Image, Srgb, ScRgb };

struct ProcessingSpace {
    Space space = Space::Srgb;
    std::int32_t dynamicRange = 0;
};

ProcessingSpace ChooseProcessingSpace(std::int32_t option, bool hdrImage, bool treatAsHdr, bool isHdrOutput) noexcept {
    switch (option) {
        case 0: return {hdrImage ? Space::ScRgb : Space::Image};
        case 1: return {hdrImage ? Space::ScRgb : Space::Srgb};
        case 2: return {Space::Srgb};
        case 3: return {Space::ScRgb};
        case 4: return {Space::Image, hdrImage && treatAsHdr ? 2 : 0};
        case 5: return {hdrImage || isHdrOutput ? Space::ScRgb : Space::Image};
        case 6: return {hdrImage || isHdrOutput ? Space::ScRgb : Space::Srgb};
        default: return {Space::Srgb};
    }
}

// The device is asked only for the precisions a choice needs; without a wrapper nothing counts as
// supported, so the choice falls back to eight bits.
struct PrecisionSupport {
    const Win2DCore::DeviceWrapper& device;
    bool operator()(std::int32_t precision) const { return device && device.GetIsBufferPrecisionSupported(precision); }
};

}  // namespace

bool IsBitmapHdr(const Images::CustomCanvasVirtualBitmap& bitmap) {
    if (!bitmap) return false;
    const std::int32_t format = bitmap.PixelFormat();
    return bitmap.IsExplicitHdr() || IsFloatFormat(format);
}

bool ShouldTreatBitmapAsHdr(const Images::CustomCanvasVirtualBitmap& bitmap, CustomTreatImageAsHdr treatImageAsHdr) {
    if (!bitmap) return false;
    const bool hdr = IsBitmapHdr(bitmap);
    const auto original = bitmap.OriginalPixelFormatInfo();
    const auto representation = original ? static_cast<std::uint32_t>(original.NumericRepresentation()) : 2u;
    if (!hdr) return false;
    switch (static_cast<std::int32_t>(treatImageAsHdr)) {
        case 0: return true;
        case 1: return representation == 5;
        case 2: return bitmap.IsExplicitHdr();
        default: return false;
    }
}

ExportImageColorInfo GetExportImageColorInfo(const Images::CustomCanvasVirtualBitmap& bitmap,
                                             CustomExportColorProfileOption colorProfileOption,
                                             bool ignoreColorProfileIfDoesNotMatchPixelFormat,
                                             CustomTreatImageAsHdr treatImageAsHdr,
                                             float defaultHdrReferenceLuminance) {
    ExportImageColorInfo info;
    if (!bitmap) return info;
    const std::int32_t format = bitmap.PixelFormat();
    info.PixelFormat = static_cast<DirectXPixelFormat>(format);
    info.NaturalColorSpace = NaturalColorSpaceOf(format);

    const Images::CustomColorProfile profile = bitmap.ColorProfile();
    bool matches = true;
    if (ignoreColorProfileIfDoesNotMatchPixelFormat && profile) {
        const auto original = bitmap.OriginalPixelFormatInfo();
        const auto profileInfo = original ? profile.Info() : nullptr;
        if (original && profileInfo) matches = ImageMetadata::DoesPixelFormatMatchColorProfile(original, profileInfo);
    }
    const bool usable = !bitmap.HasAppliedColorProfile() && profile && !profile.IsCmykProfile() && matches;
    if (usable) info.ColorProfile = profile.ColorProfile();

    info.IsHdr = IsBitmapHdr(bitmap);
    info.TreatAsHdr = ShouldTreatBitmapAsHdr(bitmap, treatImageAsHdr);
    info.ProcessingColorProfile = static_cast<std::int32_t>(colorProfileOption) == 3 ? nullptr : info.ColorProfile;
    // An extended-range profile does not read an HDR image exported as standard range.
    if (info.ProcessingColorProfile && info.IsHdr && !info.TreatAsHdr &&
        info.ProcessingColorProfile.Type() == ColorManagementProfileType::Extended)
        info.ProcessingColorProfile = nullptr;

    if (info.TreatAsHdr) {
        const float own = bitmap.HdrReferenceLuminance();
        info.HdrReferenceLuminance = own > 0                            ? own
                                     : defaultHdrReferenceLuminance > 0 ? defaultHdrReferenceLuminance
                                                                        : kDefaultHdrReferenceLuminance;
    }
    info.SdrLuminance = bitmap.SdrLuminance();
    return info;
}

Effects::EffectRealizerOptions CreateExportEffectRealizerOptions(const Win2DCore::DeviceWrapper& device,
                                                                 std::uint32_t maxBitsPerChannel, bool treatAsHdr,
                                                                 float sdrLuminance, float bitmapHdrReferenceLuminance,
                                                                 const ExportImageColorInfo& colorInfo,
                                                                 const ColorManagementProfile& processingColorProfile,
                                                                 DirectXPixelFormat outputDxgiFormat, bool isHdrOutput,
                                                                 const ImageEncoding::CustomExportOptions& options) {
    const std::int32_t s = static_cast<std::int32_t>(colorInfo.PixelFormat);
    const std::int32_t o = static_cast<std::int32_t>(outputDxgiFormat);
    const CanvasColorSpace imageSpace = NaturalColorSpaceOf(s);
    const PrecisionSupport supported{device};

    const auto interpolationMode = static_cast<std::int32_t>(options.InterpolationMode());
    const bool ignoreAssetProfile = options.IgnoreEffectAssetColorProfile();
    const bool requireAssetProfileMatch = options.IgnoreColorProfileIfDoesNotMatchPixelFormat();
    const float processingSdr = treatAsHdr && sdrLuminance > 0 ? sdrLuminance : options.ImageProcessingSdrLuminance();
    const std::int32_t toneMapping = ToneMappingOf(options);

    const bool hdrImage = imageSpace == CanvasColorSpace::ScRgb || treatAsHdr;
    const ProcessingSpace chosen = ChooseProcessingSpace(static_cast<std::int32_t>(options.ImageProcessingColorSpace()),
                                                         hdrImage, treatAsHdr, isHdrOutput);
    const bool inImageSpace = chosen.space == Space::Image;
    const ColorManagementProfile processingProfile = inImageSpace ? processingColorProfile : nullptr;
    const CanvasColorSpace processingSpace = inImageSpace                   ? imageSpace
                                             : chosen.space == Space::ScRgb ? CanvasColorSpace::ScRgb
                                                                            : CanvasColorSpace::Srgb;

    // Precisions: 0 eight-bit, 2 16-bit integer, 3 half float, 4 float.
    const bool q = processingSpace == CanvasColorSpace::ScRgb;
    const bool f = treatAsHdr || IsFloatFormat(s) || IsFloatFormat(o);
    const bool u = s == kUInt16 || o == kUInt16;
    const bool w = s == kFloat32 || o == kFloat32 || (s == kUInt16 && maxBitsPerChannel > 12 && (q || o == kHalfFloat));
    const auto half = [&] { return supported(3) ? 3 : 0; };
    const auto uint16 = [&] { return supported(2) ? 2 : 0; };
    std::int32_t p = 0;
    switch (static_cast<std::int32_t>(options.ImageProcessingBufferPrecision())) {
        case 0: p = q || f ? half() : 0; break;
        case 1: p = q || f ? half() : u ? uint16() : 0; break;
        case 2: p = w && supported(4) ? 4 : q || f ? half() : u ? uint16() : 0; break;
        case 3: p = q ? half() : 0; break;
        case 4: p = half(); break;
        case 5: p = supported(4) ? 4 : half(); break;
        default: p = 0; break;
    }
    if (options.BufferPrecisionAtLeastImagePrecision()) {
        const bool wantsFloat = s == kFloat32 || o == kFloat32 || p == 4 ||
                                (maxBitsPerChannel > 12 && (o == kHalfFloat || p == 3) && (s == kUInt16 || p == 2));
        p = wantsFloat && supported(4) ? 4 : f || p == 3 ? half() : u || p == 2 ? uint16() : 0;
    }

    float targetMaxLuminance = 0;
    if (toneMapping != 0) {
        if (isHdrOutput)
            targetMaxLuminance = !inImageSpace && processingSpace == CanvasColorSpace::Srgb &&
                                         !Images::implementation::AreColorSpacesEquivalent(
                                             processingColorProfile, imageSpace, nullptr, CanvasColorSpace::Srgb)
                                     ? 80.0f
                                     : 0.0f;
        else
            targetMaxLuminance = inImageSpace && treatAsHdr ? 0.0f : 80.0f;
    }
    const float processingHdrReference =
        inImageSpace && treatAsHdr
            ? (bitmapHdrReferenceLuminance > 0 ? bitmapHdrReferenceLuminance : kDefaultHdrReferenceLuminance)
            : 0.0f;

    const Effects::IEffectRealizerManager manager =
        rt::make<Effects::Combined::implementation::DefaultEffectRealizerManager>();
    const auto result = rt::make<Effects::implementation::EffectRealizerOptions>(manager);
    result.BufferPrecision(static_cast<CanvasBufferPrecision>(p));
    result.UseAutoBitmapInterpolationMode(interpolationMode == 0);
    result.BitmapInterpolationMode(InterpolationOf(interpolationMode));
    result.IgnoreAssetColorProfile(ignoreAssetProfile);
    result.RequireAssetColorProfileMatchesPixelFormat(requireAssetProfileMatch);
    result.EffectProcessingColorProfile(processingProfile);
    result.EffectProcessingColorSpace(processingSpace);
    result.EffectProcessingColorSpaceDynamicRange(chosen.dynamicRange);
    result.HdrToneMapping(toneMapping);
    result.TargetMaxLuminanceForHdrInputs(targetMaxLuminance);
    result.IsToneMapTargetHdr(isHdrOutput);
    result.TreatImageAsHdr(static_cast<std::int32_t>(options.TreatImageAsHdr()));
    result.ImageProcessingSdrLuminance(processingSdr);
    result.ImageProcessingHdrReferenceLuminance(processingHdrReference);
    result.DefaultHdrReferenceLuminance(options.DefaultHdrReferenceLuminance());
    result.IsProcessingInImageSpace(inImageSpace);
    return result;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
