#include "platform/imaging/encoders/NearestFormat.h"

#include <algorithm>
#include <tuple>

namespace imaging::encoders {
namespace {

std::uint32_t widestChannel(const PixelFormatFacts& f) {
    std::uint32_t bits = 0;
    for (std::uint32_t c = 0; c < f.channelCount; ++c) bits = std::max(bits, f.bitsPerChannel(c));
    return f.colorModel == ColorModel::Indexed ? f.bitsPerPixel : bits;
}

bool isFloat(const PixelFormatFacts& f) {
    return f.numericRepresentation == WICPixelFormatNumericRepresentationFloat ||
           f.numericRepresentation == WICPixelFormatNumericRepresentationFixed;
}

// Smaller is nearer, compared member by member.
auto distance(const PixelFormatFacts& requested, const PixelFormatFacts& candidate) {
    const bool sameModel = candidate.colorModel == requested.colorModel;
    const bool colourFallback = candidate.colorModel == ColorModel::Rgb;
    const int model = sameModel ? 0 : colourFallback ? 1 : 2;
    const int alpha = candidate.supportsTransparency == requested.supportsTransparency ? 0
                      : requested.supportsTransparency                                 ? 1
                                                                                       : 2;
    const int numeric = isFloat(candidate) == isFloat(requested) ? 0 : 1;
    const int premultiplied = candidate.premultiplied == requested.premultiplied ? 0 : 1;
    const std::uint32_t want = widestChannel(requested), have = widestChannel(candidate);
    // Enough bits, as few as will do; short of that, as many as there are.
    const std::int64_t depth = have >= want ? std::int64_t{have} - want : std::int64_t{1000} - have;
    return std::make_tuple(model, alpha, numeric, depth, premultiplied, candidate.bitsPerPixel);
}

}  // namespace

const PixelFormatFacts& NearestFormat(const PixelFormatFacts* requested, std::span<const PixelFormatId> written,
                                      PixelFormatId fallback) {
    if (!requested) return PixelFormatFactsOf(fallback);
    if (std::ranges::find(written, requested->id) != written.end()) return *requested;
    const PixelFormatFacts* best = &PixelFormatFactsOf(written.empty() ? fallback : written.front());
    for (PixelFormatId id : written) {
        const PixelFormatFacts& candidate = PixelFormatFactsOf(id);
        if (distance(*requested, candidate) < distance(*requested, *best)) best = &candidate;
    }
    return *best;
}

}  // namespace imaging::encoders
