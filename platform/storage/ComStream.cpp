/*
 * Adapts a random-access stream to the COM stream interface. create queries one object for two
 * interfaces: m_access carries the synchronous reads, writes and flushes, and m_stream the
 * position, size and cloning. The methods are noexcept, so work that can throw runs inside
 * boundary, which yields the HRESULT.
 */
#include "platform/storage/ComStream.h"

#include <cstring>
#include <limits>
#include <vector>

namespace Windows::Storage::Streams::implementation {

ComStream::ComStream(IRandomAccessStream stream, rt::com_ptr<rt::abi::IRandomAccessStreamAccess> access)
    : m_stream(std::move(stream)), m_access(std::move(access)) {}

HRESULT ComStream::create(rt::abi::IUnknown* randomAccessStream, const rt::guid& iid, void** result) noexcept {
    // The result is cleared before any other check, so the caller finds null there if a later step
    // fails.
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!randomAccessStream) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        IRandomAccessStream stream;
        rt::check_hresult(randomAccessStream->QueryInterface(rt::guid_of<IRandomAccessStream>(), stream.put_void()));
        rt::com_ptr<rt::abi::IRandomAccessStreamAccess> access;
        // The query's own error is replaced by E_INVALIDARG with a message that says what the
        // stream lacks.
        if (randomAccessStream->QueryInterface(rt::abi::IRandomAccessStreamAccess::iid, access.put_void()) < 0)
            rt::throw_hresult(E_INVALIDARG, u"The stream does not give synchronous access to its bytes.");
        auto made = rt::make_self<ComStream>(std::move(stream), std::move(access));
        // The query gives the caller its own reference; the one in made ends with this scope.
        rt::check_hresult(made->QueryInterface(iid, result));
    });
}

HRESULT ComStream::Read(void* buffer, ULONG count, ULONG* read) noexcept {
    UINT done = 0;
    const HRESULT hr = m_access->Read(buffer, count, &done);
    // The count is reported even when the read fails, so the caller learns of partial progress.
    if (read) *read = done;
    if (rt::failed(hr)) return hr;
    // A short read is still a success: asking for 100 bytes and getting 60 returns S_FALSE with 60
    // in read.
    return done < count ? S_FALSE : S_OK;
}

HRESULT ComStream::Write(const void* buffer, ULONG count, ULONG* written) noexcept {
    UINT done = 0;
    const HRESULT hr = m_access->Write(buffer, count, &done);
    if (written) *written = done;
    return hr;
}

HRESULT ComStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) noexcept {
    return rt::impl::boundary([&] {
        // The target is base plus the signed move: from position 10, a move of -4 gives 6, while
        // -11 gives -1 and is refused.
        std::int64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: break;
            case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(m_stream.Position()); break;
            case STREAM_SEEK_END: base = static_cast<std::int64_t>(m_stream.Size()); break;
            default: rt::throw_hresult(STG_E_INVALIDFUNCTION);
        }
        std::int64_t target = 0;
        // Positions before the start are refused, as the platform does.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) rt::throw_hresult(STG_E_INVALIDFUNCTION);
        m_stream.Seek(static_cast<std::uint64_t>(target));
        // Written only after the seek has succeeded, so a failure leaves the caller's value alone.
        if (newPosition) newPosition->QuadPart = static_cast<std::uint64_t>(target);
    });
}

HRESULT ComStream::SetSize(ULARGE_INTEGER newSize) noexcept {
    return rt::impl::boundary([&] { m_stream.Size(newSize.QuadPart); });
}

HRESULT ComStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) noexcept {
    // Both counts are zeroed first, so they hold a value on each early return.
    if (read) read->QuadPart = 0;
    if (written) written->QuadPart = 0;
    if (!target) return STG_E_INVALIDFUNCTION;
    return rt::impl::boundary([&] {
        std::vector<std::uint8_t> chunk(64 * 1024);
        std::uint64_t left = count.QuadPart, totalRead = 0, totalWritten = 0;
        while (left > 0) {
            // Taking the minimum in 64 bits first keeps the narrowing exact for counts beyond 32
            // bits. A count of 150000 is asked for as 65536, 65536 and 18928 bytes when reads come
            // back full.
            const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(left, chunk.size()));
            UINT got = 0;
            rt::check_hresult(m_access->Read(chunk.data(), want, &got));
            // The source ended before count bytes: the copy succeeds, and the totals show how much
            // was moved.
            if (got == 0) break;
            totalRead += got;
            ULONG put = 0;
            const HRESULT hr = target->Write(chunk.data(), got, &put);
            totalWritten += put;
            // The totals are stored before hr is checked, so a failed write still reports what was
            // read and written up to then.
            if (read) read->QuadPart = totalRead;
            if (written) written->QuadPart = totalWritten;
            rt::check_hresult(hr);
            left -= got;
        }
    });
}

HRESULT ComStream::Commit(DWORD) noexcept { return m_access->Flush(); }

// Changes go straight to the stream: there is nothing to revert.
HRESULT ComStream::Revert() noexcept { return S_OK; }

HRESULT ComStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept { return STG_E_INVALIDFUNCTION; }
HRESULT ComStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept { return STG_E_INVALIDFUNCTION; }

HRESULT ComStream::Stat(STATSTG* stat, DWORD flags) noexcept {
    if (!stat) return STG_E_INVALIDFUNCTION;
    *stat = STATSTG{};
    return rt::impl::boundary([&] {
        stat->type = STGTY_STREAM;
        // The fields not set here keep the zeros from the reset above.
        stat->cbSize.QuadPart = m_stream.Size();
        stat->grfMode = m_stream.CanWrite() ? STGM_READWRITE : STGM_READ;
        if (!(flags & STATFLAG_NONAME)) {
            // Streams have no name of their own: an empty string the caller frees.
            auto* name = static_cast<char16_t*>(CoTaskMemAlloc(sizeof(char16_t)));
            if (!name) rt::throw_hresult(E_OUTOFMEMORY);
            name[0] = u'\0';
            // Nothing after the allocation can throw, so the name always reaches the caller.
            stat->pwcsName = name;
        }
    });
}

HRESULT ComStream::Clone(IStream** stream) noexcept {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    return rt::impl::boundary([&] {
        IRandomAccessStream clone = m_stream.CloneStream();
        // The clone is placed at this stream's current position; from then on the two move apart.
        clone.Seek(m_stream.Position());
        // create takes its own references to the clone, so the local one may go when the lambda
        // ends.
        rt::check_hresult(create(clone.abi(), IStream::iid, reinterpret_cast<void**>(stream)));
    });
}

}  // namespace Windows::Storage::Streams::implementation
