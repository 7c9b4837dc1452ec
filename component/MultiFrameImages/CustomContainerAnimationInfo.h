#pragma once
// How often a whole animation is played, as read from the file.
#include "component/ImageInfoReadWriteCore/AnimationInfoRecord.h"
#include "component/MultiFrameImages/CustomContainerAnimationInfo.g.h"

namespace OrvinellComponent::MultiFrameImages::implementation {

class CustomContainerAnimationInfo
    : public ImageInfoReadWriteCore::AnimationInfoRecord<CustomContainerAnimationInfo, CustomContainerAnimationInfoT> {
public:
    using AnimationInfoRecord::AnimationInfoRecord;
    bool IsLoopCountPresent() const noexcept { return Present(); }
    // 0 plays forever.
    std::uint32_t LoopCount() const noexcept { return Value(); }
};

}  // namespace OrvinellComponent::MultiFrameImages::implementation
