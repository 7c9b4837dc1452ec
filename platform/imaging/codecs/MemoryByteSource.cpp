/*
 * Copies bytes out of the span and moves a cursor that stays within 0 to size.
 */
#include "platform/imaging/codecs/MemoryByteSource.h"

#include <algorithm>
#include <cstring>

namespace imaging::codecs {

std::size_t MemoryByteSource::read(void* buffer, std::size_t count) {
    // The subtraction cannot wrap because seek refuses positions past the end; a short count means
    // the data ran out.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_bytes.size() - m_position));
    if (n != 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

bool MemoryByteSource::seek(std::uint64_t position) {
    if (position > m_bytes.size()) return false;
    m_position = position;
    return true;
}

}  // namespace imaging::codecs
