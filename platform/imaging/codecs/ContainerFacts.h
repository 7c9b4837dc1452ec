#pragma once
// Facts about the file as a whole.
#include <cstdint>
#include <variant>

#include "platform/imaging/codecs/DdsFacts.h"
#include "platform/imaging/codecs/GifBlocks.h"
#include "platform/imaging/codecs/WebpFacts.h"

namespace imaging::codecs {

enum class CodecKind : uint8_t { Jpeg, Png, Gif, Bmp, Ico, Tiff, Webp, Heif, Wmp, Dds, Adng, Raw };

struct ContainerFacts {
    CodecKind codec = CodecKind::Jpeg;
    uint32_t frameCount = 0;
    std::variant<std::monostate, GifContainerFacts, WebpContainerFacts, DdsParameters> details;
};

}  // namespace imaging::codecs
