#pragma once
// lcms2's own float transform from HDR10 (BT.2020 primaries, the PQ curve tabulated) to 8-bit
// sRGB, over straight RGBA floats on every hardware thread (lcms2.h stays in the .cpp: its TRUE
// and FALSE clash with the platform's).
#include <cstddef>
#include <cstdint>
#include <memory>

class LcmsHdr10Transform {
public:
    LcmsHdr10Transform();
    ~LcmsHdr10Transform();
    LcmsHdr10Transform(const LcmsHdr10Transform&) = delete;
    LcmsHdr10Transform& operator=(const LcmsHdr10Transform&) = delete;

    // PQ code values in [0, 1] as RGBA floats to BGRA bytes.
    void Run(const float* rgba, std::uint8_t* bgra, std::size_t pixels) const;

private:
    void* m_transform = nullptr;
};
