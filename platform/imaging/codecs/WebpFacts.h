#pragma once
// WebP container and per-frame facts, as the "/ANIM" and "/ANMF" metadata readers expose them.
#include <cstdint>

namespace imaging::codecs {

struct WebpContainerFacts {
    uint32_t canvasWidth = 0, canvasHeight = 0;
    bool animated = false;        // an ANIM chunk: "/ANIM" is readable
    uint16_t loopCount = 0;       // "/ANIM/LoopCount", 0 = forever
    uint32_t backgroundColor = 0; // ANIM background, 0xAARRGGBB
    bool hasAlpha = false;
};

struct WebpFrameFacts {
    uint32_t duration = 0;        // "/ANMF/FrameDuration", milliseconds
    int32_t offsetX = 0, offsetY = 0;
    uint32_t width = 0, height = 0;  // the fragment as stored; the frame itself is the whole canvas
    bool blend = true;
    bool disposeToBackground = false;
};

}  // namespace imaging::codecs
