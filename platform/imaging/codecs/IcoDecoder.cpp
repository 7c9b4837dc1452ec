/*
 * Parses an icon or cursor directory and decodes its entries, each from its own in-memory copy.
 * Opening validates the entries in order and appends to m_frames and m_entries together, so one
 * frame index serves both. Decoding then goes to the PNG decoder or the bitmap, whichever that
 * entry holds, and no longer reads the source. One bad entry fails the whole open.
 */
#include "platform/imaging/codecs/IcoDecoder.h"

#include <new>
#include <string>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/MemoryByteSource.h"
#include "platform/imaging/codecs/PngDecoder.h"

namespace imaging::codecs {
namespace {

constexpr std::uint16_t kMaxEntries = 1024;

}  // namespace

// A zero entry count is refused here, so readEntries always has at least one entry to load.
bool IcoDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 6 && le16(head.data()) == 0 && (le16(head.data() + 2) == 1 || le16(head.data() + 2) == 2) &&
           le16(head.data() + 4) != 0;
}

Result<std::unique_ptr<Decoder>> IcoDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<IcoDecoder> decoder(new IcoDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->readEntries());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status IcoDecoder::readEntries() {
    std::uint8_t dir[6];
    if (!source().readAt(0, dir, sizeof dir) || !sniff(dir)) return {WINCODEC_ERR_BADHEADER, "not an icon file"};
    const std::uint16_t count = le16(dir + 4);
    if (count > kMaxEntries) return {WINCODEC_ERR_BADHEADER, "ICO: too many entries"};
    std::uint64_t totalBytes = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t e[16];
        if (!source().readAt(6 + std::uint64_t(i) * 16, e, sizeof e))
            return {WINCODEC_ERR_BADHEADER, "ICO: directory is truncated"};
        IcoFacts ico;
        // Type 2 marks a cursor, whose words at 4 and 6 are the hotspot; for an icon they are
        // planes and bit count.
        ico.cursor = le16(dir + 2) == 2;
        ico.entryWidth = e[0];
        ico.entryHeight = e[1];
        ico.colorCount = e[2];
        ico.planesOrHotspotX = le16(e + 4);
        ico.bitCountOrHotspotY = le16(e + 6);
        ico.bytes = le32(e + 8);
        ico.offset = le32(e + 12);
        const std::string where = "ICO entry " + std::to_string(i);
        // Summed in 64 bits because offset and size are both 32-bit: 0xFFFFFFF0 + 0x20 would wrap
        // to 0x10 and pass.
        if (ico.bytes < 16 || std::uint64_t(ico.offset) + ico.bytes > source().size()) {
            return {WINCODEC_ERR_BADHEADER, where + " lies outside the file"};
        }
        // Entries never share bytes, so together they cannot exceed the file; this bounds the copies.
        totalBytes += ico.bytes;
        // In a 1000-byte file, two entries of 600 bytes each pass the range check, but the second
        // brings the total to 1200 and is refused before its copy is allocated.
        if (totalBytes > source().size()) return {WINCODEC_ERR_BADHEADER, where + " overlaps another"};
        std::vector<std::uint8_t> bytes;
        try {
            bytes.resize(ico.bytes);
        } catch (const std::bad_alloc&) {
            return {E_OUTOFMEMORY, where + " cannot be read"};
        }
        if (!source().readAt(ico.offset, bytes.data(), bytes.size()))
            return {WINCODEC_ERR_STREAMREAD, where + " is truncated"};

        Entry entry;
        FrameFacts facts;
        // Must run before the move below, which empties bytes.
        ico.png = PngDecoder::sniff(bytes);
        entry.bytes = std::make_shared<MemoryByteSource>(std::move(bytes));
        if (ico.png) {
            auto png = PngDecoder::openAsBgra(entry.bytes);
            if (!png.isOk()) return png.status();
            // Size and layout come from the image itself, not from the directory's one-byte width
            // and height.
            facts = *png.value()->frame(0).value();
            entry.png = std::move(png).value();
        } else {
            auto dib = DibImage::parse(*entry.bytes, 0, 0, true);
            if (!dib.isOk()) return dib.status();
            facts.width = dib->width();
            facts.height = dib->height();
            facts.layout = PixelLayout::BGRA32;
            entry.dib.emplace(std::move(dib).value());
        }
        // For a PNG entry this replaces the details copied from its own frame.
        facts.details = ico;
        m_frames.push_back(std::move(facts));
        m_entries.push_back(std::move(entry));
    }
    m_container.codec = CodecKind::Ico;
    m_container.frameCount = count;
    return Status::ok();
}

Status IcoDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    Entry& entry = m_entries[frame];
    if (entry.png) {
        const FrameFacts& f = m_frames[frame];
        const std::uint64_t row = rowBytes(f.layout, f.width);
        // The last row needs no padding after it: 32x32 at stride 136 gives 136 * 31 + 128 = 4344
        // bytes.
        return entry.png->decodeInto(0, PixelLayout::BGRA32, static_cast<std::uint32_t>(stride),
                                     {dst, static_cast<std::size_t>(stride * (f.height - 1) + row)});
    }
    return entry.dib->decodeIcon(*entry.bytes, dst, stride);
}

}  // namespace imaging::codecs
