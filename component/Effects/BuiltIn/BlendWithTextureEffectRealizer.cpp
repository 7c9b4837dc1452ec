/*
 * Builds the effect graph that blends a texture file's bitmap with an image, and keeps it between
 * calls on request. ApplyEffectToImageSource returns a prior output while record, options, source,
 * bounds and held texture still match; otherwise it makes sure of the texture, cloning the
 * loader's if needed, runs BuildGraph and passes the result through the mask applier. BuildGraph
 * prepares the texture (DPI, colour, placement, tiling, crop, opacity), then the image, and blends
 * the two. The lock guards the texture handle and the nested realizers with their records, which
 * are copied or exchanged under it and used after it is released.
 */
#include "component/Effects/BuiltIn/BlendWithTextureEffectRealizer.h"

#include "component/Core/GeometryHelpers.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectAssetLoader.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.h"
#include "component/Effects/BuiltIn/ColorManagementBuilders.h"
#include "component/Effects/BuiltIn/TexturePlacement.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using ImageProcessingCore::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::EffectBorderMode;
using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
using ::Windows::Foundation::Numerics::Vector2;

constexpr float kDefaultDpi = 96;

// An image as an effect input; a missing texture stays a missing input.
::Windows::Graphics::Effects::IGraphicsEffectSource AsSource(const ICanvasImage& image) {
    return image ? ::Windows::Graphics::Effects::IGraphicsEffectSource(image) : nullptr;
}

// An opacity below 1 as Win2D takes it: single precision in [0, 1], a NaN as 0.
float OpacityOf(double value) noexcept {
    const float v = float(value);
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

Images::CustomCanvasVirtualBitmap BitmapOf(const IEffectAssetCachedBitmap& texture) {
    const auto reference = texture ? texture.BitmapReference() : nullptr;
    return reference ? reference.Bitmap() : nullptr;
}

// The texture validity of a held handle with its own options: the same path, a stamp at least as
// new, and the device when it has a bitmap; no handle is valid only when no file is named.
bool TextureValid(const IEffectAssetCachedBitmap& held, const IBlendWithTextureEffectData& data,
                  const Win2DCore::IDeviceWrapper& device) {
    if (!held) return data.TextureFilePath().empty();
    return IsAssetBitmapUpToDate(held, device, data.TextureFilePath(), data.TextureFileTimeStamp(),
                                 held.AllowHighPrecisionPixelFormat(), held.PreferredMaxBitsPerPixel());
}

TextureGeometry GeometryOf(const IBlendWithTextureEffectData& data) {
    TextureGeometry g;
    g.sizeMode = data.TextureSizeMode();
    g.scaledSize = data.TextureScaledSize();
    g.scale = data.TextureScale();
    g.offset = data.TextureOffset();
    g.horizontalAlign = data.TextureHorizontalAlign();
    g.verticalAlign = data.TextureVerticalAlign();
    g.rotation = data.TextureRotation();
    g.flip = data.TextureFlip();
    g.tileHorizontal = data.TextureTileHorizontal();
    g.tileVertical = data.TextureTileVertical();
    return g;
}

// One optional point-wise stage: made and fed when `on`, else closed.
template <typename Slot>
ICanvasImage Optional(Slot& slot, bool on, const IReadOnlyEffectRealizerOptions& options, const ICanvasImage& image) {
    // Closing a stage that is off keeps an effect built for earlier settings from staying around.
    if (!on) {
        slot.ClearOutput(true);
        return image;
    }
    auto stage = slot.Begin(options);
    stage.Input(u"Source", AsSource(image));
    return stage.Commit();
}

// A colour matrix left at the identity that clamps its output to [0, 1].
ICanvasImage Clamped(ImageProcessingCore::OutputSlot<ColorMatrixEffect>& slot,
                     const IReadOnlyEffectRealizerOptions& options, const ICanvasImage& image) {
    auto stage = slot.Begin(options);
    // The clamp never changes, so it is written only to a newly made effect.
    if (stage.Fresh()) stage.Target().ClampOutput(true);
    stage.Input(u"Source", AsSource(image));
    return stage.Commit();
}

ICanvasImage WithOpacity(ImageProcessingCore::OutputSlot<OpacityEffect>& slot, double opacity,
                         const IReadOnlyEffectRealizerOptions& options, const ICanvasImage& image) {
    auto stage = slot.Begin(options);
    ORV_WRITE_IF_CHANGED(stage.Target(), Opacity, OpacityOf(opacity));
    stage.Input(u"Source", AsSource(image));
    return stage.Commit();
}

}  // namespace

