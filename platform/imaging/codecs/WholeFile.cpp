/*
 * Returns the source's bytes as one span that stays valid only while the source's memory, or the
 * caller's storage, is left unchanged.
 */
#include "platform/imaging/codecs/WholeFile.h"

#include <new>

namespace imaging::codecs {

Result<std::span<const std::uint8_t>> wholeFile(ByteSource& source, std::vector<std::uint8_t>& storage) {
    if (auto bytes = source.contiguous(); !bytes.empty()) return bytes;
    const std::uint64_t size = source.size();
    // Exactly 2 GiB still passes, and the limit keeps the cast to size_t below lossless even where
    // size_t has 32 bits.
    if (size > kMaxWholeFileBytes) return Status{WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "the file is too large to decode"};
    try {
        storage.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return Status{E_OUTOFMEMORY, "cannot hold the file in memory"};
    }
    if (!source.readAt(0, storage.data(), storage.size()))
        return Status{WINCODEC_ERR_STREAMREAD, "cannot read the file"};
    return std::span<const std::uint8_t>(storage);
}

}  // namespace imaging::codecs
