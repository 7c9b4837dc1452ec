/*
 * Opens DDS textures and gives each stored surface a frame. open() runs readHeader, which reduces
 * both header styles, the legacy pixel format and the DX10 extension, to one DdsParameters and
 * then has addFrames work out where each surface lies. No pixels are read at that point;
 * decodeNative later fetches a single surface by its recorded offset and either copies its rows or
 * passes it to the block decoder. frameIndex relies on the order in which addFrames appends
 * frames, array element, then mip level, then slice, so the two must change together.
 */
#include "platform/imaging/codecs/DdsDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/DdsBlocks.h"
#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {
namespace {

constexpr std::uint32_t kHeaderBytes = 4 + 124;
constexpr std::uint32_t kDx10Bytes = 20;
// Bounds the frame table, whose length comes from counts in the header and not from the size of
// the file.
constexpr std::uint32_t kMaxFrames = 1u << 16;

// Packs the characters lowest byte first, the order in which le32 reads them, so a code in the
// file can be compared as one integer.
constexpr std::uint32_t fourCc(const char (&s)[5]) {
    return std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 | std::uint32_t(s[3]) << 24;
}

// DDS_PIXELFORMAT flags and DDS_HEADER caps.
constexpr std::uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;
constexpr std::uint32_t kCubemap = 0x200, kVolume = 0x200000;
constexpr std::uint32_t kDx10Cube = 0x4;

struct FormatInfo {
    std::uint32_t dxgi;
    PixelLayout layout;  // Unknown for block formats, which decode to (P)BGRA32
    std::uint32_t bits;
};

// For block formats the last number is the average per pixel: 4 bits for 8-byte blocks, 8 bits for
// 16-byte ones. A format number absent from this table makes readHeader refuse the file. The block
// entries must also agree with the ranges in bcFormat.
constexpr FormatInfo kFormats[] = {
    {2, PixelLayout::RGBA128Float, 128}, {6, PixelLayout::RGB96Float, 96},   {10, PixelLayout::RGBA64Half, 64},
    {11, PixelLayout::RGBA64, 64},       {24, PixelLayout::R10G10B10A2, 32}, {28, PixelLayout::RGBA32, 32},
    {29, PixelLayout::RGBA32, 32},       {41, PixelLayout::GrayFloat32, 32}, {54, PixelLayout::GrayHalf16, 16},
    {56, PixelLayout::Gray16, 16},       {61, PixelLayout::Gray8, 8},        {85, PixelLayout::BGR565, 16},
    {87, PixelLayout::BGRA32, 32},       {88, PixelLayout::BGR32, 32},       {91, PixelLayout::BGRA32, 32},
    {93, PixelLayout::BGR32, 32},        {71, PixelLayout::Unknown, 4},      {72, PixelLayout::Unknown, 4},
    {74, PixelLayout::Unknown, 8},       {75, PixelLayout::Unknown, 8},      {77, PixelLayout::Unknown, 8},
    {78, PixelLayout::Unknown, 8},
};

const FormatInfo* formatInfo(std::uint32_t dxgi) {
    for (const FormatInfo& f : kFormats) {
        if (f.dxgi == dxgi) return &f;
    }
    return nullptr;
}

// Expects one of the block format numbers in kFormats. Any other number would still map to some
// block format, so callers check blockCompressed first.
BcFormat bcFormat(std::uint32_t dxgi) {
    return dxgi <= 72 ? BcFormat::Bc1 : dxgi <= 75 ? BcFormat::Bc2 : BcFormat::Bc3;
}

struct Legacy {
    std::uint32_t dxgi = 0;
    DdsAlphaMode alpha = DdsAlphaMode::Unknown;
};

// The DXGI format a header without the DX10 extension describes, or 0.
Legacy legacyFormat(const std::uint8_t* pf) {
    const std::uint32_t flags = le32(pf + 4), cc = le32(pf + 8), bits = le32(pf + 12);
    const std::uint32_t r = le32(pf + 16), g = le32(pf + 20), b = le32(pf + 24), a = le32(pf + 28);
    if (flags & kFourCc) {
        if (cc == fourCc("DXT1")) return {71};
        // DXT2 and DXT3 store the same blocks, as do DXT4 and DXT5. The even-numbered ones differ
        // in having premultiplied colours, which survives only in the alpha mode.
        if (cc == fourCc("DXT2")) return {74, DdsAlphaMode::Premultiplied};
        if (cc == fourCc("DXT3")) return {74};
        if (cc == fourCc("DXT4")) return {77, DdsAlphaMode::Premultiplied};
        if (cc == fourCc("DXT5")) return {77};
        switch (cc) {  // D3DFORMAT numbers stored as the four-character code
            case 36: return {11};
            case 113: return {10};
            case 116: return {2};
            default: return {};
        }
    }
    const bool alpha = (flags & kAlphaPixels) != 0;
    if (flags & kRgb) {
        // Without a full alpha mask the fourth byte counts as padding, hence 88 in place of 87.
        // The red-first order on the next line has no such fallback and is refused when alpha is
        // missing.
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return {alpha && a == 0xFF000000u ? 87u : 88u};
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000 && alpha && a == 0xFF000000u) return {28};
        if (bits == 32 && r == 0x3FF && g == 0xFFC00 && b == 0x3FF00000 && alpha) return {24};
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F && !alpha) return {85};
        return {};
    }
    if (flags & kLuminance) {
        if (bits == 8 && !alpha) return {61};
        if (bits == 16 && !alpha) return {56};
    }
    return {};
}