// ClearOutput and HasCachedResources walk this list, so a stage added to the graph must be added
// here too. The nested realizers, the mask applier and the prior-output cache are not in it and
// are handled by name.
std::array<ImageProcessingCore::RealizerPart*, 12> BlendWithTextureEffectRealizer::Parts() noexcept {
    return {&m_blend, &m_dpi,  &m_textureIdentity, &m_textureClamp, &m_invert,      &m_grayscale, &m_alphaMask,
            &m_tile,  &m_crop, &m_textureOpacity,  &m_imageClamp,   &m_imageOpacity};
}

std::array<const ImageProcessingCore::RealizerPart*, 12> BlendWithTextureEffectRealizer::Parts() const noexcept {
    const auto parts = const_cast<BlendWithTextureEffectRealizer*>(this)->Parts();
    std::array<const ImageProcessingCore::RealizerPart*, 12> out{};
    std::copy(parts.begin(), parts.end(), out.begin());
    return out;
}

IEffectAssetCachedBitmap BlendWithTextureEffectRealizer::HeldTexture() const {
    std::lock_guard guard(m_lock);
    return m_texture;
}

// The handle is taken out under the lock and closed after it, so Close does not run with the lock
// held.
void BlendWithTextureEffectRealizer::DropTexture() {
    IEffectAssetCachedBitmap taken{nullptr};
    {
        std::lock_guard guard(m_lock);
        taken = std::exchange(m_texture, nullptr);
    }
    if (taken) taken.as<::Windows::Foundation::IClosable>().Close();
}

ICanvasImage BlendWithTextureEffectRealizer::ApplyEffectToImageSource(
    const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader, const ICanvasImage& source,
    const Win2DCore::IDeviceWrapper& device, const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
    const IImageProcessingState& processingState) {
    const auto data = effectData ? effectData.try_as<IBlendWithTextureEffectData>() : nullptr;
    // A null record or one of another type closes what earlier records built and passes the source
    // through unchanged.
    if (!data) {
        ClearOutput(true);
        return source;
    }
    const ImageProcessingCore::Realization r{assetLoader,         source,         device, options,
                                             keepCachedResources, processingState};
    // Placement and crop follow the source bounds, so they are part of the key: the same source
    // with other bounds must be built again.
    const ImageProcessingCore::PriorKey bounds = ImageProcessingCore::SourceBoundsKey(r);

    const auto loaderEntry = assetLoader ? assetLoader.GetAssetLoader(effectData) : nullptr;
    const auto loader = loaderEntry ? loaderEntry.try_as<IBlendWithTextureEffectAssetLoader>() : nullptr;
    const bool valid = TextureValid(HeldTexture(), data, device);

    std::optional<ImageProcessingCore::PriorEffectDataCacheScope> scope;
    if (keepCachedResources) {
        scope.emplace(m_priorEffectData);
        // A stale texture, for example one with a stamp of 100 when the record asks for 110, rules
        // out the prior output before it is looked up.
        if (valid) {
            if (auto cached = m_priorEffectData.TryGetCachedOutput(effectData, options, source, true, bounds)) {
                Report(r, effectData, false);
                scope->Commit();
                return cached;
            }
        }
    }
    Report(r, effectData, true);

    if (!valid) {  // the loader's texture, when it serves the record; else none
        const auto loaded = loader ? loader.CachedTexture() : nullptr;
        // A clone gives this realizer its own handle, so DropTexture does not close the one the
        // loader holds.
        auto clone = loaded ? loaded.Clone().as<IEffectAssetCachedBitmap>() : nullptr;
        if (clone && IsAssetBitmapUpToDate(clone, device, data.TextureFilePath(), data.TextureFileTimeStamp(),
                                           clone.AllowHighPrecisionPixelFormat(), clone.PreferredMaxBitsPerPixel())) {
            std::lock_guard guard(m_lock);
            m_texture = std::move(clone);
        } else {
            clone = nullptr;
            // Without this a texture of another file or device would be drawn for this record.
            DropTexture();
        }
    }
    const auto bitmap = BitmapOf(HeldTexture());
    const bool hasTexture = bitmap && bitmap.VirtualBitmap();

    ICanvasImage result = m_maskApplier.Apply(effectData, source, BuildGraph(data, r), device, options,
                                              keepCachedResources, processingState);
    if (!hasTexture) result = source;  // the graph stays set up, with nothing to show
    if (keepCachedResources) {
        // If the record names a path but no handle could be taken, TextureValid stays false, so
        // the next call skips this stored result and asks the loader again.
        m_priorEffectData.Store(effectData, options, source, result, bounds);
        scope->Commit();
    } else {
        // Gives up the graph without closing it, because the caller still has to draw the result;
        // the texture handle stays as well.
        ClearOutput(false);
    }
    return result;
}

