#pragma once
// What the component's load harness does with one input; the tests replay it too.
#include <cstddef>
#include <cstdint>

namespace imaging::fuzz {

// Loads data as a CustomCanvasVirtualBitmap on the shared device and draws a small region of it
// into a render target.
int exerciseLoad(const std::uint8_t* data, std::size_t size);

}  // namespace imaging::fuzz
