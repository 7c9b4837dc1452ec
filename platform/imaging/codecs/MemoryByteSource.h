/*
 * Serves reads from one span, whether the bytes belong to the caller or to the object itself, so
 * the reading code has no separate case for ownership.
 */
#pragma once
// ByteSource over bytes in memory, either borrowed (the caller keeps them alive) or owned.
#include <vector>

#include "platform/imaging/codecs/ByteSource.h"

namespace imaging::codecs {

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // m_owned is declared before m_bytes and so initialised first; swapping them would point the
    // span at an unconstructed vector.
    explicit MemoryByteSource(std::vector<std::uint8_t> owned) : m_owned(std::move(owned)), m_bytes(m_owned) {}
    // A copied span would still view the source object's vector.
    MemoryByteSource(const MemoryByteSource&) = delete;
    MemoryByteSource& operator=(const MemoryByteSource&) = delete;

    std::size_t read(void* buffer, std::size_t count) override;
    bool seek(std::uint64_t position) override;
    std::uint64_t position() const override { return m_position; }
    std::uint64_t size() const override { return m_bytes.size(); }
    std::span<const std::uint8_t> contiguous() const override { return m_bytes; }

private:
    std::vector<std::uint8_t> m_owned;
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

}  // namespace imaging::codecs
