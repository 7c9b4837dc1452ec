/*
 * Keeps decoded bitmaps in a map by file path and evicts the oldest insertions once the total
 * bytes or the entry count passes its limit. Adding takes a counted reference of the cache's own,
 * stores it with its computed size and then trims; a lookup hands out a further reference, so
 * handles and entries live independently. One mutex guards the limits, the map, the running size
 * and the insertion counter. Entries are not changed once they are in the map, so they are read
 * without the lock, and references are closed only after it is let go.
 */
#include "component/Effects/EffectAssetCache.h"

#include <algorithm>
#include <vector>

#include "component/Effects/EffectAssetCachedBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"

namespace OrvinellComponent::Effects::implementation {
namespace {

// Closes every reference, then raises the first failure, once the map no longer holds them.
template <typename Entries>
void CloseAll(const Entries& entries) {
    std::exception_ptr first;
    for (const auto& entry : entries) {
        if (!entry->reference) continue;
        // A failing Close must not keep the remaining references open, so the loop goes on and
        // only the first failure is kept.
        try {
            entry->reference.Close();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

EffectAssetCache::EffectAssetCache(std::int64_t maxSize, std::int32_t maxCount)
    : m_maxSize(std::max<std::int64_t>(maxSize, 0)), m_maxCount(std::max<std::int32_t>(maxCount, 0)) {}

std::int64_t EffectAssetCache::MaxSize() const {
    std::lock_guard guard(m_lock);
    return m_maxSize;
}

void EffectAssetCache::MaxSize(std::int64_t value) {
    {
        std::lock_guard guard(m_lock);
        m_maxSize = std::max<std::int64_t>(value, 0);
    }
    // The inner scope has let the lock go by now, so whatever Trim closes is closed without it. A
    // lowered limit takes effect before the setter returns.
    Trim();
}

std::int32_t EffectAssetCache::MaxCount() const {
    std::lock_guard guard(m_lock);
    return m_maxCount;
}

void EffectAssetCache::MaxCount(std::int32_t value) {
    {
        std::lock_guard guard(m_lock);
        m_maxCount = std::max<std::int32_t>(value, 0);
    }
    Trim();
}

std::int64_t EffectAssetCache::CurrentSize() const {
    std::lock_guard guard(m_lock);
    return m_currentSize;
}

std::int32_t EffectAssetCache::CurrentCount() const {
    std::lock_guard guard(m_lock);
    return std::int32_t(m_entries.size());
}

std::uint64_t EffectAssetCache::BytesPerPixel(std::int32_t format) noexcept {
    switch (format) {
        case 11:  // R16G16B16A16_UNORM
        case 10:  // R16G16B16A16_FLOAT
            return 8;
        case 2:  // R32G32B32A32_FLOAT
            return 16;
        default:  // 87, 24 and anything else
            return 4;
    }
}

EffectAssetCache::EntryPtr EffectAssetCache::Find(const rt::hstring& path, std::int64_t minimumTimeStamp) const {
    // An empty path is never stored, so it is a miss without taking the lock.
    if (path.empty()) return nullptr;
    EntryPtr entry;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(path);
        if (it != m_entries.end()) entry = it->second;
    }
    // The shared pointer keeps the entry alive even if it leaves the map meanwhile. An entry
    // stamped 200 answers a request for 150 or 200, but not one for 201.
    return entry && entry->fileTimeStamp >= minimumTimeStamp ? entry : nullptr;
}

Effects::EffectAssetCachedBitmap EffectAssetCache::GetBitmapAsset(const rt::hstring& path, std::int64_t fileTimeStamp) {
    const EntryPtr entry = Find(path, fileTimeStamp);
    if (!entry || !entry->reference) return nullptr;
    auto reference = entry->reference.CreateNewReference();
    // A reference that can give no new one is reported as a miss, not as a handle without a
    // bitmap.
    if (!reference) return nullptr;
    return rt::make<EffectAssetCachedBitmap>(std::move(reference), entry->path, entry->fileTimeStamp,
                                             entry->allowHighPrecision, entry->preferredMaxBitsPerPixel);
}

bool EffectAssetCache::AddBitmapAsset(const Reference& reference, const rt::hstring& path, std::int64_t fileTimeStamp,
                                      bool allowHighPrecisionPixelFormat, std::uint32_t preferredMaxBitsPerPixel) {
    if (!reference || path.empty()) return false;
    // The cache takes its own reference, so the caller stays free to close the one passed in.
    auto own = reference.CreateNewReference();
    if (!own) return false;
    const auto bitmap = own.Bitmap();
    if (!bitmap) return false;
    // An early way out before the size is worked out; the same test is repeated under the lock
    // below, because another thread may add in between. An equal time stamp does not refuse: the
    // new bitmap replaces the held one.
    if (const EntryPtr held = Find(path, fileTimeStamp); held && held->fileTimeStamp > fileTimeStamp) return false;
    const auto dimensions = bitmap.Dimensions();
    // Widened to 64 bits before multiplying. A 1920 by 1080 bitmap counts 8,294,400 bytes at 4
    // bytes a pixel and 16,588,800 at 8.
    const std::uint64_t size =
        std::uint64_t(dimensions.Width) * dimensions.Height * BytesPerPixel(bitmap.PixelFormat());
    // MaxSize is never negative, so the unsigned cast keeps its value. Refusing an oversized
    // bitmap here also spares the other entries, which Trim would otherwise evict before reaching
    // this newest one.
    if (size > std::uint64_t(MaxSize()) || MaxCount() < 1) return false;

    auto entry = std::make_shared<Entry>();
    entry->reference = std::move(own);
    entry->path = path;
    entry->fileTimeStamp = fileTimeStamp;
    entry->allowHighPrecision = allowHighPrecisionPixelFormat;
    entry->preferredMaxBitsPerPixel = preferredMaxBitsPerPixel;
    entry->size = size;
    EntryPtr replaced;  // released after the lock, which may close its reference
    {
        std::lock_guard guard(m_lock);
        // A replacement gets a new number too, so refreshing a path moves it to the back of the
        // eviction order.
        entry->insertion = m_nextInsertion++;
        const auto [it, inserted] = m_entries.try_emplace(path);
        if (!inserted) {
            if (it->second->fileTimeStamp > fileTimeStamp) return false;  // a newer one came in meanwhile
            // The old entry's bytes come off before the new ones go on, which keeps m_currentSize
            // the sum of the sizes in the map. For a new path the slot is still null and there is
            // nothing to subtract.
            m_currentSize -= std::int64_t(it->second->size);
        }
        replaced = std::exchange(it->second, std::move(entry));
        m_currentSize += std::int64_t(size);
    }
    replaced = nullptr;
    Trim();
    return true;
}

void EffectAssetCache::Trim() {
    std::vector<EntryPtr> all;
    std::int64_t maxSize = 0;
    std::int32_t maxCount = 0;
    {
        std::lock_guard guard(m_lock);
        maxSize = m_maxSize;
        maxCount = m_maxCount;
        if (m_currentSize <= maxSize && std::int64_t(m_entries.size()) <= maxCount) return;
        all.reserve(m_entries.size());
        // Only the pointers are copied under the lock; sorting and choosing work on this snapshot.
        for (const auto& [path, entry] : m_entries) all.push_back(entry);
    }
    // The map is ordered by path, so the age order has to be made here.
    std::sort(all.begin(), all.end(), [](const EntryPtr& a, const EntryPtr& b) { return a->insertion < b->insertion; });
    std::int64_t size = 0;
    for (const auto& entry : all) size += std::int64_t(entry->size);
    std::int64_t count = std::int64_t(all.size());
    std::vector<EntryPtr> victims;
    for (const auto& entry : all) {
        // Stops as soon as both limits hold. With a limit of 100 bytes and sizes 40, 50 and 30
        // from oldest to newest, the total of 120 drops to 80 after the first, and the other two
        // stay.
        if (size <= maxSize && count <= maxCount) break;
        victims.push_back(entry);
        size -= std::int64_t(entry->size);
        --count;
    }
    {
        std::lock_guard guard(m_lock);
        for (const auto& victim : victims) {
            const auto it = m_entries.find(victim->path);
            // The lock was free since the snapshot, so the path may already be gone, its size
            // subtracted by whoever removed it.
            if (it == m_entries.end()) continue;
            m_currentSize -= std::int64_t(it->second->size);
            m_entries.erase(it);
        }
    }
    CloseAll(victims);
}

void EffectAssetCache::Clear() {
    std::vector<EntryPtr> all;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [path, entry] : m_entries) all.push_back(entry);
        // The map is emptied and the size reset before anything is closed, so a failing Close
        // still leaves an empty, consistent cache.
        m_entries.clear();
        m_currentSize = 0;
    }
    CloseAll(all);
}

bool EffectAssetCache::RemoveBitmapAsset(const rt::hstring& path) {
    EntryPtr removed;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(path);
        if (it == m_entries.end()) return false;
        m_currentSize -= std::int64_t(it->second->size);
        // Moved out so that the entry is let go after the lock; unlike Clear, this does not call
        // Close on the reference.
        removed = std::move(it->second);
        m_entries.erase(it);
    }
    return true;
}

}  // namespace OrvinellComponent::Effects::implementation
