#pragma once
// The COM stream over a random-access stream: it reads, writes and seeks the stream itself (the
// two share one position); Clone gives a COM stream over a clone of the random-access stream.
#include "platform/storage/IRandomAccessStreamAccess.h"
#include "platform/storage/IStream.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

class ComStream : public rt::implements<ComStream, IStream> {
public:
    ComStream(IRandomAccessStream stream, rt::com_ptr<rt::abi::IRandomAccessStreamAccess> access);

    HRESULT Read(void* buffer, ULONG count, ULONG* read) noexcept override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) noexcept override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) noexcept override;
    HRESULT SetSize(ULARGE_INTEGER newSize) noexcept override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) noexcept override;
    HRESULT Commit(DWORD flags) noexcept override;
    HRESULT Revert() noexcept override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) noexcept override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) noexcept override;
    HRESULT Stat(STATSTG* stat, DWORD flags) noexcept override;
    HRESULT Clone(IStream** stream) noexcept override;

    // E_INVALIDARG for an object that is not one of the platform's random-access streams.
    [[nodiscard]] static HRESULT create(rt::abi::IUnknown* randomAccessStream, const rt::guid& iid,
                                        void** result) noexcept;

private:
    const IRandomAccessStream m_stream;
    const rt::com_ptr<rt::abi::IRandomAccessStreamAccess> m_access;
};

}  // namespace Windows::Storage::Streams::implementation
