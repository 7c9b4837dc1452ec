#include "component/ImageEncoding/ExportEffectGraph.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "component/Core/GeometryHelpers.h"
#include "component/Effects/BuiltIn/AddBackgroundColorEffectData.h"
#include "component/Effects/BuiltIn/AddBackgroundColorEffectRealizer.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectData.h"
#include "component/Effects/BuiltIn/Transform2DEffectData.h"
#include "component/Effects/BuiltIn/Transform2DEffectRealizer.h"
#include "component/ImageEncoding/CustomExportEffectChainData.h"
#include "component/ImageEncoding/ExportColorInfo.h"
#include "component/ImageEncoding/ExportGeometry.h"
#include "component/Images/CustomColorProfile.h"
#include "component/Images/ImageCharacteristicsCalculator.h"
#include "platform/graphics/CropEffect.h"
#include "platform/graphics/ValueReference.h"

namespace OrvinellComponent::ImageEncoding::implementation {
namespace {

namespace BuiltIn = Effects::BuiltIn;
using Core::implementation::WinrtHelpersImpl::AreFloatsApproximatelyEqual;
using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::CropEffect;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Windows::Foundation::Rect;
using ::Windows::Foundation::Numerics::Matrix3x2;

constexpr float kSnapTolerance = 0.0001f;
constexpr float kStandardWhite = 80.0f;  // nits of scRGB's 1.0
constexpr std::uint32_t kUnsigned = 2, kFloat = 5;
constexpr std::uint32_t kDefaultThumbnailSize = 160;

float SnapToOne(float v) { return AreFloatsApproximatelyEqual(v, 1.0f, kSnapTolerance) ? 1.0f : v; }

bool IsScRgbFormat(DirectXPixelFormat format) {
    return format == DirectXPixelFormat::R16G16B16A16Float || format == DirectXPixelFormat::R32G32B32A32Float;
}

// WIC's numeric representation of the output, unspecified counting as unsigned integer and
// anything past floating point as unspecified.
std::uint32_t OutputNumericRepresentation(
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& info) {
    const std::uint32_t r = info ? info->NumericRepresentation() : 0;
    return r == 0 ? kUnsigned : r > kFloat ? 0 : r;
}

bool IsPlainScRgb(const ColorManagementProfile& profile, CanvasColorSpace space) {
    return Images::implementation::AreColorSpacesEquivalent(profile, space, nullptr, CanvasColorSpace::ScRgb);
}

// Everything one graph is built from, worked out once.
struct GraphContext {
    const Win2DCore::DeviceWrapper& device;
    const Effects::RootEffectAssetLoader& assetLoader;
    const Images::CustomCanvasVirtualBitmap& bitmap;
    ExportImageColorInfo facts;
    Effects::EffectRealizerOptions realizerOptions{nullptr};
    Effects::ImageProcessingState state{nullptr};
    ICanvasImage current{nullptr};
    float measuredMaxLuminance = -1;  // not measured yet

    float MaxLuminance() {
        if (measuredMaxLuminance < 0) {
            const auto data = Images::implementation::ImageCharacteristicsCalculator::Calculate(
                device, bitmap.VirtualBitmap(), facts.ProcessingColorProfile, facts.NaturalColorSpace);
            measuredMaxLuminance = data ? data.MaxLuminance() : 0;
        }
        return measuredMaxLuminance;
    }

    // One stage: a new realizer over a new record, one-shot; no image leaves the current one.
    void Apply(const Effects::IEffectRealizer& realizer, const Effects::IEffectData& record) {
        if (const auto image =
                realizer.ApplyEffectToImageSource(record, assetLoader, current, device, realizerOptions, false, state))
            current = image;
    }

    Rect Bounds(const ICanvasImage& image) const { return image.GetBounds(device.Device()); }

    void Transform(const Matrix3x2& m, EffectBorderMode border) {
        const auto record = BuiltIn::implementation::MakeTransform2DEffectData();
        record.Transform(m);
        record.UseAutoInterpolationMode(realizerOptions.UseAutoBitmapInterpolationMode());
        record.InterpolationMode(realizerOptions.BitmapInterpolationMode());
        record.BorderMode(border);
        Apply(BuiltIn::implementation::MakeTransform2DEffectRealizer(), record);
    }

    // The tone-mapping input of a colour stage that maps onto OutputMaxLuminance.
    void SetInputMaxLuminance(const BuiltIn::ColorManagementEffectData& record, float scale) {
        float in = std::max(MaxLuminance(), 0.0f) * scale;
        const float out = record.OutputMaxLuminance();
        if (in > 0 && AreFloatsApproximatelyEqual(in, out, kSnapTolerance)) in = out;
        record.InputMaxLuminance(in);
    }

