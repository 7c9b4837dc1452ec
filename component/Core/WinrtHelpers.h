#pragma once
// The helpers of Core that every subsystem uses: awaiting asynchronous operations, the one-shot
// awaitable event, read-only vector views, property-value conversion and geometry.
#include "component/Core/AwaitableEvent.h"
#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/Core/CustomVectorViewImpl.h"
#include "component/Core/GeometryHelpers.h"
#include "component/Core/PropertyValueConversion.h"
#include "platform/threading/resume_background.h"
