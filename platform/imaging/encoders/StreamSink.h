#pragma once
// Buffers an encoder's output and writes it to the COM stream; the first failing write is kept
// as the frame's error.
#include <cstddef>
#include <vector>

#include "platform/runtime/com_ptr.h"
#include "platform/storage/IStream.h"

namespace imaging::encoders {

class StreamSink {
public:
    explicit StreamSink(IStream* stream);
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    // False once a write has failed.
    bool write(const void* data, std::size_t size) noexcept;
    bool flush() noexcept;
    // The stream's HRESULT, or WINCODEC_ERR_STREAMWRITE for a short write; S_OK before a failure.
    [[nodiscard]] HRESULT error() const noexcept { return m_error; }

private:
    bool send(const BYTE* data, std::size_t size) noexcept;

    rt::com_ptr<IStream> m_stream;
    std::vector<BYTE> m_buffer;
    std::size_t m_used = 0;
    HRESULT m_error = S_OK;
};

}  // namespace imaging::encoders