std::uint64_t surfaceBytes(const FormatInfo& f, std::uint32_t w, std::uint32_t h) {
    if (f.layout == PixelLayout::Unknown) {
        // A block covers 16 pixels, so its size in bytes is bits * 16 / 8. A partly filled block
        // is stored whole: 5x5 pixels at 4 bits take 2 * 2 blocks of 8 bytes, 32 in all.
        return std::uint64_t{std::max(1u, (w + 3) / 4)} * std::max(1u, (h + 3) / 4) * (f.bits * 2);
    }
    return rowBytes(f.layout, w) * h;
}

}  // namespace

bool DdsDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && std::memcmp(head.data(), "DDS ", 4) == 0;
}

Result<std::unique_ptr<Decoder>> DdsDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<DdsDecoder> decoder(new DdsDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readHeader());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status DdsDecoder::readHeader() {
    std::uint8_t h[kHeaderBytes + kDx10Bytes] = {};
    // 124 and 32 are the sizes that the header and the pixel format inside it state for
    // themselves; other values are refused before a field is used.
    if (!source().readAt(0, h, kHeaderBytes) || !sniff(h) || le32(h + 4) != 124 || le32(h + 76) != 32) {
        return {WINCODEC_ERR_BADHEADER, "not a DDS file"};
    }
    DdsParameters p;
    p.height = le32(h + 12);
    p.width = le32(h + 16);
    // A zero depth or mip count is taken as one, since the loops over mips and slices need at
    // least one surface to describe.
    p.depth = std::max(1u, le32(h + 24));
    p.mipLevels = std::max(1u, le32(h + 28));
    const std::uint8_t* pf = h + 4 + 72;
    const std::uint32_t caps2 = le32(h + 4 + 108);
    std::uint64_t dataStart = kHeaderBytes;
    if ((le32(pf + 4) & kFourCc) && le32(pf + 8) == fourCc("DX10")) {
        if (!source().readExact(h + kHeaderBytes, kDx10Bytes))
            return {WINCODEC_ERR_BADHEADER, "DDS: DX10 header is cut short"};
        const std::uint8_t* x = h + kHeaderBytes;
        p.dxgiFormat = le32(x);
        const std::uint32_t dimension = le32(x + 4);
        p.arraySize = le32(x + 12);
        // The mode occupies the low three bits, which can still hold 5 to 7; the check below
        // refuses those, as the enum ends at 4.
        p.alphaMode = static_cast<DdsAlphaMode>(le32(x + 16) & 7);
        if (p.arraySize == 0 || static_cast<std::uint32_t>(p.alphaMode) > 4)
            return {WINCODEC_ERR_BADHEADER, "DDS: bad DX10 header"};
        if (dimension == 2) {
            p.dimension = DdsDimension::Texture1D;
        } else if (dimension == 4) {
            p.dimension = DdsDimension::Texture3D;
        } else if (dimension == 3) {
            p.dimension = (le32(x + 8) & kDx10Cube) ? DdsDimension::TextureCube : DdsDimension::Texture2D;
        } else {
            return {WINCODEC_ERR_BADHEADER, "DDS: unknown resource dimension"};
        }
        if (p.dimension == DdsDimension::TextureCube) {
            // Tested before the multiplication, which could otherwise wrap in 32 bits and pass as
            // a small count. The limit is 65536 / 6 = 10922 cubes, or 65532 faces.
            if (p.arraySize > kMaxFrames / 6) return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "DDS: too many cube maps"};
            p.arraySize *= 6;
        }
        dataStart += kDx10Bytes;
    } else {
        const Legacy legacy = legacyFormat(pf);
        p.dxgiFormat = legacy.dxgi;
        p.alphaMode = legacy.alpha;
        if (caps2 & kCubemap) {
            p.dimension = DdsDimension::TextureCube;
            p.arraySize = 6;
        } else if (caps2 & kVolume) {
            p.dimension = DdsDimension::Texture3D;
        }
    }
    // Depth has a meaning for volumes alone. A value left in the header of another texture would
    // multiply the slices counted by addFrames and frameIndex.
    if (p.dimension != DdsDimension::Texture3D) p.depth = 1;
    const FormatInfo* format = formatInfo(p.dxgiFormat);
    if (!format) {
        return {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT,
                "DDS: DXGI format " + std::to_string(p.dxgiFormat) + " is not supported"};
    }
    CODEC_RETURN_IF_FAILED(Limits::checkImageSize(p.width, p.height));
    // At most 32 mip levels keeps the largest shift in the loops over mips at 31, the last one
    // defined for a 32-bit value.
    if (p.depth > Limits::maxDimension || p.mipLevels > 32)
        return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "DDS: depth or mip count out of range"};
    m_container.codec = CodecKind::Dds;
    // Has to be stored before addFrames runs, because that reads the parameters back through
    // parameters().
    m_container.details = p;
    PixelLayout layout = format->layout;
    if (layout == PixelLayout::Unknown) {
        // Decoded blocks have the same bytes either way; the layout is what tells later stages
        // that the colours are already multiplied by alpha.
        layout = p.alphaMode == DdsAlphaMode::Premultiplied ? PixelLayout::PBGRA32 : PixelLayout::BGRA32;
    }
    CODEC_RETURN_IF_FAILED(addFrames(layout, dataStart));
    m_container.frameCount = static_cast<std::uint32_t>(m_frames.size());
    return Status::ok();
}

