#pragma once
// Opening a source with the container whose signature it carries; the containers and their
// decoders are the catalogue's rows (Containers.h).
#include <memory>
#include <span>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/Containers.h"
#include "platform/imaging/codecs/Decoder.h"

namespace imaging::codecs {

using CodecEntry = ContainerRow;

// Bytes sniffing needs from the start of a file.
inline constexpr std::size_t kSniffBytes = 16;

// The containers that have a decoder of their own, in the order their signatures are tried.
std::span<const CodecEntry> codecTable();
// The container's row if it has a decoder of its own, else null.
const CodecEntry* findCodec(CodecKind kind);
// The codec whose signature head starts with, or null.
const CodecEntry* sniffCodec(std::span<const std::uint8_t> head);
// Sniffs the source's first bytes (leaving its position unchanged) and opens it with that codec;
// WINCODEC_ERR_COMPONENTNOTFOUND when no codec recognises it.
Result<std::unique_ptr<Decoder>> openDecoder(std::shared_ptr<ByteSource> source);

}  // namespace imaging::codecs
