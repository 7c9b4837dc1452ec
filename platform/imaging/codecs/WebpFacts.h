#pragma once
// WebP container and per-frame facts, as the "/ANIM" and "/ANMF" metadata readers expose them.
#include <cstdint>

namespace imaging::codecs {

struct WebpContainerFacts {
    std::uint32_t canvasWidth = 0, canvasHeight = 0;
    bool animated = false;              // an ANIM chunk: "/ANIM" is readable
    std::uint16_t loopCount = 0;        // "/ANIM/LoopCount", 0 = forever
    std::uint32_t backgroundColor = 0;  // ANIM background, 0xAARRGGBB
    bool hasAlpha = false;
};

struct WebpFrameFacts {
    std::uint32_t duration = 0;  // "/ANMF/FrameDuration", milliseconds
    std::int32_t offsetX = 0, offsetY = 0;
    std::uint32_t width = 0, height = 0;  // the fragment as stored; the frame itself is the whole canvas
    bool blend = true;
    bool disposeToBackground = false;
};

}  // namespace imaging::codecs