Status DdsDecoder::addFrames(PixelLayout layout, std::uint64_t dataStart) {
    const DdsParameters& p = parameters();
    const FormatInfo& format = *formatInfo(p.dxgiFormat);
    std::uint64_t perElement = 0;
    // Counts the surfaces of one array element before a frame is created. A volume of depth 4 with
    // 3 mips has 4 + 2 + 1 = 7.
    for (std::uint32_t m = 0; m < p.mipLevels; ++m) perElement += std::max(1u, p.depth >> m);
    if (perElement * p.arraySize > kMaxFrames) return {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "DDS: too many surfaces"};
    std::uint64_t offset = dataStart;
    for (std::uint32_t a = 0; a < p.arraySize; ++a) {
        for (std::uint32_t m = 0; m < p.mipLevels; ++m) {
            // The shorter side reaches 1 first and stays there: 8x2 shrinks to 4x1, 2x1 and 1x1.
            const std::uint32_t w = std::max(1u, p.width >> m), h = std::max(1u, p.height >> m);
            const std::uint32_t slices = std::max(1u, p.depth >> m);
            const std::uint64_t bytes = surfaceBytes(format, w, h);
            for (std::uint32_t s = 0; s < slices; ++s) {
                FrameFacts f;
                f.width = w;
                f.height = h;
                f.layout = layout;
                DdsFrameFacts d;
                d.arrayIndex = a;
                d.mipLevel = m;
                d.sliceIndex = s;
                d.blockCompressed = format.layout == PixelLayout::Unknown;
                d.dataOffset = offset;
                d.dataSize = bytes;
                f.details = d;
                try {
                    m_frames.push_back(std::move(f));
                } catch (const std::bad_alloc&) {
                    return {E_OUTOFMEMORY, "DDS: cannot allocate the frame table"};
                }
                offset += bytes;
            }
        }
    }
    // Offsets stay far below 2^64: at most 2^16 surfaces of at most 2^28 pixels x 16 bytes.
    if (m_frames.empty() || std::get<DdsFrameFacts>(m_frames[0].details).dataOffset +
                                    std::get<DdsFrameFacts>(m_frames[0].details).dataSize >
                                source().size()) {
        // Opening demands the first surface only. A file cut short further on still opens, and
        // decodeNative reports the surfaces that are missing.
        return {WINCODEC_ERR_STREAMREAD, "DDS: the file is shorter than its first surface"};
    }
    return Status::ok();
}

