#pragma once
// The one table of codecs: how each is recognised and opened. Nothing else lists them.
#include <memory>
#include <span>
#include <string_view>

#include "platform/imaging/codecs/ByteSource.h"
#include "platform/imaging/codecs/Decoder.h"

namespace imaging::codecs {

struct CodecEntry {
    CodecKind kind;
    std::string_view name;
    bool (*sniff)(std::span<const uint8_t> head);
    Result<std::unique_ptr<Decoder>> (*open)(std::shared_ptr<ByteSource> source);
};

// Bytes sniffing needs from the start of a file.
inline constexpr size_t kSniffBytes = 16;

std::span<const CodecEntry> codecTable();
const CodecEntry* findCodec(CodecKind kind);
// The codec whose signature head starts with, or null.
const CodecEntry* sniffCodec(std::span<const uint8_t> head);
// Sniffs the source's first bytes (leaving its position unchanged) and opens it with that codec;
// WINCODEC_ERR_COMPONENTNOTFOUND when no codec recognises it.
Result<std::unique_ptr<Decoder>> openDecoder(std::shared_ptr<ByteSource> source);

}  // namespace imaging::codecs
