#pragma once
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace gfx::render::test {

// The bytes of a profile lcms made, which is closed.
inline std::vector<std::uint8_t> iccBytes(cmsHPROFILE h) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

}  // namespace gfx::render::test
