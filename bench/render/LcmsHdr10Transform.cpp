/*
 * Builds an lcms2 transform from two profiles in the constructor, then runs it over a pixel buffer
 * split among threads. The transform is the only state the threads share, and it must outlive each
 * Run.
 */
#include "bench/render/LcmsHdr10Transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// ST 2084: the code value to linear light relative to 10000 nits.
double PqToLinear(double code) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double e = std::pow(code, 1 / m2);
    // The max keeps a negative base out of pow: code 0 gives e = 0 and so 0. Code 1 gives (1 - c1)
    // / (c2 - c3) = 1.
    return std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
}

}  // namespace

LcmsHdr10Transform::LcmsHdr10Transform() {
    std::vector<float> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(PqToLinear(double(i) / double(table.size() - 1)));
    cmsToneCurve* pq = cmsBuildTabulatedToneCurveFloat(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve* curves[3] = {pq, pq, pq};
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE bt2020{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsHPROFILE hdr10 = cmsCreateRGBProfile(&white, &bt2020, curves);
    // The profile holds its own copy of the curve, so this one can go.
    cmsFreeToneCurve(pq);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The one-pixel cache is turned off because Run uses this transform from several threads at
    // once.
    if (hdr10 && srgb)
        m_transform = cmsCreateTransform(hdr10, TYPE_RGBA_FLT, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    if (srgb) cmsCloseProfile(srgb);
    if (hdr10) cmsCloseProfile(hdr10);
    if (!m_transform) throw std::runtime_error("lcms2 made no HDR10 transform");
}

LcmsHdr10Transform::~LcmsHdr10Transform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform)); }

void LcmsHdr10Transform::Run(const float* rgba, std::uint8_t* bgra, std::size_t pixels) const {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    // Rounded up so that no pixel is left over: 10 pixels on 4 threads give 3, 3, 3 and 1. With no
    // pixels the loop starts no thread.
    const std::size_t chunk = (pixels + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (std::size_t start = 0; start < pixels; start += chunk) {
        const std::size_t count = std::min(chunk, pixels - start);
        workers.emplace_back([=, this] {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), rgba + 4 * start, bgra + 4 * start,
                           cmsUInt32Number(count));
        });
    }
    for (auto& worker : workers) worker.join();
}