    void Convert(const BuiltIn::ColorManagementEffectData& record) {
        const bool plainScRgb = IsPlainScRgb(record.OutputColorProfile(), record.OutputNaturalColorSpace());
        const float white = record.WhiteLevelScale();
        record.PreConvertToScRgb(!plainScRgb && ((white > 0 && white != 1) ||
                                                 (record.HdrToneMapping() != 0 && record.OutputMaxLuminance() > 0)));
        Apply(BuiltIn::implementation::MakeColorManagementEffectRealizer(), record);
    }
};

// The scale that makes the longer side n pixels, never more than the image's own.
Matrix3x2 ThumbnailScale(const Rect& bounds, std::uint32_t maxSize) {
    const double w = bounds.Width, h = bounds.Height;
    const double W = w <= 1 ? 1 : w, H = h <= 1 ? 1 : h;
    std::uint32_t n = maxSize == 0 ? kDefaultThumbnailSize : maxSize;
    n = std::min<std::uint32_t>(n, std::uint32_t(std::max(h > w ? h : w, 0.0)));
    double newW = n, newH = n;
    if (H > W)
        newW = std::round(W / H * n);
    else
        newH = std::round(H / W * n);
    return {float(newW / W), 0, 0, float(newH / H), 0, 0};
}

bool IsIdentity(const Matrix3x2& m) {
    return m.M11 == 1 && m.M12 == 0 && m.M21 == 0 && m.M22 == 1 && m.M31 == 0 && m.M32 == 0;
}

}  // namespace

ICanvasImage ApplyExportEffectChain(const ImageEncoding::CustomExportEffectChainData& chainData,
                                    const Effects::RootEffectAssetLoader& assetLoader, const ICanvasImage& source,
                                    const Win2DCore::DeviceWrapper& device,
                                    const Effects::EffectRealizerOptions& realizerOptions,
                                    const Effects::ImageProcessingState& state) {
    if (!chainData) return source;
    const auto root = chainData.RootGroupedEffect();
    if (!root) return source;
    const auto manager = realizerOptions ? realizerOptions.EffectRealizerManager() : nullptr;
    const auto realizer = manager ? manager.CreateEffectRealizer(root) : nullptr;
    if (!realizer) return source;
    const auto image =
        realizer.ApplyEffectToImageSource(root, assetLoader, source, device, realizerOptions, false, state);
    return image ? image : source;
}

ICanvasImage BuildExportEffectGraph(
    const Win2DCore::DeviceWrapper& device, const Images::CustomCanvasVirtualBitmap& bitmap,
    const std::shared_ptr<ImageInfoReadWriteCore::PixelFormatInfoOnDemand>& outputPixelFormatInfo,
    DirectXPixelFormat outputDxgiFormat, ::Windows::UI::Color backgroundColor,
    const ImageEncoding::CustomExportOptions& options, const ImageEncoding::CustomExportFrameOptions& frameOptions,
    bool outputUsesSrgb, const Effects::RootEffectAssetLoader& assetLoader, bool isThumbnail) {
    if (!bitmap) return nullptr;
    const ICanvasImage virtualBitmap = bitmap.VirtualBitmap();
    if (!virtualBitmap) return nullptr;
    const auto sourceFacts = bitmap.OriginalPixelFormatInfo();
    const std::uint32_t maxBitsPerChannel = sourceFacts ? sourceFacts.MaxBitsPerChannel() : 0;
    const std::uint32_t sourceRepresentation =
        sourceFacts ? static_cast<std::uint32_t>(sourceFacts.NumericRepresentation()) : kUnsigned;
    const std::uint32_t outputRepresentation = OutputNumericRepresentation(outputPixelFormatInfo);

    const double rotation = frameOptions.Rotation();
    const bool freeRotation = rotation != 0 && RotationDegreesToQuarterTurns(rotation) == 0;
    const auto chain = options.EffectChainData();
    GraphContext g{device, assetLoader, bitmap,
                   GetExportImageColorInfo(bitmap, options.ColorProfileOption(),
                                           options.IgnoreColorProfileIfDoesNotMatchPixelFormat(),
                                           options.TreatImageAsHdr(), options.DefaultHdrReferenceLuminance())};
    const ExportImageColorInfo& facts = g.facts;
    const Rect bitmapBounds = g.Bounds(virtualBitmap);

    const CanvasColorSpace outputSpace =
        IsScRgbFormat(outputDxgiFormat) ? CanvasColorSpace::ScRgb : CanvasColorSpace::Srgb;
    const bool noOutputProfile = options.ColorProfileOption() == CustomExportColorProfileOption(2) || outputUsesSrgb;
    const ColorManagementProfile outputProfile = noOutputProfile ? nullptr : facts.ProcessingColorProfile;
    const auto bitmapProfile = bitmap.ColorProfile();
    const bool sameProfile = Images::implementation::AreColorProfilesEquivalent(
        bitmapProfile ? bitmapProfile.ColorProfile() : nullptr, outputProfile);
    const bool sameFormat = facts.PixelFormat == outputDxgiFormat;
    const bool hdrKept = facts.TreatAsHdr && (sameFormat || outputSpace == CanvasColorSpace::ScRgb) &&
                         sourceRepresentation == outputRepresentation && sameProfile;
    const auto treatOption = static_cast<std::int32_t>(options.TreatImageAsHdr());
    const bool hdrOutput = hdrKept || (outputSpace == CanvasColorSpace::ScRgb &&
                                       (treatOption == 0 || (treatOption == 1 && outputRepresentation == kFloat)));
    const bool sameHdrEncoding = facts.TreatAsHdr && sameFormat && sameProfile;
    const float defaultReference = options.DefaultHdrReferenceLuminance();
    const float outputReference = !hdrOutput             ? 0
                                  : sameHdrEncoding      ? facts.HdrReferenceLuminance
                                  : defaultReference > 0 ? defaultReference
                                                         : kStandardWhite;
    const float outputSdr = !hdrOutput        ? 0
                            : sameHdrEncoding ? facts.SdrLuminance
                                              : options.ImageProcessingSdrLuminance();

    g.realizerOptions = CreateExportEffectRealizerOptions(
        device, maxBitsPerChannel, facts.TreatAsHdr, facts.SdrLuminance, bitmap.HdrReferenceLuminance(), facts,
        facts.ProcessingColorProfile, outputDxgiFormat, hdrOutput, options);
    const auto& ro = g.realizerOptions;
    const auto scale = frameOptions.Scale();
    const bool hasEffects = chain && chain.HasEffects();
    const bool colorStages = backgroundColor.A != 0 || freeRotation || scale.X != 1 || scale.Y != 1 || hasEffects ||
                             facts.TreatAsHdr || hdrOutput || !sameFormat ||
                             !Images::implementation::AreColorSpacesEquivalent(
                                 facts.ProcessingColorProfile, facts.NaturalColorSpace, outputProfile, outputSpace) ||
                             isThumbnail;

    const float s = ro.ImageProcessingSdrLuminance();
    const bool imageSpace = ro.IsProcessingInImageSpace();
    float w = 1;
    if (facts.TreatAsHdr) {
        if (facts.HdrReferenceLuminance > 0) w = facts.HdrReferenceLuminance / kStandardWhite;
        if (s > 0) w = w * kStandardWhite / s;
    }
    w = SnapToOne(w);
    float v = imageSpace ? w : 1;
    if (hdrOutput) {
        if (outputReference > 0) v = v * kStandardWhite / outputReference;
        if (facts.TreatAsHdr) {
            if (s > 0) v = v * s / kStandardWhite;
        } else if (outputSdr > 0) {
            v = v * outputSdr / kStandardWhite;
        }
    }
    v = SnapToOne(v);

    g.state = rt::make<Effects::implementation::ImageProcessingState>();
    g.state.BeginProcessing(virtualBitmap);
    g.state.OriginalImageMaxLuminance(0);
    if (chain && chain.HasEffectOfType(BuiltIn::implementation::HdrToneMapExtraEffectData::kEffectTypeId, true)) {
        const float m = g.MaxLuminance();
        g.state.OriginalImageMaxLuminance(m > 0 ? (imageSpace ? m : w * m) : 0);
    }
    g.current = virtualBitmap;

    // 1: into the processing space.
    bool inputToneMapped = false;
    if (colorStages && !imageSpace) {
        const auto record = BuiltIn::implementation::MakeColorManagementEffectData();
        record.InputColorProfile(facts.ProcessingColorProfile);
        record.InputNaturalColorSpace(facts.NaturalColorSpace);
        record.InputColorSpaceDynamicRange(facts.TreatAsHdr ? 2 : 0);
        record.OutputColorProfile(ro.EffectProcessingColorProfile());
        record.OutputNaturalColorSpace(ro.EffectProcessingColorSpace());
        record.OutputColorSpaceDynamicRange(ro.EffectProcessingColorSpaceDynamicRange());
        record.ApplyAdjustmentsAfterColorManagement(
            IsPlainScRgb(ro.EffectProcessingColorProfile(), ro.EffectProcessingColorSpace()));
        record.WhiteLevelScale(w);
        record.ClampBeforeWhiteLevelScale(facts.IsHdr && !facts.TreatAsHdr);
        record.HdrToneMapping(ro.HdrToneMapping());
        record.OutputMaxLuminance(facts.TreatAsHdr ? ro.TargetMaxLuminanceForHdrInputs() : 0);
        record.ToneMapBeforeWhiteLevelScale(false);
        if (record.HdrToneMapping() != 0 && record.OutputMaxLuminance() > 0) {
            inputToneMapped = true;
            g.SetInputMaxLuminance(record, w);
        }
        g.Convert(record);
    }

    // 2: the edit.
    if (hasEffects) g.current = ApplyExportEffectChain(chain, assetLoader, g.current, device, ro, g.state);

    // 3: mirror, turn and scale.
    const Matrix3x2 m = BuildExportTransformMatrix(frameOptions);
    if (!IsIdentity(m)) g.Transform(m, freeRotation ? EffectBorderMode::Soft : EffectBorderMode::Hard);

    // 4: the crop, in the coordinates of the transformed frame from its top-left corner.
    const Rect transformed = Core::implementation::WinrtHelpersImpl::TransformRectBounds(bitmapBounds, m);
    Rect crop = frameOptions.CropRect();
    if (freeRotation && (crop.Width == 0 || crop.Height == 0)) crop = {0, 0, transformed.Width, transformed.Height};
    if (crop.Width > 0 && crop.Height > 0) {
        CropEffect effect;
        effect.BufferPrecision(graphics::ToReference(std::optional(ro.BufferPrecision())));
        effect.BorderMode(EffectBorderMode::Hard);
        effect.SourceRectangle(
            {crop.X + transformed.X, crop.Y + transformed.Y, std::max(crop.Width, 1.0f), std::max(crop.Height, 1.0f)});
        effect.Source(g.current);
        g.current = effect;
    }

    // 5: the background colour.
    if (backgroundColor.A != 0) {
        const auto record = BuiltIn::implementation::MakeAddBackgroundColorEffectData();
        record.Color({backgroundColor.R / 255.0f, backgroundColor.G / 255.0f, backgroundColor.B / 255.0f,
                      backgroundColor.A == 255 ? 1.0f : backgroundColor.A / 255.0f});
        g.Apply(BuiltIn::implementation::MakeAddBackgroundColorEffectRealizer(), record);
    }

    // 6: the thumbnail's size.
    if (isThumbnail)
        g.Transform(ThumbnailScale(g.Bounds(g.current), options.EmbeddedThumbnailMaxSize()), EffectBorderMode::Hard);

    // 7: into the output space.
    if (colorStages) {
        const auto record = BuiltIn::implementation::MakeColorManagementEffectData();
        record.InputColorProfile(ro.EffectProcessingColorProfile());
        record.InputNaturalColorSpace(ro.EffectProcessingColorSpace());
        record.InputColorSpaceDynamicRange(ro.EffectProcessingColorSpaceDynamicRange());
        record.OutputColorProfile(outputProfile);
        record.OutputNaturalColorSpace(outputSpace);
        record.OutputColorSpaceDynamicRange(hdrOutput ? 2 : 0);
        record.ApplyAdjustmentsAfterColorManagement(IsPlainScRgb(outputProfile, outputSpace));
        record.WhiteLevelScale(v);
        record.ClampBeforeWhiteLevelScale(imageSpace && facts.IsHdr && !facts.TreatAsHdr);
        record.HdrToneMapping(ro.HdrToneMapping());
        float outputMax = 0;
        if (!inputToneMapped && ro.HdrToneMapping() != 0 && facts.TreatAsHdr) {
            if (!hdrOutput)
                outputMax = kStandardWhite;
            else if (outputSpace != CanvasColorSpace::ScRgb && outputReference != facts.HdrReferenceLuminance)
                outputMax = outputReference;
        }
        record.OutputMaxLuminance(outputMax);
        record.ToneMapBeforeWhiteLevelScale(false);
        if (record.HdrToneMapping() != 0 && outputMax > 0) g.SetInputMaxLuminance(record, (imageSpace ? 1 : w) * v);
        record.IsToneMapTargetHdr(hdrOutput);
        g.Convert(record);
    }
    return g.current;
}

}  // namespace OrvinellComponent::ImageEncoding::implementation
