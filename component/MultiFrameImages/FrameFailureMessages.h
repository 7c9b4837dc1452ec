#pragma once
// The text a FrameFailed event carries: the message left with the failure, else our own English
// text for the codes decoding raises, else the system's.
#include "platform/runtime/error.h"

namespace OrvinellComponent::MultiFrameImages {

rt::hstring FrameFailureMessage(HRESULT code);
rt::hstring FrameFailureMessage(const rt::hresult_error& failure);

}  // namespace OrvinellComponent::MultiFrameImages
