#pragma once
// Zeroed memory for large pixel buffers. From 4 MiB up it is mapped on its own, aligned to 2 MiB
// and offered to transparent huge pages, so that the first touch of a 24-megapixel frame takes a
// few dozen page faults instead of tens of thousands (which cost more than decoding it), and
// freeing it gives the memory straight back.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace rt {

class large_buffer {
public:
    static constexpr std::size_t kMappedFrom = std::size_t{4} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    large_buffer() noexcept = default;
    // Empty (no data) when the memory cannot be had.
    explicit large_buffer(std::size_t size) noexcept {
        if (size < kMappedFrom) {
            m_data = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
        } else if (size <= SIZE_MAX - kHugePage) {
            m_mappingSize = size + kHugePage;
            void* mapping = mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapping == MAP_FAILED) return;
            m_mapping = mapping;
            const auto aligned = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
            m_data = reinterpret_cast<std::uint8_t*>(aligned);
            madvise(m_data, size & ~(kHugePage - 1), MADV_HUGEPAGE);  // only advice: small pages still work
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
        if (m_mapping) {
            munmap(m_mapping, m_mappingSize);
        } else {
            std::free(m_data);
        }
        m_data = nullptr;
        m_mapping = nullptr;
        m_size = m_mappingSize = 0;
    }
    void take(large_buffer& other) noexcept {
        m_data = std::exchange(other.m_data, nullptr);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
    }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    void* m_mapping = nullptr;  // set for mapped buffers, which m_data points into
    std::size_t m_mappingSize = 0;
};

}  // namespace rt