ICanvasImage BlendWithTextureEffectRealizer::ColorManaged(
    const OrvinellComponent::Images::CustomCanvasVirtualBitmap& bitmap, const ICanvasImage& texture,
    const ImageProcessingCore::Realization& r) {
    BuiltIn::ColorManagementEffectData held{nullptr};
    {
        std::lock_guard guard(m_lock);
        held = m_colorRecord;
    }
    const auto record = CreateColorManagementEffectDataForBitmap(held, bitmap, r.options);
    if (record != held) {
        std::lock_guard guard(m_lock);
        m_colorRecord = record;
    }
    // Input luminance is set only when the record has an output luminance to map to and the bitmap
    // reports a peak of its own.
    if (record.OutputMaxLuminance() > 0) {
        const auto characteristics = bitmap.GetImageCharacteristics(false);
        if (characteristics && characteristics.MaxLuminance() > 0) {
            const float scale = record.WhiteLevelScale();
            // The measured peak is scaled unless tone mapping comes first: 400 at a scale of 2.5
            // gives 1000, but stays 400 when ToneMapBeforeWhiteLevelScale is set. A scale of 0 or
            // less, or a NaN, counts as 1.
            const float w = !record.ToneMapBeforeWhiteLevelScale() && scale > 0 ? scale : 1.0f;
            record.InputMaxLuminance(characteristics.MaxLuminance() * w);
            const float input = record.InputMaxLuminance(), output = record.OutputMaxLuminance();
            // Rounding in the product can leave the two almost equal; making them the same removes
            // that difference.
            if (input > 0 &&
                Core::implementation::WinrtHelpersImpl::AreFloatsApproximatelyEqual(input, output, 0.0001f))
                record.InputMaxLuminance(output);
        }
    }
    IEffectRealizer colorRealizer{nullptr};
    {
        std::lock_guard guard(m_lock);
        colorRealizer = m_colorRealizer;
    }
    // Made on first need and kept until ClearOutput, so later calls reuse it; the lock covers the
    // member, not the call.
    if (!colorRealizer) {
        colorRealizer = MakeColorManagementEffectRealizer();
        std::lock_guard guard(m_lock);
        m_colorRealizer = colorRealizer;
    }
    const auto managed = colorRealizer.ApplyEffectToImageSource(record, r.assetLoader, texture, r.device, r.options,
                                                                r.keepCachedResources, nullptr);
    return managed ? managed : texture;
}

