#pragma once
// The part every effect-data record starts with: its identity, whether it is enabled and its
// mask, under a lock of their own.
#include <cstdint>
#include <mutex>

#include "component/Effects/EffectMaskData.g.h"

namespace OrvinellComponent::ImageProcessingCore {

class EffectDataCommon {
public:
    EffectDataCommon();
    EffectDataCommon(const EffectDataCommon&) = delete;
    EffectDataCommon& operator=(const EffectDataCommon&) = delete;

    // Fixed at construction; read without a lock.
    std::uint64_t EffectInstanceId() const noexcept { return m_effectInstanceId; }

    bool IsEnabled() const;
    void IsEnabled(bool value);
    Effects::IEffectMaskData EffectMask() const;
    // Stores the very object given.
    void EffectMask(const Effects::IEffectMaskData& value);

    // Copies IsEnabled and the mask as a value (a mask object of this record's own); never the id.
    void Load(const EffectDataCommon& other);
    bool IsEqualTo(const EffectDataCommon& other) const;

private:
    mutable std::recursive_mutex m_lock;
    const std::uint64_t m_effectInstanceId;
    bool m_isEnabled = true;
    Effects::IEffectMaskData m_effectMask;
};

}  // namespace OrvinellComponent::ImageProcessingCore
