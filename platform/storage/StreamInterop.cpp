/*
 * Exports C entry points that hand out streams as whichever interface the caller asks for,
 * reporting failures as an HRESULT.
 */
#include "platform/storage/StreamInterop.h"

#include "platform/storage/ComStream.h"
#include "platform/storage/FileRandomAccessStream.h"

using namespace Windows::Storage::Streams::implementation;

HRESULT CreateStreamOverRandomAccessStream(rt::abi::IUnknown* randomAccessStream, const rt::guid& riid,
                                           void** ppv) noexcept {
    return ComStream::create(randomAccessStream, riid, ppv);
}

HRESULT CreateRandomAccessStreamOnFile(LPCWSTR filePath, DWORD accessMode, const rt::guid& riid, void** ppv) noexcept {
    // The result is cleared before the other arguments are checked, so a refused call leaves null
    // behind.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!filePath || accessMode > 1) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        auto stream = FileRandomAccessStream::open(rt::hstring(filePath), accessMode == 1 ? FileOpen::ReadWrite : FileOpen::Read);
        // The caller's reference comes from this query; the local one is dropped on return.
        rt::check_hresult(stream.abi()->QueryInterface(riid, ppv));
    });
}
