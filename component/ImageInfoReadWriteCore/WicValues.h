#pragma once
// Small pieces shared by the WIC reading helpers: an owned property variant, metadata reads and
// the rule of optional reads (a failure with an HRESULT gives the fallback; out of memory does not).
#include <new>
#include <utility>

#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/com_ptr.h"
#include "platform/runtime/error.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

class ScopedPropVariant {
public:
    ScopedPropVariant() noexcept { PropVariantInit(&m_value); }
    ScopedPropVariant(const ScopedPropVariant&) = delete;
    ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
    ~ScopedPropVariant() { PropVariantClear(&m_value); }

    const PROPVARIANT& get() const noexcept { return m_value; }
    PROPVARIANT* put() noexcept {
        PropVariantClear(&m_value);
        return &m_value;
    }
    VARTYPE type() const noexcept { return m_value.vt; }
    bool isByteVector() const noexcept { return m_value.vt == (VT_VECTOR | VT_UI1); }

private:
    PROPVARIANT m_value;
};

// Raises the reader's failure (a missing item included).
inline void ReadMetadata(IWICMetadataQueryReader* reader, const char16_t* query, ScopedPropVariant& value,
                         rt::error_origin origin = rt::error_origin::here()) {
    rt::check_pointer(reader, origin);
    rt::check_hresult(reader->GetMetadataByName(query, value.put()), origin);
}

// The frame's or decoder's metadata query reader; raises when it has none.
template <typename T>
rt::com_ptr<IWICMetadataQueryReader> GetQueryReader(T* object, rt::error_origin origin = rt::error_origin::here()) {
    rt::check_pointer(object, origin);
    rt::com_ptr<IWICMetadataQueryReader> reader;
    rt::check_hresult(object->GetMetadataQueryReader(reader.put()), origin);
    rt::check_pointer(reader.get(), origin);
    return reader;
}

template <typename F, typename T>
auto OptionalRead(F&& read, T fallback) -> decltype(read()) {
    try {
        return read();
    } catch (const rt::hresult_error& e) {
        if (e.code() == E_OUTOFMEMORY) throw;
        return fallback;
    }
}

// Runs f; false when it failed with an HRESULT, which is dropped (best-effort steps).
template <typename F>
bool SucceedsOrFailsWithHresult(F&& f) {
    try {
        f();
        return true;
    } catch (const rt::hresult_error&) {
        return false;
    }
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
