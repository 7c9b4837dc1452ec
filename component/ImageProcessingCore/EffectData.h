#pragma once
// What every effect-data class shares, so that a class is its type id, its Default slot and its
// own fields (RecordFields.h):
//
//   struct Fields { double Amount = 0; bool ClampInput = true; bool operator==(const Fields&) const = default; };
//   class ContrastEffectData : public EffectData<ContrastEffectData, ContrastEffectDataT<ContrastEffectData>, Fields> {
//   public:
//       static constexpr rt::guid kEffectTypeId{...};
//       static constexpr DefaultSlot kDefaultSlot = DefaultSlot::Contrast;
//       ORV_EFFECT_DATA_FIELD(Amount)
//       ORV_EFFECT_DATA_FIELD(ClampInput)
//   };
//
// Load and IsEqualTo act only between objects of the same class made in this binary. Own fields
// are copied and compared as one struct under both records' own locks, so a defaulted == gives
// the pipeline's rule: numbers exactly (a NaN equals nothing), references by identity. A class
// whose fields need more (a group clones its children) overrides LoadFrom and EqualTo.
#include <cstdint>
#include <mutex>

#include "component/Effects/IEffectData.g.h"
#include "component/ImageProcessingCore/EffectDataCommon.h"
#include "component/ImageProcessingCore/EffectDefaults.h"
#include "component/ImageProcessingCore/PairLock.h"
#include "component/ImageProcessingCore/RecordFields.h"
#include "platform/runtime/implements.h"
#include "platform/storage/Windows.Storage.g.h"

namespace OrvinellComponent::ImageProcessingCore {

template <typename D, typename Base, typename FieldsT>
class EffectData : public Base, public RecordFields<FieldsT> {
public:
    using Fields = FieldsT;

    // The statics, which IEffectData's members of the same name answer too.
    static rt::guid EffectTypeId() { return D::kEffectTypeId; }
    static bool CanHaveAssets(bool) { return false; }
    static bool CanHaveEffectMask() { return true; }
    static auto Default() { return EffectDefaults::Get<D>(); }
    static Effects::IEffectData CreateNewInstance() {
        return rt::as_projected<Effects::IEffectData>(rt::make_self<D>());
    }
    static Effects::IEffectData Create() { return CreateNewInstance(); }  // the built-in effects' name

    std::uint64_t EffectInstanceId() const noexcept { return m_common.EffectInstanceId(); }
    bool IsEnabled() const { return m_common.IsEnabled(); }
    void IsEnabled(bool value) { m_common.IsEnabled(value); }
    Effects::IEffectMaskData EffectMask() const { return m_common.EffectMask(); }
    void EffectMask(const Effects::IEffectMaskData& value) { m_common.EffectMask(value); }
    ::Windows::Foundation::Collections::IVectorView<Effects::IEffectData> GetChildren() const { return nullptr; }
    ::Windows::Foundation::Collections::IVectorView<::Windows::Storage::StorageFile> GetAssetFiles() const {
        return nullptr;
    }

    void Reset() { self().LoadFrom(*rt::try_get_self<D>(D::Default())); }
    Effects::IEffectData Clone() const {
        const auto made = rt::make_self<D>();
        made->LoadFrom(self());
        return rt::as_projected<Effects::IEffectData>(made);
    }
    void Load(const Effects::IEffectData& other) {
        if (const D* source = rt::try_get_self<D>(other)) self().LoadFrom(*source);
    }
    bool IsEqualTo(const Effects::IEffectData& other, bool deep) const {
        const D* that = rt::try_get_self<D>(other);
        return that && self().EqualTo(*that, deep);
    }

    // The common part and the own fields of another record of this class.
    void LoadFrom(const D& other) {
        PairLock lock(m_ownLock, other.m_ownLock);
        m_common.Load(other.m_common);
        m_fields = other.m_fields;
    }
    bool EqualTo(const D& other, bool) const {
        PairLock lock(m_ownLock, other.m_ownLock);
        return m_common.IsEqualTo(other.m_common) && m_fields == other.m_fields;
    }

protected:
    D& self() { return static_cast<D&>(*this); }
    const D& self() const { return static_cast<const D&>(*this); }

    using RecordFields<FieldsT>::m_ownLock;
    using RecordFields<FieldsT>::m_fields;
    EffectDataCommon m_common;
};

}  // namespace OrvinellComponent::ImageProcessingCore
