#include "platform/imaging/wicapi/IPropertyBag2.h"

extern "C" {

void VariantInit(VARIANT* value) noexcept {
    if (value) *value = VARIANT{};
}

HRESULT VariantClear(VARIANT* value) noexcept {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_UNKNOWN && value->punkVal) value->punkVal->Release();
    *value = VARIANT{};
    return S_OK;
}

}
