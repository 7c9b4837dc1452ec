#include "platform/imaging/encoders/StreamSink.h"

#include <algorithm>
#include <cstring>

namespace imaging::encoders {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

}  // namespace

StreamSink::StreamSink(IStream* stream) : m_stream(stream), m_buffer(kBufferSize) {}

bool StreamSink::send(const BYTE* data, std::size_t size) noexcept {
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min(size, kMaxWrite));
        ULONG written = 0;
        const HRESULT hr = m_stream->Write(data, chunk, &written);
        if (hr < 0 || written != chunk) {
            m_error = hr < 0 ? hr : WINCODEC_ERR_STREAMWRITE;
            return false;
        }
        data += chunk;
        size -= chunk;
    }
    return true;
}

bool StreamSink::write(const void* data, std::size_t size) noexcept {
    if (m_error < 0) return false;
    const auto* bytes = static_cast<const BYTE*>(data);
    if (m_used + size > m_buffer.size()) {
        if (!flush()) return false;
        if (size >= m_buffer.size()) return send(bytes, size);
    }
    std::memcpy(m_buffer.data() + m_used, bytes, size);
    m_used += size;
    return true;
}

bool StreamSink::flush() noexcept {
    if (m_error < 0) return false;
    const std::size_t used = std::exchange(m_used, 0);
    return send(m_buffer.data(), used);
}

}  // namespace imaging::encoders
