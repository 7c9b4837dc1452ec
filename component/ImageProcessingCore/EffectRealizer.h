#pragma once
// What every realizer shares, so that a realizer is its record, its graph-building step and its
// property writes:
//
//   class ContrastEffectRealizer
//       : public EffectRealizer<ContrastEffectRealizer, ContrastEffectRealizerT<ContrastEffectRealizer>,
//       IContrastEffectData> {
//   public:
//       ICanvasImage BuildGraph(const IContrastEffectData& data, const Realization& r) {
//           auto stage = m_contrast.Begin(r.options);
//           ORV_WRITE_IF_CHANGED(stage.Target(), Contrast, float(ClampParameter(data.Amount(), -1, 1)));
//           stage.Input(u"Source", r.source);
//           return stage.Commit();
//       }
//   private:
//       OutputSlot<ContrastEffect> m_contrast{*this, {{{u"Source", SetSource<ContrastEffect>}}}};
//   };
//
// The base runs the standard realization around BuildGraph (the prior-data lookup, the change
// report to the processing state, the mask step and the store or the one-shot release) and
// answers ClearOutputSource, ClearOutput and the two cache queries over every part the realizer
// registered. A realizer that keys its reuse (by the source bounds, say) defines PriorKeyOf.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "component/Effects/IEffectRealizer.g.h"
#include "component/Effects/ImageProcessingState.g.h"
#include "component/ImageProcessingCore/EffectMaskApplier.h"
#include "component/ImageProcessingCore/PriorEffectDataCache.h"
#include "component/ImageProcessingCore/RealizedOutputCache.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/ValueReference.h"
#include "platform/runtime/implements.h"

namespace OrvinellComponent::ImageProcessingCore {

using ::Microsoft::Graphics::Canvas::ICanvasImage;
using ::Windows::Graphics::Effects::IGraphicsEffectSource;

// The arguments of one realization, as a realizer's graph-building step reads them.
struct Realization {
    const Effects::IRootEffectAssetLoader& assetLoader;
    const ICanvasImage& source;
    const Win2DCore::IDeviceWrapper& device;
    const Effects::IReadOnlyEffectRealizerOptions& options;
    bool keepCachedResources;
    const Effects::IImageProcessingState& processingState;
};

// A numeric parameter in the published range: the smaller of the maximum and the value, then the
// larger of the minimum and that, so that a NaN ends at the maximum as the built-in effects need.
constexpr double ClampParameter(double value, double minimum, double maximum) noexcept {
    return std::max(minimum, std::min(maximum, value));
}

// An angle in radians brought into [0, 2pi): the remainder keeps the sign, so a negative one
// takes one turn more. A NaN or infinite angle, which Win2D refuses, gives 0.
inline float WrapAngle(double radians) noexcept {
    constexpr double kTurn = 6.283185307179586;
    double wrapped = std::fmod(radians, kTurn);
    if (std::isnan(wrapped)) return 0;
    if (wrapped < 0) wrapped += kTurn;
    return float(wrapped);
}

// Writes a property only when the value read back differs (a NaN read back always does), so an
// unchanged property never invalidates the effect's output.
template <typename Current, typename Value, typename Write>
bool WriteIfChanged(const Current& current, const Value& value, Write&& write) {
    if (current == value) return false;
    write(value);
    return true;
}

// Gives an effect the options' buffer precision unless it has it already.
template <typename Effect>
void WriteBufferPrecision(const Effect& effect, const Effects::IReadOnlyEffectRealizerOptions& options) {
    if (!options) return;
    const auto wanted = options.BufferPrecision();
    if (graphics::FromReference(effect.BufferPrecision()) != wanted)
        effect.BufferPrecision(graphics::ToReference(std::optional(wanted)));
}

// Something a realizer keeps across calls: a Win2D effect with its recorded inputs, or a nested
// realizer. The realizer's clear and query members visit every part it registered.
class RealizerPart {
public:
    virtual void ClearOutputSource() = 0;
    // Forgets what the part holds, closing it when closeOutput is set.
    virtual void ClearOutput(bool closeOutput) = 0;
    virtual bool HasCachedResources() const = 0;
    virtual bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const = 0;

protected:
    ~RealizerPart() = default;
};

// The mask step, the realizer lock and the prior-data cache, in the order every realizer holds
// them, and the parts registered after them.
class RealizerCaches {
public:
    RealizerCaches() = default;
    RealizerCaches(const RealizerCaches&) = delete;
    RealizerCaches& operator=(const RealizerCaches&) = delete;

    void ClearOutputSource();
    void ClearOutput(bool closeOutput);
    bool HasCachedResources() const;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const;

