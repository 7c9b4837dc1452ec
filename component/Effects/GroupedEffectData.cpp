/*
 * Implements an effect made of child effects: it gathers their asset files, replaces the child
 * list, and copies or compares whole groups. A group's own lock guards its common part, name and
 * list, while work on the children runs on a list fetched beforehand, outside the locks taken
 * here. List views are replaced as a whole and not edited, which lets a shallow copy share one.
 * Full loading clones the children instead.
 */
#include "component/Effects/GroupedEffectData.h"

#include <vector>

#include "component/Core/CustomVectorViewImpl.h"
#include "component/ImageProcessingCore/EffectIdentity.h"
#include "component/ImageProcessingCore/PairLock.h"

namespace OrvinellComponent::Effects::implementation {

using Core::implementation::WinrtHelpersImpl::MakeCustomVectorView;
using ImageProcessingCore::PairLock;
using ::Windows::Storage::StorageFile;

// Null means there is no list at all; a list whose children have no files gives an empty view.
// Files keep the order of the children, and duplicates stay.
IVectorView<StorageFile> GroupedEffectData::GetAssetFiles() const {
    const auto list = EffectList();
    if (!list) return nullptr;
    std::vector<StorageFile> files;
    for (std::uint32_t i = 0, n = list.Size(); i < n; ++i) {
        const auto child = list.GetAt(i);
        if (!child) continue;
        const auto childFiles = child.GetAssetFiles();
        if (!childFiles) continue;
        for (std::uint32_t j = 0, m = childFiles.Size(); j < m; ++j)
            if (auto file = childFiles.GetAt(j)) files.push_back(std::move(file));
    }
    return MakeCustomVectorView(std::move(files));
}

void GroupedEffectData::LoadCommonAndName(const GroupedEffectData& other) {
    // Both locks are held together, so the common part and the name come from one state of the
    // other group.
    PairLock lock(m_ownLock, other.m_ownLock);
    m_common.Load(other.m_common);
    m_fields.Name = other.m_fields.Name;
}

void GroupedEffectData::LoadWithoutEffectList(const IGroupedEffectData& other) {
    if (const auto* source = rt::try_get_self<GroupedEffectData>(other)) LoadCommonAndName(*source);
}

void GroupedEffectData::SetEffectList(const IIterable<IEffectData>& effects) {
    IVectorView<IEffectData> list;
    std::uint64_t id = 0;
    if (effects) {
        std::vector<IEffectData> children;
        // The caller's sequence is walked before the lock is taken, so foreign code does not run
        // under it. Null children are kept.
        for (auto it = effects.First(); it.HasCurrent(); it.MoveNext()) children.push_back(it.Current());
        list = MakeCustomVectorView(std::move(children));
        // Every list that is set gets a fresh id, even an empty one; a null sequence leaves the id
        // at 0.
        id = ImageProcessingCore::NextEffectListInstanceId();
    }
    // Declared before the guard, so the replaced list and perhaps its children are released after
    // unlocking.
    IVectorView<IEffectData> old;
    std::lock_guard lock(m_ownLock);
    old = std::exchange(m_fields.EffectList, list);
    m_fields.EffectListInstanceId = id;
}

bool GroupedEffectData::HasEffects() const {
    const auto list = EffectList();
    // Counts slots, so a list holding just a null child still answers true.
    return list && list.Size() != 0;
}

void GroupedEffectData::LoadFrom(const GroupedEffectData& other) {
    const auto source = other.EffectList();
    IVectorView<IEffectData> list;
    if (source) {
        std::vector<IEffectData> children;
        children.reserve(source.Size());
        for (std::uint32_t i = 0, n = source.Size(); i < n; ++i) {
            const auto child = source.GetAt(i);
            // Null children keep their slot, so positions in the copy match those in the source.
            children.push_back(child ? child.Clone() : nullptr);
        }
        list = MakeCustomVectorView(std::move(children));
    }
    Field(&Fields::EffectList, list);
    LoadCommonAndName(other);
}

bool GroupedEffectData::EqualTo(const GroupedEffectData& other, bool deep) const {
    {
        PairLock lock(m_ownLock, other.m_ownLock);
        if (!m_common.IsEqualTo(other.m_common) || m_fields.Name != other.m_fields.Name) return false;
        // A shallow comparison asks for the same list object: two lists with equal children but
        // made separately differ here.
        if (!deep) return m_fields.EffectList == other.m_fields.EffectList;
    }
    const auto mine = EffectList();
    const auto theirs = other.EffectList();
    // Reached with the locks released, since comparing children calls into other objects. The same
    // list, or none on both sides, needs no walk.
    if (mine == theirs) return true;
    if (!mine || !theirs) return false;
    const std::uint32_t n = mine.Size();
    if (theirs.Size() != n) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto a = mine.GetAt(i);
        const auto b = theirs.GetAt(i);
        // The same child, or null in both slots, counts as equal; null against a child does not.
        // Order matters: children A, B differ from B, A unless A and B are themselves equal.
        if (a == b) continue;
        if (!a || !b || !a.IsEqualTo(b, true)) return false;
    }
    return true;
}

IEffectData GroupedEffectData::ShallowCopy() const {
    const auto copy = rt::make_self<GroupedEffectData>();
    copy->LoadCommonAndName(*this);
    // Shares the list and so the children themselves; a change made to a child shows in both
    // groups.
    copy->Field(&Fields::EffectList, EffectList());
    return rt::as_projected<IEffectData>(copy);
}

}  // namespace OrvinellComponent::Effects::implementation
