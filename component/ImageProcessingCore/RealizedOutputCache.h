#pragma once
// The Win2D effect a realizer keeps from call to call, with the input objects last set on it,
// so that an unchanged input is not set again. The depth counts the realizations under way: a
// nested one (depth 2 or more) records nothing and sees every input as changed.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runtime/Windows.Foundation.g.h"

namespace OrvinellComponent::ImageProcessingCore {

class RealizedOutputCache {
public:
    RealizedOutputCache() = default;
    RealizedOutputCache(const RealizedOutputCache&) = delete;
    RealizedOutputCache& operator=(const RealizedOutputCache&) = delete;
    ~RealizedOutputCache() = default;  // releases the effect without closing it

    ::Windows::Foundation::IClosable CachedOutput() const;
    bool HoldsOutput() const;
    // Whether `image` is the held effect (by identity).
    bool IsCachedOutput(const rt::IUnknown& image) const;

    // Holds `output` (null allowed) and forgets the inputs when it is another object; the old one
    // is closed after the lock when closeOld is set.
    void SetCachedOutput(const ::Windows::Foundation::IClosable& output, bool closeOld);
    // Holds nothing, forgets the inputs and closes what was held.
    void ClearOutput();

    // False only when depth is 1, an effect is held and `key` is recorded with this very object;
    // records it otherwise (at depth 1 with an effect). The caller sets the input when true.
    [[nodiscard]] bool RecordInputIfChanged(std::u16string_view key, const rt::IInspectable& value);
    rt::IInspectable LookupInput(std::u16string_view key) const;
    void StoreInput(std::u16string_view key, const rt::IInspectable& value);
    void EraseInput(std::u16string_view key);
    void ClearInputs();

private:
    friend class RealizedOutputCacheScope;

    bool Recording() const { return m_depth == 1 && m_output; }

    mutable std::recursive_mutex m_lock;
    ::Windows::Foundation::IClosable m_output;
    std::int32_t m_depth = 0;
    std::map<std::u16string, rt::IInspectable, std::less<>> m_inputs;
};

// One realization's use of an output cache: depth + 1 on entry (a nested entry forgets the
// inputs); an uncommitted exit forgets them too, so a failed call sets everything next time.
class RealizedOutputCacheScope {
public:
    explicit RealizedOutputCacheScope(RealizedOutputCache& cache);
    ~RealizedOutputCacheScope();
    RealizedOutputCacheScope(const RealizedOutputCacheScope&) = delete;
    RealizedOutputCacheScope& operator=(const RealizedOutputCacheScope&) = delete;

    void Commit() noexcept { m_committed = true; }

private:
    RealizedOutputCache& m_cache;
    bool m_committed = false;
};

}  // namespace OrvinellComponent::ImageProcessingCore
