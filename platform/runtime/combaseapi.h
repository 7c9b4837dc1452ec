#pragma once
// Making COM classes by class identifier.
#include "platform/runtime/api.h"
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

extern "C" {
// The classes served in process: the imaging factory (CLSID_WICImagingFactory and
// CLSID_WICImagingFactory2) and the software-bitmap native factory. REGDB_E_CLASSNOTREG for any
// other class or a context without CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION with an outer object.
RT_API HRESULT CoCreateInstance(const CLSID& clsid, rt::abi::IUnknown* outer, DWORD context, const IID& iid,
                                void** object) noexcept;
}