// Texture side first, then image side, then the blend. With no bitmap `texture` starts as null and
// the stages that run get a missing input, so the graph is set up all the same;
// ApplyEffectToImageSource returns the source in that case.
ICanvasImage BlendWithTextureEffectRealizer::BuildGraph(const IBlendWithTextureEffectData& data,
                                                        const ImageProcessingCore::Realization& r) {
    const auto& options = r.options;
    const ImageProcessingCore::PriorKey key = ImageProcessingCore::SourceBoundsKey(r);
    const ::Windows::Foundation::Rect bounds{key[0], key[1], key[2], key[3]};
    const bool clamp = data.ClampInput();
    const auto bitmap = BitmapOf(HeldTexture());
    ICanvasImage texture = bitmap ? bitmap.VirtualBitmap() : nullptr;

    // PlaceTexture below works from pixel dimensions, so the texture is declared as 96 DPI, where
    // a pixel is one unit. A bitmap of 400 pixels at 192 DPI would otherwise be drawn 200 units
    // wide.
    if (bitmap && bitmap.Dpi() != kDefaultDpi) {
        auto stage = m_dpi.Begin(options);
        ORV_WRITE_IF_CHANGED(stage.Target(), SourceDpi, (Vector2{kDefaultDpi, kDefaultDpi}));
        stage.Input(u"Source", AsSource(texture));
        texture = stage.Commit();
    } else {
        m_dpi.ClearOutput(true);
    }

    // Into the working space, with the texture's measured luminance when the target is HDR (no
    // bitmap: nothing to convert, and the builder would only reset a record it does not have).
    if (bitmap) texture = ColorManaged(bitmap, texture, r);

    // One of the two stages runs and the other is closed, so the texture enters the chain through
    // an effect in both cases.
    if (clamp) {
        m_textureIdentity.ClearOutput(true);
        texture = Clamped(m_textureClamp, options, texture);
    } else {
        m_textureClamp.ClearOutput(true);
        texture = Optional(m_textureIdentity, true, options, texture);
    }
    texture = Optional(m_invert, data.TextureInvert(), options, texture);
    texture = Optional(m_grayscale, data.TextureGrayscale(), options, texture);
    texture = Optional(m_alphaMask, data.TextureConvertToAlphaMask(), options, texture);

    const auto size = bitmap ? bitmap.Dimensions() : ::Windows::Graphics::Imaging::BitmapSize{};
    const TexturePlacement placement = PlaceTexture(float(size.Width), float(size.Height), bounds, GeometryOf(data));
    BuiltIn::Transform2DEffectData placementRecord{nullptr};
    IEffectRealizer placementRealizer{nullptr};
    {
        std::lock_guard guard(m_lock);
        placementRecord = m_placementRecord;
        placementRealizer = m_placementRealizer;
    }
    if (placement.needsPlacement) {
        if (!placementRecord || !placementRealizer) {
            if (!placementRecord) placementRecord = MakeTransform2DEffectData();
            if (!placementRealizer) placementRealizer = MakeTransform2DEffectRealizer();
            std::lock_guard guard(m_lock);
            m_placementRecord = placementRecord;
            m_placementRealizer = placementRealizer;
        }
        // The record is reused, so the settings that can differ between calls are written again
        // each time.
        placementRecord.Transform(placement.placement);
        placementRecord.UseAutoInterpolationMode(options.UseAutoBitmapInterpolationMode());
        placementRecord.InterpolationMode(options.BitmapInterpolationMode());
        placementRecord.BorderMode(EffectBorderMode::Hard);
        if (auto placed = placementRealizer.ApplyEffectToImageSource(placementRecord, r.assetLoader, texture, r.device,
                                                                     options, r.keepCachedResources, nullptr))
            texture = placed;
    } else {
        // The identity matrix replaces the old placement in the kept record; the realizer closes
        // its output but stays for the next need.
        if (placementRecord) placementRecord.Transform({1, 0, 0, 1, 0, 0});
        if (placementRealizer) placementRealizer.ClearOutput(true);
    }

    if (placement.tiling) {
        // The border reads the prepared texture once per tile: Direct2D keeps it, and the flag is
        // taken back from an effect that stops feeding the border.
        auto stage = m_tile.Begin(options);
        ORV_WRITE_IF_CHANGED(stage.Target(), ExtendX, placement.extendX);
        ORV_WRITE_IF_CHANGED(stage.Target(), ExtendY, placement.extendY);
        // Looked up first, since RecordInputIfChanged replaces the recorded input and the old
        // feeder would be lost.
        const auto previous = m_tile.Cache().LookupInput(u"Source");
        if (m_tile.Cache().RecordInputIfChanged(u"Source", AsSource(texture))) {
            const auto before = previous ? previous.try_as<ICanvasEffect>() : nullptr;
            // Compared as IUnknown, the interface COM identity is defined for; an effect that
            // still feeds the border keeps its flag.
            if (before && rt::IUnknown(before) != rt::IUnknown(texture) && before.CacheOutput())
                before.CacheOutput(false);
            const auto feeding = texture ? texture.try_as<ICanvasEffect>() : nullptr;
            if (feeding && !feeding.CacheOutput()) feeding.CacheOutput(true);
            // The flags above depend on whether the input changed, so the input is recorded and
            // set by hand here instead of through stage.Input.
            stage.Target().Source(AsSource(texture));
        }
        texture = stage.Commit();
    } else {
        m_tile.ClearOutput(true);
    }

    {
        // Runs with or without tiling: a repeating border has no end of its own, and the crop
        // limits it.
        auto stage = m_crop.Begin(options);
        ORV_WRITE_IF_CHANGED(stage.Target(), BorderMode, EffectBorderMode::Hard);
        ORV_WRITE_IF_CHANGED(stage.Target(), SourceRectangle, placement.crop);
        stage.Input(u"Source", AsSource(texture));
        texture = stage.Commit();
    }
    // A NaN opacity fails the test and reaches WithOpacity, which turns it into 0; 1 or more skips
    // the stage.
    if (const double opacity = data.TextureOpacity(); opacity >= 1)
        m_textureOpacity.ClearOutputSource();  // the effect stays kept, without a source
    else
        texture = WithOpacity(m_textureOpacity, opacity, options, texture);

    ICanvasImage current = r.source;
    if (clamp)
        current = Clamped(m_imageClamp, options, current);
    else
        m_imageClamp.ClearOutput(true);
    // Unlike the texture's opacity stage, this one is closed at full opacity.
    if (const double opacity = data.CurrentImageOpacity(); opacity >= 1)
        m_imageOpacity.ClearOutput(true);
    else
        current = WithOpacity(m_imageOpacity, opacity, options, current);

    return m_blend.Run(data.BlendMode(), data.TextureBelow(), current, texture, options);
}

