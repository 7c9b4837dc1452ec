#pragma once
// Zeroed memory for large pixel buffers. From 4 MiB up it is mapped on its own, so that freeing it
// gives the memory straight back instead of leaving a frame-sized hole in the heap. It is not
// offered to transparent huge pages: on the virtual machines we run on, a huge page's first touch
// was slow and varied from run to run (the host backs the 2 MiB at once), and a one-core encode of
// a 24-megapixel picture took 0.65 s with them against 0.48 s without.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace rt {

class large_buffer {
public:
    static constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

    large_buffer() noexcept = default;
    // Empty (no data) when the memory cannot be had.
    explicit large_buffer(std::size_t size) noexcept {
        if (size < kMappedFrom) {
            m_data = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
        } else {
            void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapping == MAP_FAILED) return;
            m_mapped = true;
            m_data = static_cast<std::uint8_t*>(mapping);
        }
        if (m_data) m_size = size;
    }
    ~large_buffer() { release(); }

    large_buffer(large_buffer&& other) noexcept { take(other); }
    large_buffer& operator=(large_buffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    large_buffer(const large_buffer&) = delete;
    large_buffer& operator=(const large_buffer&) = delete;

    std::uint8_t* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    explicit operator bool() const noexcept { return m_data != nullptr; }

private:
    void release() noexcept {
        if (m_mapped) {
            munmap(m_data, m_size);
        } else {
            std::free(m_data);
        }
        m_data = nullptr;
        m_mapped = false;
        m_size = 0;
    }
    void take(large_buffer& other) noexcept {
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
};

}  // namespace rt
