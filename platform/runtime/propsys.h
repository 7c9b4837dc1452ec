#pragma once
// The property system's conversions between property variants and Windows property values.
#include "platform/runtime/box.h"
#include "platform/runtime/propvariant.h"

namespace rt {

// Null for VT_EMPTY and VT_NULL; TYPE_E_TYPEMISMATCH for a variant no property value can hold
// (blobs, objects, nested variants).
RT_API HRESULT PropVariantToWinRTPropertyValue(const PROPVARIANT& value, IInspectable& result) noexcept;

// VT_EMPTY for null; TYPE_E_TYPEMISMATCH for an object that is no property value, or one whose
// type no variant holds (points, inspectable arrays). Characters become VT_UI2, strings VT_LPWSTR.
// The caller clears the result; on a failure it is VT_EMPTY.
RT_API HRESULT WinRTPropertyValueToPropVariant(const IInspectable& value, PROPVARIANT* result) noexcept;

}  // namespace rt
