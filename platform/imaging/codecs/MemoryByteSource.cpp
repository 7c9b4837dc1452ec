#include "platform/imaging/codecs/MemoryByteSource.h"

#include <algorithm>
#include <cstring>

namespace imaging::codecs {

size_t MemoryByteSource::read(void* buffer, size_t count) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - position_));
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

bool MemoryByteSource::seek(uint64_t position) {
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
}

}  // namespace imaging::codecs
