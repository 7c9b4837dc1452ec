#pragma once
// What each fuzz harness does with one input. The tests call these directly over every fixture.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/codecs/ContainerFacts.h"

namespace imaging::fuzz {

// Opens data as kind, reads every fact, and decodes frames through each pixel path.
int exerciseCodec(codecs::CodecKind kind, const std::uint8_t* data, std::size_t size);
// Parses data as a TIFF/EXIF directory and reads every entry.
int exerciseTiff(const std::uint8_t* data, std::size_t size);

}  // namespace imaging::fuzz
