#pragma once
// The record of an edit: an ordered list of child records, applied in order by the grouped
// realizer. The list is immutable once stored; every change stores a new one with a new list id,
// by which the realizer knows when to drop the realizers of removed children.
#include <cstdint>

#include "component/Effects/GroupedEffectData.g.h"
#include "component/ImageProcessingCore/EffectData.h"

namespace OrvinellComponent::Effects::implementation {

using ::Windows::Foundation::Collections::IIterable;
using ::Windows::Foundation::Collections::IVectorView;

struct GroupedEffectFields {
    IVectorView<IEffectData> EffectList;  // null until a list is set
    std::uint64_t EffectListInstanceId = 0;
    rt::hstring Name;
};

class GroupedEffectData
    : public ImageProcessingCore::EffectData<GroupedEffectData, GroupedEffectDataT<GroupedEffectData>,
                                             GroupedEffectFields> {
public:
    static constexpr rt::guid kEffectTypeId{"57FC7AC1-C71F-45FA-ABF8-0AAA1BF9A07F"};
    static constexpr ImageProcessingCore::DefaultSlot kDefaultSlot = ImageProcessingCore::DefaultSlot::Grouped;

    static bool CanHaveAssets(bool includeChildren) { return includeChildren; }

    IVectorView<IEffectData> GetChildren() const { return EffectList(); }
    // The asset files of the whole tree, in order; null without a list.
    IVectorView<::Windows::Storage::StorageFile> GetAssetFiles() const;

    void LoadWithoutEffectList(const IGroupedEffectData& other);
    IVectorView<IEffectData> EffectList() const { return Field(&Fields::EffectList); }
    std::uint64_t EffectListInstanceId() const { return Field(&Fields::EffectListInstanceId); }
    void SetEffectList(const IIterable<IEffectData>& effects);
    bool HasEffects() const;
    ORV_EFFECT_DATA_FIELD(Name)

    // Copies the common part and the name, and clones the children (outside every lock); the
    // list id stays.
    void LoadFrom(const GroupedEffectData& other);
    // deep false compares the lists by identity, deep true child by child.
    bool EqualTo(const GroupedEffectData& other, bool deep) const;

    // A copy that shares this group's list object, for a prior-data cache that compares groups
    // by list identity (a clone has a list of its own and would never match).
    IEffectData ShallowCopy() const;

private:
    void LoadCommonAndName(const GroupedEffectData& other);
};

}  // namespace OrvinellComponent::Effects::implementation
