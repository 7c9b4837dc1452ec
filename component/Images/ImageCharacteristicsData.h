#pragma once
// What is known about an image's brightness: its maximum luminance in nits, -1 when unknown.
#include <mutex>

#include "component/Images/ImageCharacteristicsData.g.h"

namespace OrvinellComponent::Images::implementation {

class ImageCharacteristicsData : public ImageCharacteristicsDataT<ImageCharacteristicsData> {
public:
    static constexpr float kUnknownLuminance = -1.0f;

    float MaxLuminance() const {
        std::lock_guard lock(m_lock);
        return m_maxLuminance;
    }
    void MaxLuminance(float value) {
        std::lock_guard lock(m_lock);
        m_maxLuminance = value;
    }

private:
    mutable std::recursive_mutex m_lock;
    float m_maxLuminance = kUnknownLuminance;
};

}  // namespace OrvinellComponent::Images::implementation
