#pragma once
// The parsers of the blocks that travel as bytes inside other blocks (XMP packets, IPTC datasets,
// Photoshop image resources), each read, written back and read again. The tests replay them too.
#include <cstddef>
#include <cstdint>

namespace imaging::fuzz {

int exerciseXmp(const std::uint8_t* data, std::size_t size);
int exerciseIptc(const std::uint8_t* data, std::size_t size);
int exerciseIrb(const std::uint8_t* data, std::size_t size);

}  // namespace imaging::fuzz
