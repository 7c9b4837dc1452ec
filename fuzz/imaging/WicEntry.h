#pragma once
// What the harnesses above the codecs do with one input: the imaging factory's decoders with the
// converter and colour transform, and the metadata query reader. The tests replay them too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/runtime/com_ptr.h"
#include "platform/storage/IStream.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace imaging::fuzz {

// The bytes in an in-memory random-access stream, positioned at its start.
Windows::Storage::Streams::IRandomAccessStream MemoryStreamOver(std::span<const std::uint8_t> bytes);

// Decodes data through the factory: every frame's facts, a bounded region of its pixels, the
// same region converted to 32bppPBGRA and, with colour contexts, colour-transformed to sRGB.
int exerciseWic(const std::uint8_t* data, std::size_t size);
// Walks the container's and every frame's metadata query readers: every name, every nested reader.
int exerciseMetadata(const std::uint8_t* data, std::size_t size);

}  // namespace imaging::fuzz
