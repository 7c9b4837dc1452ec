#pragma once
// The kinds of container and the shape of a catalogue row (Containers.h holds the rows), apart
// from the rows so that the codecs' own headers can name their kind and facts.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "platform/imaging/codecs/BmpFacts.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/codecs/DdsFacts.h"
#include "platform/imaging/codecs/GifBlocks.h"
#include "platform/imaging/codecs/HeifFacts.h"
#include "platform/imaging/codecs/IcoFacts.h"
#include "platform/imaging/codecs/JpegFacts.h"
#include "platform/imaging/codecs/JxrFacts.h"
#include "platform/imaging/codecs/PngFacts.h"
#include "platform/imaging/codecs/RawFacts.h"
#include "platform/imaging/codecs/Result.h"
#include "platform/imaging/codecs/TiffFacts.h"
#include "platform/imaging/codecs/WebpFacts.h"
namespace imaging::codecs {

class ByteSource;
class Decoder;

// Numbered from 1 so that 0 is never a container; the numbers are stable, new kinds go last.
enum class CodecKind : std::uint8_t { Jpeg = 1, Png, Gif, Tiff, Bmp, Ico, Wmp, Dds, Heif, Webp, Adng, Raw };

// What a codec tells of a container as a whole, and of each frame, beyond the common facts.
using ContainerDetails = std::variant<std::monostate, GifContainerFacts, WebpContainerFacts, DdsParameters>;
using FrameDetails = std::variant<std::monostate, JpegFacts, PngFacts, GifFrameFacts, BmpFacts, IcoFacts, TiffFacts,
                                  WebpFrameFacts, HeifFacts, JxrFacts, DdsFrameFacts, RawFacts>;

// Where a frame's metadata tree comes from; the metadata layer builds each shape once.
enum class FrameMetadata : std::uint8_t {
    None,       // the frame has no metadata reader
    Exif,       // the container's own blocks, with EXIF's IFDs at the top ("/ifd")
    App1Exif,   // EXIF inside the APP1 segment ("/app1/ifd", IFD1 as "/app1/thumb")
    Directory,  // the page's own TIFF directory is its "/ifd"
};

// Which encoder writes a container; the encoders layer makes the one each names. Numbers are
// stable, new encoders go last.
enum class Encoder : std::uint8_t { None, Png, Jpeg, Bmp, Tiff, Gif, Wmp, Heif };

using SniffHook = bool (*)(std::span<const std::uint8_t> head);
using OpenHook = Result<std::unique_ptr<Decoder>> (*)(std::shared_ptr<ByteSource> source);

struct ContainerRow {
    CodecKind kind;
    std::string_view name;  // short lower-case name, as tools and logs print it
    rt::guid format;
    std::span<const std::u16string_view> mimeTypes;   // the first is the one reported
    std::span<const std::u16string_view> extensions;  // with the dot, lower case
    // Null for a container reached only through another's decoder (DNG comes through TIFF's).
    SniffHook sniff;
    OpenHook open;
    FrameMetadata frameMetadata;
    Encoder encoder;  // None: CreateEncoder answers WINCODEC_ERR_COMPONENTNOTFOUND
};

}  // namespace imaging::codecs
