#pragma once
// Random-access input the decoders read from; the imaging layer adapts its streams to this.
#include <cstddef>
#include <cstdint>
#include <span>

namespace imaging::codecs {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Returns fewer than count bytes only at the end of the data or on a failed read.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // False when position lies past the end; the position is then unchanged.
    virtual bool seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t size() const = 0;
    // The whole contents when they already sit in memory, letting libraries skip a copy.
    virtual std::span<const std::uint8_t> contiguous() const { return {}; }

    bool readExact(void* buffer, std::size_t count) { return read(buffer, count) == count; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) {
        return seek(offset) && readExact(buffer, count);
    }
};

}  // namespace imaging::codecs