Result<std::uint32_t> DdsDecoder::frameIndex(std::uint32_t arrayIndex, std::uint32_t mipLevel,
                                             std::uint32_t sliceIndex) const {
    const DdsParameters& p = parameters();
    // The mip level is tested before it is used as a shift count, so the order of these conditions
    // matters.
    if (arrayIndex >= p.arraySize || mipLevel >= p.mipLevels || sliceIndex >= std::max(1u, p.depth >> mipLevel)) {
        return Status{E_INVALIDARG, "DDS: no surface at that array index, mip level and slice"};
    }
    std::uint32_t index = 0;
    for (std::uint32_t m = 0; m < p.mipLevels; ++m) index += std::max(1u, p.depth >> m);
    // Skips the whole elements in front, then the larger mips of this one. With depth 4 and 3
    // mips, element 0, mip 1, slice 1 is frame 4 + 1 = 5. The limit in addFrames keeps the product
    // within 32 bits.
    index *= arrayIndex;
    for (std::uint32_t m = 0; m < mipLevel; ++m) index += std::max(1u, p.depth >> m);
    return index + sliceIndex;
}

Status DdsDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    const FrameFacts& f = m_frames[frame];
    const DdsFrameFacts& d = std::get<DdsFrameFacts>(f.details);
    // Compared with the file size before the allocation, so a header claiming a huge surface fails
    // here without reserving memory for it.
    if (d.dataOffset + d.dataSize > source().size()) return {WINCODEC_ERR_STREAMREAD, "DDS: surface data is cut short"};
    std::vector<std::uint8_t> stored;
    try {
        stored.resize(static_cast<std::size_t>(d.dataSize));
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, "DDS: cannot allocate the surface"};
    }
    if (!source().readAt(d.dataOffset, stored.data(), stored.size()))
        return {WINCODEC_ERR_STREAMREAD, "DDS: cannot read the surface"};
    if (d.blockCompressed) {
        decodeBcSurface(bcFormat(parameters().dxgiFormat), stored.data(), f.width, f.height, dst, stride);
        return Status::ok();
    }
    // Stored rows follow each other without padding, matching surfaceBytes, while the caller's
    // rows are stride bytes apart.
    const std::size_t row = static_cast<std::size_t>(rowBytes(f.layout, f.width));
    for (std::uint32_t y = 0; y < f.height; ++y) std::memcpy(dst + y * stride, stored.data() + y * row, row);
    return Status::ok();
}

}  // namespace imaging::codecs
