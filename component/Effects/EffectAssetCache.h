#pragma once
// Decoded asset bitmaps by file path, each under the cache's own counted reference, within a
// byte limit and an entry limit. Eviction is by insertion order, never by use: a handle given
// out owns its own reference, so evicting its entry never closes what it shows.
#include <map>
#include <memory>
#include <mutex>

#include "component/Effects/EffectAssetCache.g.h"

namespace OrvinellComponent::Effects::implementation {

class EffectAssetCache : public EffectAssetCacheT<EffectAssetCache> {
public:
    using Reference = Images::CustomCanvasVirtualBitmapReference;

    // Negative limits count as 0 (a cache that takes nothing).
    EffectAssetCache(std::int64_t maxSize, std::int32_t maxCount);

    std::int64_t MaxSize() const;
    void MaxSize(std::int64_t value);
    std::int32_t MaxCount() const;
    void MaxCount(std::int32_t value);
    std::int64_t CurrentSize() const;
    std::int32_t CurrentCount() const;

    void Clear();
    // False for a null reference or path, a reference that gives no new one or no bitmap, a
    // newer entry already held for the path, or a bitmap that alone breaks a limit.
    bool AddBitmapAsset(const Reference& reference, const rt::hstring& path, std::int64_t fileTimeStamp,
                        bool allowHighPrecisionPixelFormat, std::uint32_t preferredMaxBitsPerPixel);
    // A new handle when the path's entry is at least as new as `fileTimeStamp`, else null.
    Effects::EffectAssetCachedBitmap GetBitmapAsset(const rt::hstring& path, std::int64_t fileTimeStamp);
    bool RemoveBitmapAsset(const rt::hstring& path);

    // Bytes a pixel of a DXGI format counts for.
    static std::uint64_t BytesPerPixel(std::int32_t format) noexcept;

private:
    struct Entry {
        Reference reference{nullptr};  // the cache's own
        rt::hstring path;
        std::int64_t fileTimeStamp = 0;
        bool allowHighPrecision = false;
        std::uint32_t preferredMaxBitsPerPixel = 0;
        std::uint64_t size = 0;
        std::int64_t insertion = 0;
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    EntryPtr Find(const rt::hstring& path, std::int64_t minimumTimeStamp) const;
    void Trim();

    mutable std::recursive_mutex m_lock;
    std::int64_t m_maxSize;
    std::int32_t m_maxCount;
    std::int64_t m_currentSize = 0;
    std::int64_t m_nextInsertion = 1;
    std::map<rt::hstring, EntryPtr> m_entries;  // ordinal order of UTF-16 code units
};

}  // namespace OrvinellComponent::Effects::implementation
