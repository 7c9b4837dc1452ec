#include "component/ImageProcessingCore/RealizedOutputCache.h"

namespace OrvinellComponent::ImageProcessingCore {

using ::Windows::Foundation::IClosable;

IClosable RealizedOutputCache::CachedOutput() const {
    std::lock_guard lock(m_lock);
    return m_output;
}

bool RealizedOutputCache::HoldsOutput() const {
    std::lock_guard lock(m_lock);
    return bool(m_output);
}

bool RealizedOutputCache::IsCachedOutput(const rt::IUnknown& image) const {
    std::lock_guard lock(m_lock);
    return m_output == image;
}

void RealizedOutputCache::SetCachedOutput(const IClosable& output, bool closeOld) {
    IClosable old;
    {
        std::lock_guard lock(m_lock);
        if (m_output == output) return;
        old = std::exchange(m_output, output);
        m_inputs.clear();
    }
    if (closeOld && old) old.Close();
}

void RealizedOutputCache::ClearOutput() {
    IClosable old;
    {
        std::lock_guard lock(m_lock);
        old = std::exchange(m_output, nullptr);
        m_inputs.clear();
    }
    if (old) old.Close();
}

bool RealizedOutputCache::RecordInputIfChanged(std::u16string_view key, const rt::IInspectable& value) {
    std::lock_guard lock(m_lock);
    if (!Recording()) return true;
    const auto found = m_inputs.find(key);
    if (found != m_inputs.end()) {
        if (found->second == value) return false;
        found->second = value;
    } else {
        m_inputs.emplace(key, value);
    }
    return true;
}

rt::IInspectable RealizedOutputCache::LookupInput(std::u16string_view key) const {
    std::lock_guard lock(m_lock);
    if (m_depth > 1 || !m_output) return nullptr;
    const auto found = m_inputs.find(key);
    return found == m_inputs.end() ? nullptr : found->second;
}

void RealizedOutputCache::StoreInput(std::u16string_view key, const rt::IInspectable& value) {
    std::lock_guard lock(m_lock);
    if (!Recording()) return;
    const auto found = m_inputs.find(key);
    if (found != m_inputs.end())
        found->second = value;
    else
        m_inputs.emplace(key, value);
}

void RealizedOutputCache::EraseInput(std::u16string_view key) {
    std::lock_guard lock(m_lock);
    if (const auto found = m_inputs.find(key); found != m_inputs.end()) m_inputs.erase(found);
}

void RealizedOutputCache::ClearInputs() {
    std::lock_guard lock(m_lock);
    m_inputs.clear();
}

RealizedOutputCacheScope::RealizedOutputCacheScope(RealizedOutputCache& cache) : m_cache(cache) {
    std::lock_guard lock(m_cache.m_lock);
    if (++m_cache.m_depth != 1) m_cache.m_inputs.clear();
}

RealizedOutputCacheScope::~RealizedOutputCacheScope() {
    std::lock_guard lock(m_cache.m_lock);
    if (!m_committed) m_cache.m_inputs.clear();
    if (m_cache.m_depth > 0) --m_cache.m_depth;
}

}  // namespace OrvinellComponent::ImageProcessingCore
