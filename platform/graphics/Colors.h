#pragma once
// Windows.UI.Colors: the named colours the graphics layer uses.
#include "platform/graphics/Windows.UI.g.h"

namespace Windows::UI::implementation {

struct Colors {
    static UI::Color Black() { return {255, 0, 0, 0}; }
    static UI::Color Transparent() { return {0, 255, 255, 255}; }
    static UI::Color White() { return {255, 255, 255, 255}; }
};

}  // namespace Windows::UI::implementation