// Lets go of the source in the stages that take the image, and of the stored outputs. The texture
// side does not read the source image, so it stays ready for the next one.
void BlendWithTextureEffectRealizer::ClearOutputSource() {
    m_blend.ClearOutputSource();
    m_imageClamp.ClearOutputSource();
    m_imageOpacity.ClearOutputSource();
    m_maskApplier.ClearOutputSource();
    m_priorEffectData.Clear();
}

// Records and nested realizers are taken out under the lock and the realizers cleared after it;
// the next build makes new ones as needed. With closeOutput false the texture handle survives, so
// the next call can reuse it without asking the loader.
void BlendWithTextureEffectRealizer::ClearOutput(bool closeOutput) {
    IEffectRealizer colorRealizer{nullptr}, placementRealizer{nullptr};
    {
        std::lock_guard guard(m_lock);
        m_colorRecord = nullptr;
        colorRealizer = std::exchange(m_colorRealizer, nullptr);
        m_placementRecord = nullptr;
        placementRealizer = std::exchange(m_placementRealizer, nullptr);
    }
    if (colorRealizer) colorRealizer.ClearOutput(closeOutput);
    if (placementRealizer) placementRealizer.ClearOutput(closeOutput);
    for (auto* part : Parts()) part->ClearOutput(closeOutput);
    if (closeOutput) DropTexture();
    m_maskApplier.ClearOutput(closeOutput);
    m_priorEffectData.Clear();
}

bool BlendWithTextureEffectRealizer::HasCachedResources() const {
    if (m_priorEffectData.HasCachedResources() || m_maskApplier.HasCachedResources()) return true;
    {
        std::lock_guard guard(m_lock);
        if (m_texture || m_colorRealizer || m_placementRealizer) return true;
    }
    const auto parts = Parts();
    return std::any_of(parts.begin(), parts.end(), [](const auto* part) { return part->HasCachedResources(); });
}

// An image handed out can be the stored output, the mask applier's or the blend's, so each is
// asked in turn; the other stages are not asked directly.
bool BlendWithTextureEffectRealizer::HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const {
    if (!image) return false;
    return m_priorEffectData.IsPriorOutput(image) || m_maskApplier.HasCachedRealizedEffect(image, includeNested) ||
           m_blend.HasCachedRealizedEffect(image, includeNested);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
