#include "component/ImageProcessingCore/PriorEffectDataCache.h"

namespace OrvinellComponent::ImageProcessingCore {

using Effects::IEffectData;
using Effects::IReadOnlyEffectRealizerOptions;
using ICanvasImage = PriorEffectDataCache::ICanvasImage;

namespace {

bool KeysEqual(const PriorKey& a, const PriorKey& b) noexcept {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

ICanvasImage PriorEffectDataCache::TryGetCachedOutput(const IEffectData& effectData,
                                                      const IReadOnlyEffectRealizerOptions& options,
                                                      const ICanvasImage& source, bool deep,
                                                      const std::optional<PriorKey>& key) const {
    IEffectData record;
    ICanvasImage output;
    {
        std::lock_guard lock(m_lock);
        if (m_depth != 1 || !m_valid || !m_output || !(m_options == options) || !(m_source == source)) return nullptr;
        if (key && (!m_key || !KeysEqual(*m_key, *key))) return nullptr;
        record = m_record;
        output = m_output;
    }
    if (record == effectData) return output;
    if (record && effectData && record.IsEqualTo(effectData, deep)) return output;
    return nullptr;
}

void PriorEffectDataCache::Store(const IEffectData& effectData, const IReadOnlyEffectRealizerOptions& options,
                                 const ICanvasImage& source, const ICanvasImage& output,
                                 const std::optional<PriorKey>& key) {
    IEffectData record;
    {
        std::lock_guard lock(m_lock);
        if (m_depth != 1) return;
        record = m_record;
    }
    if (!effectData) {
        record = nullptr;
    } else if (record) {
        // A clone of another class takes nothing from Load and would keep the old values beside
        // the new output; it is replaced. (A NaN record never compares equal: it is cloned anew.)
        record.Load(effectData);
        if (!record.IsEqualTo(effectData, true)) record = nullptr;
    }
    if (effectData && !record) record = effectData.Clone();
    Record(record, options, source, output, key);
}

void PriorEffectDataCache::StoreSnapshot(const IEffectData& snapshot, const IReadOnlyEffectRealizerOptions& options,
                                         const ICanvasImage& source, const ICanvasImage& output) {
    {
        std::lock_guard lock(m_lock);
        if (m_depth != 1) return;
    }
    Record(snapshot, options, source, output, std::nullopt);
}

void PriorEffectDataCache::Record(const IEffectData& record, const IReadOnlyEffectRealizerOptions& options,
                                  const ICanvasImage& source, const ICanvasImage& output,
                                  const std::optional<PriorKey>& key) {
    // The replaced references are released after the lock.
    IEffectData oldRecord = record;
    IReadOnlyEffectRealizerOptions oldOptions = options;
    ICanvasImage oldSource = source, oldOutput = output;
    std::lock_guard lock(m_lock);
    std::swap(m_record, oldRecord);
    std::swap(m_options, oldOptions);
    std::swap(m_source, oldSource);
    std::swap(m_output, oldOutput);
    m_key = key;
    m_valid = bool(m_output);
}

bool PriorEffectDataCache::HasCachedResources() const {
    std::lock_guard lock(m_lock);
    return m_record || m_options || m_source || m_output;
}

bool PriorEffectDataCache::IsPriorOutput(const rt::IUnknown& image) const {
    std::lock_guard lock(m_lock);
    return m_output == image;
}

void PriorEffectDataCache::Clear() { Record(nullptr, nullptr, nullptr, nullptr, std::nullopt); }

PriorEffectDataCacheScope::PriorEffectDataCacheScope(PriorEffectDataCache& cache) : m_cache(cache) {
    std::lock_guard lock(m_cache.m_lock);
    if (++m_cache.m_depth != 1) m_cache.Clear();
}

PriorEffectDataCacheScope::~PriorEffectDataCacheScope() {
    if (!m_committed) m_cache.Clear();
    std::lock_guard lock(m_cache.m_lock);
    if (m_cache.m_depth > 0) --m_cache.m_depth;
}

}  // namespace OrvinellComponent::ImageProcessingCore
