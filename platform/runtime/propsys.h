#pragma once
// The property system's conversion of a property variant into a Windows property value.
#include "platform/runtime/box.h"
#include "platform/runtime/propvariant.h"

namespace rt {

// Null for VT_EMPTY and VT_NULL; TYPE_E_TYPEMISMATCH for a variant no property value can hold
// (blobs, objects, nested variants).
RT_API HRESULT PropVariantToWinRTPropertyValue(const PROPVARIANT& value, IInspectable& result) noexcept;

}  // namespace rt
