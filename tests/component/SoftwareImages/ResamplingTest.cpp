#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "SoftwareDecodingSupport.h"

using namespace software_decoding;

namespace {

// A resampler of its own: each output sample is a weighted sum over source samples, computed
// directly from the kernel of the mode, separably and in double precision.
using Kernel = std::function<double(double)>;

double Tent(double x) { return std::max(0.0, 1.0 - std::fabs(x)); }

double CatmullRom(double x) {
    x = std::fabs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

// weights[o] holds (source index, weight) for output position o; edges repeat.
std::vector<std::vector<std::pair<int, double>>> Weights(int source, int output, CustomWICInterpolationMode mode) {
    std::vector<std::vector<std::pair<int, double>>> all(output);
    const double scale = double(source) / output;
    for (int o = 0; o < output; ++o) {
        auto& w = all[o];
        if (mode == CustomWICInterpolationMode::NearestNeighbor) {
            w.push_back({std::min(source - 1, int(std::floor((o + 0.5) * scale))), 1.0});
            continue;
        }
        if (mode == CustomWICInterpolationMode::Fant) {
            // The share of each source pixel in the span the output pixel covers.
            const double from = o * scale, to = (o + 1) * scale;
            for (int s = int(std::floor(from)); s < int(std::ceil(to)); ++s) {
                const double overlap = std::min(to, s + 1.0) - std::max(from, double(s));
                if (overlap > 0) w.push_back({std::clamp(s, 0, source - 1), overlap / scale});
            }
            continue;
        }
        Kernel kernel = mode == CustomWICInterpolationMode::Linear ? Kernel(Tent) : Kernel(CatmullRom);
        const double support = mode == CustomWICInterpolationMode::Linear ? 1.0 : 2.0;
        const double stretch = mode == CustomWICInterpolationMode::HighQualityCubic && scale > 1 ? scale : 1.0;
        const double centre = (o + 0.5) * scale - 0.5;
        double total = 0;
        for (int s = int(std::floor(centre - support * stretch)); s <= int(std::ceil(centre + support * stretch));
             ++s) {
            const double k = kernel((s - centre) / stretch);
            if (k == 0) continue;
            w.push_back({std::clamp(s, 0, source - 1), k});
            total += k;
        }
        for (auto& [s, k] : w) k /= total;
    }
    return all;
}

Pixels Reference(const std::vector<std::uint32_t>& rgb, int width, int height, int outWidth, int outHeight,
                 CustomWICInterpolationMode mode) {
    const auto wx = Weights(width, outWidth, mode), wy = Weights(height, outHeight, mode);
    Pixels out{std::uint32_t(outWidth), std::uint32_t(outHeight), {}};
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            double channel[3] = {0, 0, 0};
            for (const auto& [sy, ky] : wy[y])
                for (const auto& [sx, kx] : wx[x])
                    for (int c = 0; c < 3; ++c)
                        channel[c] += ky * kx * double(rgb[std::size_t(sy) * width + sx] >> (8 * c) & 0xFF);
            std::uint32_t pixel = 0xFF000000;
            for (int c = 0; c < 3; ++c)
                pixel |= std::uint32_t(std::clamp(std::lround(channel[c]), 0L, 255L)) << (8 * c);
            out.argb.push_back(pixel);
        }
    return out;
}

TEST(SoftwareResampling, EveryModeMatchesTheReferenceDownAndUp) {
    constexpr int kWidth = 37, kHeight = 23;
    std::vector<std::uint32_t> rgb(kWidth * kHeight);
    std::uint32_t seed = 12345;
    for (auto& pixel : rgb) pixel = (seed = seed * 1664525u + 1013904223u) >> 8;
    const auto bytes = Bmp24(kWidth, kHeight, rgb);

    const CustomWICInterpolationMode modes[] = {CustomWICInterpolationMode::NearestNeighbor,
                                                CustomWICInterpolationMode::Linear, CustomWICInterpolationMode::Cubic,
                                                CustomWICInterpolationMode::HighQualityCubic,
                                                CustomWICInterpolationMode::Fant};
    const std::pair<int, int> sizes[] = {{16, 10}, {50, 31}};
    for (const auto mode : modes)
        for (const auto& [w, h] : sizes) {
            DecodeArgs args;
            args.width = w;
            args.height = h;
            args.dimensionsMode = DecodeImageDimensionsMode::Exact;
            args.interpolation = mode;
            const Pixels scaled = PixelsOf(Decoded(bytes, args));
            const Pixels expected = Reference(rgb, kWidth, kHeight, w, h, mode);
            ASSERT_EQ(scaled.argb.size(), expected.argb.size());
            const int tolerance = mode == CustomWICInterpolationMode::NearestNeighbor ? 0 : 2;
            int misses = 0;
            for (std::size_t i = 0; i < expected.argb.size(); ++i)
                misses += !Near(scaled.argb[i], expected.argb[i], tolerance);
            EXPECT_EQ(misses, 0) << "mode " << int(mode) << " to " << w << "x" << h;
        }
}

}  // namespace
