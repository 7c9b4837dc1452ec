#pragma once
// How long one frame of an animation stays on screen, as read from the file.
#include "component/ImageInfoReadWriteCore/AnimationInfoRecord.h"
#include "component/Images/CustomFrameAnimationInfo.g.h"

namespace OrvinellComponent::Images::implementation {

class CustomFrameAnimationInfo
    : public ImageInfoReadWriteCore::AnimationInfoRecord<CustomFrameAnimationInfo, CustomFrameAnimationInfoT> {
public:
    using AnimationInfoRecord::AnimationInfoRecord;
    bool IsDelayPresent() const noexcept { return Present(); }
    // Milliseconds.
    std::uint32_t Delay() const noexcept { return Value(); }
};

}  // namespace OrvinellComponent::Images::implementation
