#pragma once
// A realizer's memory of its last realization: a clone of the record, the options and source
// objects and the image it returned, so that an unchanged step returns the very same image.
// Options and source match by identity, the record by value (IsEqualTo), an optional key of four
// floats exactly (a NaN matches nothing). Only a realization at depth 1 finds or stores anything.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "component/Effects/EffectRealizerOptions.g.h"
#include "component/Effects/IEffectData.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.g.h"

namespace OrvinellComponent::ImageProcessingCore {

using PriorKey = std::array<float, 4>;

class PriorEffectDataCache {
public:
    using ICanvasImage = ::Microsoft::Graphics::Canvas::ICanvasImage;

    PriorEffectDataCache() = default;
    PriorEffectDataCache(const PriorEffectDataCache&) = delete;
    PriorEffectDataCache& operator=(const PriorEffectDataCache&) = delete;

    // The prior output, or null on a miss. IsEqualTo runs outside the lock.
    ICanvasImage TryGetCachedOutput(const Effects::IEffectData& effectData,
                                    const Effects::IReadOnlyEffectRealizerOptions& options, const ICanvasImage& source,
                                    bool deep, const std::optional<PriorKey>& key = std::nullopt) const;
    // Records a realization (at depth 1 only) with the key the lookup used: the first record is
    // cloned, later ones are loaded into that clone.
    void Store(const Effects::IEffectData& effectData, const Effects::IReadOnlyEffectRealizerOptions& options,
               const ICanvasImage& source, const ICanvasImage& output,
               const std::optional<PriorKey>& key = std::nullopt);
    // Records `snapshot` itself as the prior record, for a caller that compares by something a
    // clone does not keep (a group's list identity).
    void StoreSnapshot(const Effects::IEffectData& snapshot, const Effects::IReadOnlyEffectRealizerOptions& options,
                       const ICanvasImage& source, const ICanvasImage& output);
    bool HasCachedResources() const;
    bool IsPriorOutput(const rt::IUnknown& image) const;
    // Forgets the realization; the depth stays.
    void Clear();

private:
    friend class PriorEffectDataCacheScope;

    void Record(const Effects::IEffectData& record, const Effects::IReadOnlyEffectRealizerOptions& options,
                const ICanvasImage& source, const ICanvasImage& output, const std::optional<PriorKey>& key);

    mutable std::recursive_mutex m_lock;
    Effects::IEffectData m_record;
    Effects::IReadOnlyEffectRealizerOptions m_options;
    ICanvasImage m_source;
    std::optional<PriorKey> m_key;
    ICanvasImage m_output;
    bool m_valid = false;
    std::int32_t m_depth = 0;
};

// One realization's use of a prior-data cache: depth + 1 on entry (a nested entry clears the
// cache); an uncommitted exit clears it, so a failed call leaves nothing to reuse.
class PriorEffectDataCacheScope {
public:
    explicit PriorEffectDataCacheScope(PriorEffectDataCache& cache);
    ~PriorEffectDataCacheScope();
    PriorEffectDataCacheScope(const PriorEffectDataCacheScope&) = delete;
    PriorEffectDataCacheScope& operator=(const PriorEffectDataCacheScope&) = delete;

    void Commit() noexcept { m_committed = true; }

private:
    PriorEffectDataCache& m_cache;
    bool m_committed = false;
};

}  // namespace OrvinellComponent::ImageProcessingCore
