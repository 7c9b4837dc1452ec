#pragma once
// How an animated GIF or WebP is played: the container's loop count and each frame's delay.
#include <cstdint>

#include "platform/imaging/wicapi/IWICBitmapDecoder.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

struct CustomContainerAnimationInfoRaw {
    bool IsLoopCountPresent = false;
    bool LoopCountExtensionFound = false;
    std::uint32_t LoopCount = 0;  // 0 loops forever
};

struct CustomFrameAnimationInfoRaw {
    bool IsDelayPresent = false;
    std::uint32_t Delay = 0;  // milliseconds
};

// Index of the first "NETSCAPE2.0" or "ANIMEXTS1.0" application extension whose data starts with
// a loop-count sub-block; -1 when there is none.
std::int32_t GetGifLoopCountApplicationExtensionIndex(IWICMetadataQueryReader* reader);

// Raises when the container format or the frame count cannot be read.
CustomContainerAnimationInfoRaw GetCustomContainerAnimationInfoRaw(IWICBitmapDecoder* decoder);
// Raises when a GIF or WebP frame has no metadata query reader.
CustomFrameAnimationInfoRaw GetCustomFrameAnimationInfoRaw(const GUID& containerFormat, IWICBitmapFrameDecode* frame);

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
