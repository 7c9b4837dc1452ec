#include "platform/imaging/SoftwareBitmapNative.h"
#include "platform/imaging/factory/ImagingFactory.h"
#include "platform/runtime/combaseapi.h"

HRESULT CoCreateInstance(const CLSID& clsid, rt::abi::IUnknown* outer, DWORD context, const IID& iid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (clsid == CLSID_SoftwareBitmapNativeFactory) return imaging::CreateSoftwareBitmapNativeFactory(iid, object);
    if (clsid != CLSID_WICImagingFactory && clsid != CLSID_WICImagingFactory2) return REGDB_E_CLASSNOTREG;
    return rt::impl::boundary([&] {
        auto factory = rt::make_self<imaging::wic::ImagingFactory>();
        rt::check_hresult(factory->QueryInterface(iid, object));
    });
}
