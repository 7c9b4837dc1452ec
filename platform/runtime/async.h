#pragma once
// Asynchronous actions and operations: coroutines returning them, and completion by hand.
#include "platform/runtime/async/async_completion_source.h"
#include "platform/runtime/async/async_promise.h"
