#pragma once
// The own fields of a record class as one struct under the record's own lock: what effect records
// (EffectData.h) and plain records (PlainRecord.h) share. Copied and compared as one struct under
// both records' locks, so a defaulted == gives the pipeline's rule: numbers exactly (a NaN equals
// nothing), references by identity.
#include <mutex>
#include <utility>

namespace OrvinellComponent::ImageProcessingCore {

template <typename FieldsT>
class RecordFields {
public:
    using Fields = FieldsT;

    // One own field, read or written under the own lock.
    template <typename T>
    T Field(T Fields::*member) const {
        std::lock_guard lock(m_ownLock);
        return m_fields.*member;
    }
    template <typename T>
    void Field(T Fields::*member, const T& value) {
        T old = value;
        std::lock_guard lock(m_ownLock);
        std::swap(m_fields.*member, old);  // a replaced reference goes after the lock
    }

protected:
    mutable std::recursive_mutex m_ownLock;
    Fields m_fields;
};

}  // namespace OrvinellComponent::ImageProcessingCore

// The getter and setter of one own field, named as the field.
#define ORV_EFFECT_DATA_FIELD(Name)                                            \
    decltype(Fields::Name) Name() const { return this->Field(&Fields::Name); } \
    void Name(const decltype(Fields::Name)& value) { this->Field(&Fields::Name, value); }

// A published bound of an own field, of the field's type: the constant the realizer clamps to and
// its static getter (MinAmount, MaxAmount). Records store values outside it unchanged.
#define ORV_EFFECT_DATA_MIN(Name, value)                          \
    static constexpr decltype(Fields::Name) kMin##Name = (value); \
    static decltype(Fields::Name) Min##Name() noexcept { return kMin##Name; }
#define ORV_EFFECT_DATA_MAX(Name, value)                          \
    static constexpr decltype(Fields::Name) kMax##Name = (value); \
    static decltype(Fields::Name) Max##Name() noexcept { return kMax##Name; }
