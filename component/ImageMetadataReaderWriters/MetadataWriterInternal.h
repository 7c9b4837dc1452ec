/*
 * Runs one metadata edit over two levels, in the same way for writes and removals. Each edit takes
 * the lock, insists on the first frame, returns early on empty input, has D initialise its writer
 * and then makes up to two passes. The result list links them: D reports in it the names it
 * handled, and the second pass is worked out from what is absent there. A name missing from the
 * returned list was reported by neither pass.
 */
#pragma once
// What the in-place and the re-encoding writer share above the reader: the writer lock (always
// taken before the reader's), the index of the frame being edited, and the first-frame-or-container
// course, which offers each name to the first frame and sends what the frame did not take (and the
// container's own names) to the container. D supplies InitializeWriter and the four frame and
// container writes and removals.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "component/ImageInfoReadWriteCore/ImageMetadataWriterHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReaderInternal.h"
#include "platform/runtime/ValueSet.h"
#include "platform/runtime/collections/map.h"
#include "platform/runtime/collections/vector.h"

namespace OrvinellComponent::ImageMetadataReaderWriters::implementation {

using NameList = Windows::Foundation::Collections::IVector<rt::hstring>;

inline NameList NewNameList() { return rt::single_threaded_vector<rt::hstring>(); }
inline bool IsEmptyInput(const ValueMap& values) { return !values || values.Size() == 0; }
// The null test has to come first, since First() is called on the object; a fresh iterator without
// a current element means no names.
inline bool IsEmptyInput(const Names& names) { return !names || !names.First().HasCurrent(); }

// D must derive from this template instantiated with D itself, or the cast in self() is undefined.
template <typename D>
class MetadataWriterInternal : public ImageMetadataReaderInternal {
public:
    using ImageMetadataReaderInternal::ImageMetadataReaderInternal;

    NameList WriteFirstFrameOrContainerMetadata(const ValueMap& values) {
        std::lock_guard lock(m_writerLock);
        // Checked before the empty test, so even an empty edit throws once the first frame is
        // past.
        RequireFirstFrame();
        NameList result = NewNameList();
        if (IsEmptyInput(values)) return result;
        // Runs on each non-empty edit, so D's version has to accept repeated calls.
        self().InitializeWriter();
        const GUID container = GetContainerFormat();
        const std::uint32_t count = values.Size();
        // With keys a, b and c, where c is container-level, the frame is offered a and b. If it
        // takes only a, the container is offered b and c. The map may be empty when all keys are
        // container-level.
        const ValueMap frameValues = valuesWithout(values, [&](const rt::hstring& key) {
            return ImageInfoReadWriteCore::IsContainerLevelName(container, key.view());
        });
        (void)ImageInfoReadWriteCore::SucceedsOrFailsWithHresult(
            [&] { self().WriteFrameMetadata(frameValues, result); });
        if (result.Size() == count) return result;
        // A failed frame pass does not end the edit: names it reported before failing count as
        // taken, the others go to the container. Names are compared exactly, so D must report them
        // as they were spelled in the input.
        const std::set<std::u16string> taken = namesIn(result);
        const ValueMap containerValues =
            valuesWithout(values, [&](const rt::hstring& key) { return taken.contains(std::u16string(key.view())); });
        (void)ImageInfoReadWriteCore::SucceedsOrFailsWithHresult(
            [&] { self().WriteContainerMetadata(containerValues, result); });
        return result;
    }

    NameList RemoveFirstFrameOrContainerMetadata(const Names& names) {
        std::lock_guard lock(m_writerLock);
        RequireFirstFrame();
        NameList result = NewNameList();
        // The names are counted once and filtered up to twice, so they are copied out first.
        // Duplicates stay and count towards the size compared below.
        std::vector<rt::hstring> given;
        if (names)
            for (auto it = names.First(); it.HasCurrent(); it.MoveNext()) given.push_back(it.Current());
        if (given.empty()) return result;
        self().InitializeWriter();
        const GUID container = GetContainerFormat();
        const auto frameNames = namesWithout(given, [&](const rt::hstring& name) {
            return ImageInfoReadWriteCore::IsContainerLevelName(container, name.view());
        });
        (void)ImageInfoReadWriteCore::SucceedsOrFailsWithHresult(
            [&] { self().RemoveFrameMetadata(frameNames, result); });
        // As many names reported as given means nothing is left for the container.
        if (result.Size() == given.size()) return result;
        const std::set<std::u16string> taken = namesIn(result);
        const auto containerNames =
            namesWithout(given, [&](const rt::hstring& name) { return taken.contains(std::u16string(name.view())); });
        (void)ImageInfoReadWriteCore::SucceedsOrFailsWithHresult(
            [&] { self().RemoveContainerMetadata(containerNames, result); });
        return result;
    }

    // Answers without waiting when the lock is free; false when another thread holds it.
    bool TryGetCurrentFrameIndex(std::uint32_t& index) {
        // The mutex is recursive, so a thread that already holds it gets through too. On failure
        // index is left untouched.
        std::unique_lock lock(m_writerLock, std::try_to_lock);
        if (!lock) return false;
        index = m_currentFrameIndex;
        return true;
    }
    std::uint32_t GetCurrentFrameIndex() {
        std::lock_guard lock(m_writerLock);
        return m_currentFrameIndex;
    }

protected:
    // Container edits belong to the first frame's turn.
    void RequireFirstFrame() const {
        // Reads the index without locking, so the caller must already hold m_writerLock.
        if (m_currentFrameIndex != 0) rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"First frame already committed.");
    }

    // Recursive because D's methods run while an edit holds it and may lock it again.
    std::recursive_mutex m_writerLock;
    // Guarded by m_writerLock; the combined edits are open only while it is 0.
    std::uint32_t m_currentFrameIndex = 0;

private:
    // Resolved at compile time, so D's workers need not be virtual.
    D& self() { return static_cast<D&>(*this); }

    static std::set<std::u16string> namesIn(const NameList& list) {
        std::set<std::u16string> names;
        for (std::uint32_t i = 0; i < list.Size(); ++i) names.insert(std::u16string(list.GetAt(i).view()));
        return names;
    }

    // A new map in the given map's order, without the keys left out.
    template <typename Skip>
    static ValueMap valuesWithout(const ValueMap& values, Skip skip) {
        // The predicate answers true for a key to drop, here and in namesWithout.
        ValueMap kept = rt::single_threaded_map<rt::hstring, rt::IInspectable>();
        for (auto it = values.First(); it.HasCurrent(); it.MoveNext()) {
            const auto pair = it.Current();
            if (!skip(pair.Key())) kept.Insert(pair.Key(), pair.Value());
        }
        return kept;
    }

    template <typename Skip>
    static Windows::Foundation::Collections::IVector<rt::hstring> namesWithout(const std::vector<rt::hstring>& names,
                                                                               Skip skip) {
        std::vector<rt::hstring> kept;
        for (const rt::hstring& name : names)
            if (!skip(name)) kept.push_back(name);
        return rt::single_threaded_vector<rt::hstring>(std::move(kept));
    }
};

}  // namespace OrvinellComponent::ImageMetadataReaderWriters::implementation
