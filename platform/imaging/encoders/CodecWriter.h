#pragma once
// What a frame encoder needs from a codec: its options, the formats it writes, and a writer
// that turns the frame's settings and rows into bytes on the stream.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/encoders/PropertyBag.h"
#include "platform/imaging/encoders/StreamSink.h"
#include "platform/imaging/metadata/MetadataBlock.h"

namespace imaging::encoders {

// Everything about a frame that precedes its pixels.
struct FrameDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double dpiX = 96.0;
    double dpiY = 96.0;
    const PixelFormatFacts* format = nullptr;
    std::vector<WICColor> palette;
    std::vector<std::uint8_t> icc;                // the first profile among the colour contexts
    std::optional<std::uint32_t> exifColorSpace;  // the first EXIF colour-space context
    const OptionValues* options = nullptr;        // the frame's own encoder options
    // What the frame's and the encoder's query writers hold when the first rows come (the trees
    // readers would build, "/app1/ifd/..." or "/grctlext/Delay"); null when no writer was asked for.
    std::shared_ptr<const metadata::MetadataBlock> metadata;
    std::shared_ptr<const metadata::MetadataBlock> containerMetadata;
    std::vector<WICColor> containerPalette;  // the encoder's SetPalette, fixed by the first frame's rows
    std::vector<std::uint8_t> thumbnail;     // SetThumbnail's image as a baseline JPEG, for codecs that keep one
};

// One writer serves every frame of an encoder: begin, rows and finish for each, then commit.
class CodecWriter {
public:
    virtual ~CodecWriter() = default;
    // Writes what comes before the frame's rows.
    virtual HRESULT begin(const FrameDescription& frame) = 0;
    // count rows in the frame's format, stride bytes apart, continuing the image.
    virtual HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) = 0;
    // Whether the begun frame takes rows of this other format as they are, through writeRowsOf:
    // the frame encoder then hands them over without converting them to the frame's format.
    virtual bool takesRowsOf(const PixelFormatFacts&) const noexcept { return false; }
    // count rows of a format takesRowsOf accepts, stride bytes apart, continuing the image.
    virtual HRESULT writeRowsOf(const PixelFormatFacts&, const std::uint8_t*, std::size_t, std::uint32_t) {
        return E_NOTIMPL;
    }
    // Writes what follows the frame's last row.
    virtual HRESULT finish() = 0;
    // Writes what follows the last frame, when the encoder commits.
    virtual HRESULT commit() { return S_OK; }
};

// The most bytes a frame holds when its codec needs all rows at once (or a transform turns them):
// a larger frame fails with E_OUTOFMEMORY before anything is allocated. An eight-bit HEIF frame at its
// largest (16384 pixels square, four bytes a pixel) just fits.
inline constexpr std::uint64_t kMaxWholeImageBytes = std::uint64_t{1} << 30;

// What the encoder the catalogue names for a container writes (Encoders.cpp maps the names).
struct CodecDescription {
    std::span<const OptionSpec> options;
    // The nearest format the codec writes with these options; requested is null for a format outside
    // the catalogue.
    const PixelFormatFacts& (*negotiate)(const PixelFormatFacts* requested, const OptionValues& options);
    bool takesFramePalette;
    bool multiFrame;  // CreateNewFrame may follow a committed frame
    std::uint32_t maxDimension;
    // Rows must all be at hand before the writer starts (interlacing).
    bool (*needsWholeImage)(const OptionValues& options);
    // The option holding a WICBitmapTransformOptions value applied on the way out; empty for none.
    std::u16string_view transformOption;
    // Made for the first frame, with its options.
    std::unique_ptr<CodecWriter> (*makeWriter)(StreamSink& sink, const OptionValues& options);
    bool takesContainerPalette = false;  // the encoder's SetPalette (GIF's global colour table)
    bool keepsThumbnail = false;         // a frame's SetThumbnail is written with it (JPEG's EXIF IFD1)
};

}  // namespace imaging::encoders
