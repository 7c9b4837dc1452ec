#pragma once
// Facts about the file as a whole.
#include <cstdint>

#include "platform/imaging/codecs/ContainerKinds.h"

namespace imaging::codecs {

struct ContainerFacts {
    CodecKind codec = CodecKind::Jpeg;
    std::uint32_t frameCount = 0;
    ContainerDetails details;
};

}  // namespace imaging::codecs
