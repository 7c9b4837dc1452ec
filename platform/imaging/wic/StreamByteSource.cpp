#include "platform/imaging/wic/StreamByteSource.h"

#include <algorithm>
#include <limits>
#include <new>

namespace imaging::wic {

HRESULT StreamByteSource::open(IStream* stream, std::shared_ptr<StreamByteSource>& out) noexcept {
    if (!stream) return E_INVALIDARG;
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (rt::failed(hr)) return hr;
    ULARGE_INTEGER position{};
    hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
    if (rt::failed(hr)) return hr;
    out = std::shared_ptr<StreamByteSource>(
        new (std::nothrow) StreamByteSource(rt::com_ptr<IStream>(stream), stat.cbSize.QuadPart, position.QuadPart));
    return out ? S_OK : E_OUTOFMEMORY;
}

std::size_t StreamByteSource::read(void* buffer, std::size_t count) {
    if (m_position >= m_size) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - m_position));
    if (m_streamPosition != m_position) {
        if (rt::failed(m_stream->Seek(LARGE_INTEGER{static_cast<std::int64_t>(m_position)}, STREAM_SEEK_SET, nullptr)))
            return 0;
        m_streamPosition = m_position;
    }
    std::size_t done = 0;
    while (done < count) {
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(count - done, std::numeric_limits<ULONG>::max()));
        ULONG got = 0;
        const HRESULT hr = m_stream->Read(static_cast<char*>(buffer) + done, want, &got);
        done += got;
        m_streamPosition += got;
        if (rt::failed(hr) || got == 0) break;
    }
    m_position += done;
    return done;
}

bool StreamByteSource::seek(std::uint64_t position) {
    if (position > m_size) return false;
    m_position = position;
    return true;
}

}  // namespace imaging::wic
