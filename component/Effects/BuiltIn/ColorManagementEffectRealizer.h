#pragma once
// The colour pipeline: an optional pre-conversion to linear scRGB, the adjustment stage (tone
// map, clamps, white level) before or after the output conversion, and a final white level,
// each stage a kept Win2D effect that is dropped when the stage is not in use.
#include <mutex>

#include "component/Effects/BuiltIn/ColorManagementEffectData.h"
#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.g.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"
#include "component/ImageProcessingCore/EffectRealizer.h"
#include "platform/graphics/ColorManagementEffect.h"
#include "platform/graphics/ColorMatrixEffect.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ImageProcessingCore::ICanvasImage;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementEffect;
using ::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect;

// A colour description: a profile (may be null), a natural colour space and a dynamic-range code.
struct ColourDescription {
    ColorManagementProfile profile{nullptr};
    CanvasColorSpace space = CanvasColorSpace::Srgb;
    std::int32_t range = 0;

    // Only a description with a profile can count as standard range: code 1 unless the profile
    // is Extended, code 2 never, otherwise neither Extended nor natural scRGB.
    bool IsStandardRange() const;
    bool IsPlain(CanvasColorSpace natural) const { return !profile && space == natural; }
};

// The nested tone map: its record and realizer, made on first use and dropped together by the
// owner's ClearOutput. The owner's HasCachedResources does not count it (only the stages and the
// prior output), while HasCachedRealizedEffect asks its realizer.
class NestedToneMap final : public ImageProcessingCore::RealizerPart {
public:
    explicit NestedToneMap(ImageProcessingCore::RealizerCaches& owner) { owner.Register(*this); }

    struct Held {
        BuiltIn::HdrToneMapEffectData data{nullptr};
        Effects::IEffectRealizer realizer{nullptr};
    };
    // The record and the realizer, each made when there is none.
    Held Get();
    // What is held, made or not (for tests).
    Held Current() const {
        std::lock_guard lock(m_lock);
        return m_held;
    }

    void ClearOutputSource() override;
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override { return false; }
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const override;

private:
    mutable std::recursive_mutex m_lock;
    Held m_held;
};

class ColorManagementEffectRealizer
    : public ImageProcessingCore::EffectRealizer<ColorManagementEffectRealizer,
                                                 ColorManagementEffectRealizerT<ColorManagementEffectRealizer>,
                                                 IColorManagementEffectData> {
public:
    using ConversionSlot = ImageProcessingCore::OutputSlot<ColorManagementEffect>;
    using MatrixSlot = ImageProcessingCore::OutputSlot<ColorMatrixEffect>;

    ImageProcessingCore::ICanvasImage BuildGraph(const IColorManagementEffectData& data,
                                                 const ImageProcessingCore::Realization& r);

    // For tests: stages 1 to 4 are the conversions, 5 the white level, 6 the clamp before it,
    // 7 the final white level.
    ConversionSlot& Conversion(int stage) noexcept { return m_conversions[stage - 1]; }
    MatrixSlot& Matrix(int stage) noexcept { return stage == 5 ? m_whiteLevel : stage == 6 ? m_clamp : m_final; }
    NestedToneMap& ToneMapPart() noexcept { return m_toneMap; }

private:
    struct Pass;
    ICanvasImage Convert(ConversionSlot& slot, const ICanvasImage& input, const ColourDescription& from,
                         const ColourDescription& to, const Pass& pass);
    ICanvasImage Adjust(const IColorManagementEffectData& data, ICanvasImage current, Pass& pass);
    ICanvasImage ToneMap(const IColorManagementEffectData& data, const ICanvasImage& current, const Pass& pass);

    static constexpr ConversionSlot::Input kSourceInput{u"Source",
                                                        ImageProcessingCore::SetSource<ColorManagementEffect>};
    static constexpr MatrixSlot::Input kMatrixInput{u"Source", ImageProcessingCore::SetSource<ColorMatrixEffect>};

    // Registered in the order the cache queries visit them.
    ConversionSlot m_conversions[4]{
        {*this, {kSourceInput}}, {*this, {kSourceInput}}, {*this, {kSourceInput}}, {*this, {kSourceInput}}};
    NestedToneMap m_toneMap{*this};
    MatrixSlot m_whiteLevel{*this, {kMatrixInput}};
    MatrixSlot m_clamp{*this, {kMatrixInput}};
    MatrixSlot m_final{*this, {kMatrixInput}};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
