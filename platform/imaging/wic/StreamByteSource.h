#pragma once
// The codecs' byte source over a COM stream. The decoder that owns it serialises its calls, so
// the position is tracked here and the stream is only sought when a read does not follow on.
#include <memory>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/runtime/com_ptr.h"
#include "platform/storage/IStream.h"

namespace imaging::wic {

class StreamByteSource final : public codecs::ByteSource {
public:
    // The stream's size and current position are read once, here.
    [[nodiscard]] static HRESULT open(IStream* stream, std::shared_ptr<StreamByteSource>& out) noexcept;

    StreamByteSource(rt::com_ptr<IStream> stream, std::uint64_t size, std::uint64_t position)
        : m_stream(std::move(stream)), m_size(size), m_position(position), m_streamPosition(position) {}

    std::size_t read(void* buffer, std::size_t count) override;
    bool seek(std::uint64_t position) override;
    std::uint64_t position() const override { return m_position; }
    std::uint64_t size() const override { return m_size; }

private:
    rt::com_ptr<IStream> m_stream;
    const std::uint64_t m_size;
    std::uint64_t m_position;
    std::uint64_t m_streamPosition;
};

}  // namespace imaging::wic
