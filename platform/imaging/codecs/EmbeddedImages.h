#pragma once
// Previews and thumbnails a container carries beside its frames: the decoder's preview and
// thumbnail and a frame's own thumbnail. Decoders that can have them also derive from this;
// callers reach it with dynamic_cast, the way the imaging layer queries an optional interface.
#include <cstdint>
#include <memory>

#include "platform/imaging/codecs/Decoder.h"

namespace imaging::codecs {

class EmbeddedImages {
public:
    virtual ~EmbeddedImages() = default;

    // Each is a single-frame decoder of its own; WINCODEC_ERR_CODECNOTHUMBNAIL when absent.
    virtual Result<std::unique_ptr<Decoder>> preview() = 0;
    virtual Result<std::unique_ptr<Decoder>> thumbnail() = 0;
    virtual Result<std::unique_ptr<Decoder>> frameThumbnail(std::uint32_t frame) = 0;
};

inline Status noEmbeddedImage(const char* what) {
    return {WINCODEC_ERR_CODECNOTHUMBNAIL, std::string("the file has no ") + what};
}

}  // namespace imaging::codecs