    void Register(RealizerPart& part) { m_parts.push_back(&part); }

protected:
    ~RealizerCaches() = default;

    // The standard realization around `build`, which makes the effect's graph over r.source and
    // returns its output.
    template <typename Build>
    ICanvasImage Realize(const Effects::IEffectData& effectData, const Realization& r,
                         const std::optional<PriorKey>& key, Build&& build) {
        std::optional<PriorEffectDataCacheScope> scope;
        if (r.keepCachedResources) {
            scope.emplace(m_priorEffectData);
            if (auto cached = m_priorEffectData.TryGetCachedOutput(effectData, r.options, r.source, true, key)) {
                Report(r, effectData, false);
                scope->Commit();
                return cached;
            }
        }
        Report(r, effectData, true);
        const ICanvasImage realized = build();
        ICanvasImage result = m_maskApplier.Apply(effectData, r.source, realized, r.device, r.options,
                                                  r.keepCachedResources, r.processingState);
        if (r.keepCachedResources) {
            m_priorEffectData.Store(effectData, r.options, r.source, result, key);
            scope->Commit();
        } else {
            ClearOutput(false);  // the returned image uses the parts: let go, not closed
        }
        return result;
    }

    static void Report(const Realization& r, const Effects::IEffectData& effectData, bool changed) {
        if (r.processingState) r.processingState.AddRealizedEffectId(effectData.EffectInstanceId(), changed);
    }

    EffectMaskApplier m_maskApplier;
    mutable std::recursive_mutex m_lock;
    PriorEffectDataCache m_priorEffectData;

private:
    std::vector<RealizerPart*> m_parts;
};

// A custom shader effect hands out its inner Win2D effect as the realized image; the wrapper itself
// is no image.
template <typename Effect>
constexpr bool kWrapsEffect = requires(const Effect& effect) {
    effect.Effect();
};

template <typename Effect>
ICanvasImage RealizedImageOf(const Effect& effect) {
    if constexpr (kWrapsEffect<Effect>) {
        return effect.Effect();
    } else {
        return effect;
    }
}

// One Win2D effect kept by a realizer, of projected class Effect, with its named inputs. A slot
// given `make` makes its effects with it (a class of this component, which the platform's
// activation does not know); others activate Effect.
template <typename Effect, std::size_t InputCount = 1>
class OutputSlot final : public RealizerPart {
public:
    struct Input {
        std::u16string_view key;
        void (*set)(const Effect& effect, const IGraphicsEffectSource& value);
    };

    OutputSlot(RealizerCaches& owner, const std::array<Input, InputCount>& inputs, Effect (*make)() = nullptr)
        : m_inputs(inputs), m_make(make) {
        owner.Register(*this);
    }
    // A slot inside another part, which forwards the clear and query members to it.
    explicit OutputSlot(const std::array<Input, InputCount>& inputs, Effect (*make)() = nullptr)
        : m_inputs(inputs), m_make(make) {}

    RealizedOutputCache& Cache() noexcept { return m_cache; }

    // One realization's work on the effect: entered with the kept effect (made and kept when
    // there is none) and the options' buffer precision written; inputs are set only when changed;
    // Commit leaves with the effect as the realized image.
    class Stage {
    public:
        Stage(OutputSlot& slot, const Effects::IReadOnlyEffectRealizerOptions& options)
            : m_slot(slot), m_scope(slot.m_cache) {
            if (const auto held = slot.m_cache.CachedOutput()) m_effect = held.template try_as<Effect>();
            if (!m_effect) {
                m_effect = slot.m_make ? slot.m_make() : Effect();
                slot.m_cache.SetCachedOutput(m_effect, true);
                m_fresh = true;
            }
            WriteBufferPrecision(m_effect, options);
        }

        const Effect& Target() const noexcept { return m_effect; }
        // Whether this stage made the effect, for properties written once at creation.
        bool Fresh() const noexcept { return m_fresh; }

        void Input(std::u16string_view key, const IGraphicsEffectSource& value) {
            for (const auto& input : m_slot.m_inputs) {
                if (input.key != key) continue;
                if (m_slot.m_cache.RecordInputIfChanged(key, value)) input.set(m_effect, value);
                return;
            }
            rt::throw_hresult(E_INVALIDARG);  // a key the slot does not declare
        }

        ICanvasImage Commit() {
            m_scope.Commit();
            return RealizedImageOf(m_effect);
        }

    private:
        OutputSlot& m_slot;
        RealizedOutputCacheScope m_scope;
        Effect m_effect{nullptr};
        bool m_fresh = false;
    };

