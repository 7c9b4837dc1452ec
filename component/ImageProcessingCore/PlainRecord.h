#pragma once
// A record class that is no effect (an item of an effect's list, say): its own fields under its
// own lock, Reset/Clone/Load/IsEqualTo over the whole struct with the two-record lock, and a
// shared Default instance in its slot, as the effect records have.
//
//   class ItemData : public PlainRecord<ItemData, ItemDataT<ItemData>, ItemFields, Projected::ItemData> {
//   public:
//       static constexpr DefaultSlot kDefaultSlot = DefaultSlot::Item;
//       ORV_EFFECT_DATA_FIELD(Amount)
//   };
//
// Load and IsEqualTo act only between objects of the same class made in this binary; a class
// whose fields need more overrides LoadFrom and EqualTo.
#include "component/ImageProcessingCore/EffectDefaults.h"
#include "component/ImageProcessingCore/PairLock.h"
#include "component/ImageProcessingCore/RecordFields.h"
#include "platform/runtime/implements.h"

namespace OrvinellComponent::ImageProcessingCore {

template <typename D, typename Base, typename FieldsT, typename Projected>
class PlainRecord : public Base, public RecordFields<FieldsT> {
public:
    static Projected Default() { return EffectDefaults::Get<D>(); }

    void Load(const Projected& other) {
        if (const D* source = rt::try_get_self<D>(other)) self().LoadFrom(*source);
    }
    bool IsEqualTo(const Projected& other) const {
        const D* that = rt::try_get_self<D>(other);
        return that && self().EqualTo(*that);
    }
    void Reset() { self().LoadFrom(*rt::try_get_self<D>(D::Default())); }
    Projected Clone() const {
        const auto made = rt::make_self<D>();
        made->LoadFrom(self());
        return rt::as_projected<Projected>(made);
    }

    void LoadFrom(const D& other) {
        PairLock lock(m_ownLock, other.m_ownLock);
        m_fields = other.m_fields;
    }
    bool EqualTo(const D& other) const {
        PairLock lock(m_ownLock, other.m_ownLock);
        return m_fields == other.m_fields;
    }

protected:
    D& self() { return static_cast<D&>(*this); }
    const D& self() const { return static_cast<const D&>(*this); }

    using RecordFields<FieldsT>::m_ownLock;
    using RecordFields<FieldsT>::m_fields;
};

}  // namespace OrvinellComponent::ImageProcessingCore
