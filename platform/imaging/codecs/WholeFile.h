#pragma once
// The source's entire contents in memory, for libraries that parse from one buffer: borrowed
// when the source already holds them, otherwise read into storage.
#include <span>
#include <vector>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/Result.h"

namespace imaging::codecs {

// Files above this are refused before any read.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{1} << 31;

Result<std::span<const std::uint8_t>> wholeFile(ByteSource& source, std::vector<std::uint8_t>& storage);

}  // namespace imaging::codecs