    Stage Begin(const Effects::IReadOnlyEffectRealizerOptions& options) { return Stage(*this, options); }

    void ClearOutputSource() override {
        const auto held = m_cache.CachedOutput();
        const auto effect = held ? held.template try_as<Effect>() : Effect(nullptr);
        if (!effect) return;
        for (const auto& input : m_inputs) {
            input.set(effect, nullptr);
            m_cache.EraseInput(input.key);
        }
    }
    void ClearOutput(bool closeOutput) override {
        if (closeOutput)
            m_cache.ClearOutput();
        else
            m_cache.SetCachedOutput(nullptr, false);
    }
    bool HasCachedResources() const override { return m_cache.HoldsOutput(); }
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool) const override {
        if (m_cache.IsCachedOutput(image)) return true;
        if constexpr (kWrapsEffect<Effect>) {
            const auto held = m_cache.CachedOutput();
            const auto effect = held ? held.template try_as<Effect>() : Effect(nullptr);
            return image && effect && rt::IUnknown(effect.Effect()) == rt::IUnknown(image);
        }
        return false;
    }

private:
    RealizedOutputCache m_cache;
    const std::array<Input, InputCount> m_inputs;
    Effect (*const m_make)();
};

// A realizer nested in another (a kind whose graph is another kind's, as a tone map or a
// clamp): made on first use and visited by the owner's clear and query members.
class NestedRealizer final : public RealizerPart {
public:
    using Create = Effects::IEffectRealizer (*)();

    NestedRealizer(RealizerCaches& owner, Create create) : m_create(create) { owner.Register(*this); }

    // The nested realizer, made when there is none.
    Effects::IEffectRealizer Get();

    void ClearOutputSource() override;
    // Clears the nested realizer and lets it go.
    void ClearOutput(bool closeOutput) override;
    bool HasCachedResources() const override;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const override;

private:
    Effects::IEffectRealizer Held() const;

    const Create m_create;
    mutable std::recursive_mutex m_lock;
    Effects::IEffectRealizer m_realizer;
};

// A new effect of a class of this component, which the platform's activation does not know: the
// `make` of a slot holding a custom shader effect.
template <typename Projected, typename Implementation>
Projected MakeComponentEffect() {
    return rt::make<Implementation>().template as<Projected>();
}

// The reuse key of effects whose output depends on the image bounds: the processing state's current
// source bounds when there is a state, else the source's own on the device (zero without a source).
PriorKey SourceBoundsKey(const Realization& r);

// The usual input setter: the effect's Source.
template <typename Effect>
void SetSource(const Effect& effect, const IGraphicsEffectSource& value) {
    effect.Source(value);
}

template <typename D, typename Base, typename DataInterface>
class EffectRealizer : public Base, public RealizerCaches {
public:
    static Effects::IEffectRealizer CreateNewInstance() {
        return rt::as_projected<Effects::IEffectRealizer>(rt::make_self<D>());
    }
    static Effects::IEffectRealizer Create() { return CreateNewInstance(); }  // the built-in effects' name

    bool CanRealizeEffectData(const Effects::IEffectData& effectData) const {
        return !effectData || bool(effectData.try_as<DataInterface>());
    }

    ICanvasImage ApplyEffectToImageSource(const Effects::IEffectData& effectData,
                                          const Effects::IRootEffectAssetLoader& assetLoader,
                                          const ICanvasImage& source, const Win2DCore::IDeviceWrapper& device,
                                          const Effects::IReadOnlyEffectRealizerOptions& options,
                                          bool keepCachedResources,
                                          const Effects::IImageProcessingState& processingState) {
        const DataInterface data = effectData ? effectData.try_as<DataInterface>() : DataInterface(nullptr);
        if (!data) {
            ClearOutput(true);
            return source;
        }
        const Realization r{assetLoader, source, device, options, keepCachedResources, processingState};
        D& self = static_cast<D&>(*this);
        return Realize(effectData, r, self.PriorKeyOf(data, r), [&] { return self.BuildGraph(data, r); });
    }

    // No key by default: the prior output is reused while record, options and source match.
    std::optional<PriorKey> PriorKeyOf(const DataInterface&, const Realization&) const { return std::nullopt; }
};

}  // namespace OrvinellComponent::ImageProcessingCore

// Writes effect.Property(value) only when effect.Property() differs from value.
#define ORV_WRITE_IF_CHANGED(effect, Property, value)                                      \
    ::OrvinellComponent::ImageProcessingCore::WriteIfChanged((effect).Property(), (value), \
                                                             [&](const auto& v) { (effect).Property(v); })
