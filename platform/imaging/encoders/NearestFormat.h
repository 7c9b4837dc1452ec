#pragma once
// The format an encoder hands back from SetPixelFormat when it does not write the one asked for.
#include <span>

#include "platform/imaging/PixelFormats.h"

namespace imaging::encoders {

// The format among written that keeps most of requested: the same format; else, in this order of
// weight, the same colour model (an indexed or grey request falls back to colour, CMYK to colour),
// alpha when requested has it (and none when it has none), the same numeric representation, the
// fewest bits per channel that hold requested's widest channel (else the widest there is), and
// the same premultiplication. fallback answers a format outside the catalogue.
const PixelFormatFacts& NearestFormat(const PixelFormatFacts* requested, std::span<const PixelFormatId> written,
                                      PixelFormatId fallback);

}  // namespace imaging::encoders
