#pragma once
// ByteSource over bytes in memory, either borrowed (the caller keeps them alive) or owned.
#include <vector>

#include "platform/imaging/codecs/ByteSource.h"

namespace imaging::codecs {

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit MemoryByteSource(std::vector<uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
    MemoryByteSource(const MemoryByteSource&) = delete;
    MemoryByteSource& operator=(const MemoryByteSource&) = delete;

    size_t read(void* buffer, size_t count) override;
    bool seek(uint64_t position) override;
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return bytes_.size(); }
    std::span<const uint8_t> contiguous() const override { return bytes_; }

private:
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

}  // namespace imaging::codecs
