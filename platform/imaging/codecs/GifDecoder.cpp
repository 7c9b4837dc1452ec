/*
 * Opens GIF files through giflib and turns them into frame and container facts first, pixels
 * later. Opening walks the stream once from start to end: extensions collect in a pending record,
 * the next image takes that record over, and the compressed raster is skipped. The walk also
 * leaves two positions behind, the end of the file's prefix and each image's descriptor offset.
 * Decoding a frame relies on both: a fresh giflib handle is fed the prefix and then bytes from
 * that descriptor on, so a scan must have succeeded before any pixel is requested.
 */
#include "platform/imaging/codecs/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/imaging/codecs/Bytes.h"
#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {
namespace {

// Reaching this limit fails the whole open; the frames gathered so far are not kept.
constexpr std::uint32_t kMaxFrames = 1u << 16;
// An LZW code of at most 12 bits stands for at most 4096 pixels.
constexpr std::uint64_t kMaxLzwRatio = 4096;

// Feeds giflib; when jumpTo is set, the bytes after the file's prefix are taken from there, so
// one image can be decoded without reading those before it.
struct ReadState {
    ByteSource* source = nullptr;
    std::uint64_t prefixEnd = 0;
    // 0 means no jump is due. readGif clears it after seeking, so the jump happens once per open.
    std::uint64_t jumpTo = 0;
    // Set by a short read; Reader::fail then reports a stream read error instead of the
    // corrupt-data code it was given.
    bool hitEnd = false;
};

// Read callback for giflib. It loops until the request is filled, because the source may return
// fewer bytes than asked and because one request may straddle the jump. A short count tells giflib
// that the read failed.
int readGif(GifFileType* gif, GifByteType* out, int length) {
    auto& st = *static_cast<ReadState*>(gif->UserData);
    std::size_t done = 0;
    while (done < std::size_t(length)) {
        if (st.jumpTo != 0 && st.source->position() >= st.prefixEnd) {
            if (!st.source->seek(st.jumpTo)) break;
            st.jumpTo = 0;
        }
        std::size_t want = std::size_t(length) - done;
        // Stops the read at the prefix end so the rest comes from the jump target. With prefixEnd
        // 781, position 780 and a request of 3, one byte is read here, then the loop seeks and
        // reads two from jumpTo.
        if (st.jumpTo != 0) want = std::min<std::uint64_t>(want, st.prefixEnd - st.source->position());
        const std::size_t n = st.source->read(out + done, want);
        if (n == 0) break;
        done += n;
    }
    if (done < std::size_t(length)) st.hitEnd = true;
    return static_cast<int>(done);
}

// Owns one giflib handle and the state its callback uses. giflib keeps a pointer to m_state, and
// the destructor closes the handle, so a copy would share the first and close the second twice.
class Reader {
public:
    explicit Reader(ByteSource& source) { m_state.source = &source; }
    ~Reader() {
        int error = 0;
        if (m_gif) DGifCloseFile(m_gif, &error);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Status open(std::uint64_t prefixEnd = 0, std::uint64_t jumpTo = 0) {
        if (!m_state.source->seek(0)) return {WINCODEC_ERR_STREAMREAD, "cannot rewind the stream"};
        // Both must be set before DGifOpen, which already reads the signature and screen
        // descriptor through readGif.
        m_state.prefixEnd = prefixEnd;
        m_state.jumpTo = jumpTo;
        int error = 0;
        m_gif = DGifOpen(&m_state, readGif, &error);
        // There is no handle to ask for its error here, so the local code is passed on.
        if (!m_gif) return fail(error, WINCODEC_ERR_BADHEADER);
        return Status::ok();
    }

    Status fail(HRESULT corrupt) const { return fail(m_gif ? m_gif->Error : 0, corrupt); }
    Status fail(int error, HRESULT corrupt) const {
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return {E_OUTOFMEMORY, "GIF: out of memory"};
        const char* text = GifErrorString(error);
        // GifErrorString returns null for codes it doesn't know, hence the fallback text.
        return {m_state.hitEnd ? WINCODEC_ERR_STREAMREAD : corrupt, std::string("GIF: ") + (text ? text : "error")};
    }

    GifFileType* gif() const { return m_gif; }

private:
    ReadState m_state;
    GifFileType* m_gif = nullptr;
};

std::vector<PaletteEntry> paletteOf(const ColorMapObject* map) {
    std::vector<PaletteEntry> palette;
    if (!map || !map->Colors) return palette;
    for (int i = 0; i < map->ColorCount; ++i) {
        palette.push_back({map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0xFF});
    }
    return palette;
}

// Looks for a sub-block with id 1 followed by a little-endian count: bytes 01 05 00 give 5. Other
// applications, or a block that is too short, give no value.
std::optional<std::uint16_t> loopCountOf(const GifApplicationExtension& app) {
    if (app.identifier != "NETSCAPE2.0" && app.identifier != "ANIMEXTS1.0") return std::nullopt;
    for (const auto& block : app.subBlocks) {
        if (block.size() >= 3 && block[0] == 1) return le16(block.data() + 1);
    }
    return std::nullopt;
}

}  // namespace

bool GifDecoder::sniff(std::span<const std::uint8_t> head) {
    return head.size() >= 6 &&
           (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

Result<std::unique_ptr<Decoder>> GifDecoder::open(std::shared_ptr<ByteSource> source) {
    std::unique_ptr<GifDecoder> decoder(new GifDecoder(std::move(source)));
    CODEC_RETURN_IF_FAILED(decoder->scan());
    return std::unique_ptr<Decoder>(std::move(decoder));
}

Status GifDecoder::scan() {
    std::uint8_t head[6] = {};
    if (!source().readAt(0, head, sizeof head) || !sniff(head)) return {WINCODEC_ERR_BADHEADER, "not a GIF file"};
    Reader reader(source());
    CODEC_RETURN_IF_FAILED(reader.open());
    GifFileType* gif = reader.gif();
    // giflib has now consumed the signature, screen descriptor and global colour table, and
    // readGif takes no more than requested, so the position is exactly the prefix end.
    m_prefixBytes = source().position();

    GifContainerFacts facts;
    facts.version.assign(reinterpret_cast<const char*>(head) + 3, 3);
    GifLogicalScreen& screen = facts.screen;
    screen.width = static_cast<std::uint16_t>(gif->SWidth);
    screen.height = static_cast<std::uint16_t>(gif->SHeight);
    screen.globalColorTableFlag = gif->SColorMap != nullptr;
    screen.colorResolution = static_cast<std::uint8_t>(gif->SColorResolution - 1);
    screen.sortFlag = gif->SColorMap && gif->SColorMap->SortFlag;
    // giflib holds the field plus one; subtracting restores the stored value. A 256-entry table
    // has BitsPerPixel 8 and is kept as 7.
    screen.globalColorTableSize = gif->SColorMap ? static_cast<std::uint8_t>(gif->SColorMap->BitsPerPixel - 1) : 0;
    screen.backgroundIndex = static_cast<std::uint8_t>(gif->SBackGroundColor);
    screen.pixelAspectRatio = gif->AspectByte;
    facts.globalColorTable = paletteOf(gif->SColorMap);

    GifFrameFacts pending;  // extensions gathered for the next image
    Status stopped = Status::ok();
    bool done = false;
    // Records the error while giflib still holds it and ends both the block loops and the outer
    // loop. Whether it fails the open is decided after the loop.
    auto stop = [&] {
        stopped = reader.fail(WINCODEC_ERR_BADHEADER);
        done = true;
    };
    while (!done) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            stop();
            break;
        }
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (m_frames.size() >= kMaxFrames) return {E_OUTOFMEMORY, "GIF has too many frames"};
                // Reading the record type consumed the ',' introducer, so the descriptor starts
                // one byte back. decodeNative jumps here and needs that byte to see an image
                // record.
                pending.descriptorOffset = source().position() - 1;
                if (DGifGetImageDesc(gif) == GIF_ERROR) {
                    stop();
                    break;
                }
                const GifImageDesc& d = gif->Image;
                GifImageDescriptor& desc = pending.descriptor;
                desc.left = static_cast<std::uint16_t>(d.Left);
                desc.top = static_cast<std::uint16_t>(d.Top);
                desc.width = static_cast<std::uint16_t>(d.Width);
                desc.height = static_cast<std::uint16_t>(d.Height);
                desc.interlace = d.Interlace;
                desc.localColorTableFlag = d.ColorMap != nullptr;
                desc.sortFlag = d.ColorMap && d.ColorMap->SortFlag;
                desc.localColorTableSize = d.ColorMap ? static_cast<std::uint8_t>(d.ColorMap->BitsPerPixel - 1) : 0;
                // Unlike stop(), a failed size check returns at once, even when earlier images
                // were good.
                CODEC_RETURN_IF_FAILED(Limits::checkImageSize(desc.width, desc.height));
                CODEC_RETURN_IF_FAILED(Limits::checkStoredSize(std::uint64_t(desc.width) * desc.height,
                                                               std::uint64_t(desc.width) * desc.height / kMaxLzwRatio,
                                                               source().size()));
                FrameFacts frame;
                frame.width = desc.width;
                frame.height = desc.height;
                frame.layout = PixelLayout::Indexed8;
                // A local table replaces the global one. The frame holds its own copy, so the
                // transparent entry cleared below doesn't affect other frames.
                frame.palette = d.ColorMap ? paletteOf(d.ColorMap) : facts.globalColorTable;
                if (frame.palette.empty()) {
                    // No colour table anywhere: fall back to a gray ramp so every index has a colour.
                    for (int i = 0; i < 256; ++i)
                        frame.palette.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0xFF});
                }
                // An index past the table's end is ignored; with 4 entries, index 7 leaves them
                // all opaque.
                if (pending.graphicControl && pending.graphicControl->transparencyFlag &&
                    pending.graphicControl->transparentIndex < frame.palette.size()) {
                    frame.palette[pending.graphicControl->transparentIndex].a = 0;
                }
                frame.details = std::move(pending);
                m_frames.push_back(std::move(frame));
                // A graphic control and comments belong to one image only, so the next one starts
                // with none.
                pending = {};
                // Skip the compressed raster; it is decoded when asked for.
                int codeSize = 0;
                GifByteType* block = nullptr;
                // The raster must be consumed before the next record can be read; a null block
                // marks its end. The frame is already listed, so a truncated raster ends the scan
                // but keeps the frame.
                if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) stop();
                while (!done && block) {
                    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) stop();
                }
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                    stop();
                    break;
                }
                std::vector<std::vector<std::uint8_t>> blocks;
                while (block) {
                    // The first byte of a giflib block is its length and the data follows. It is
                    // copied because the next call reuses the buffer.
                    blocks.emplace_back(block + 1, block + 1 + block[0]);
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        stop();
                        break;
                    }
                }
                if (code == GRAPHICS_EXT_FUNC_CODE && !blocks.empty() && blocks[0].size() >= 4) {
                    const std::vector<std::uint8_t>& b = blocks[0];
                    // Packed byte 0x09 gives disposal 2, no user input and transparency on. Delay
                    // bytes 0A 00 give 10, a tenth of a second. A second control before the same
                    // image replaces the first.
                    pending.graphicControl = GifGraphicControl{static_cast<std::uint8_t>((b[0] >> 2) & 7),
                                                               (b[0] & 2) != 0, (b[0] & 1) != 0, le16(&b[1]), b[3]};
                } else if (code == COMMENT_EXT_FUNC_CODE) {
                    std::string text;
                    // A sub-block holds at most 255 bytes, so longer comments arrive in pieces and
                    // are joined.
                    for (const auto& b : blocks) text.append(b.begin(), b.end());
                    pending.comments.push_back(std::move(text));
                } else if (code == APPLICATION_EXT_FUNC_CODE && !blocks.empty()) {
                    GifApplicationExtension app;
                    app.identifier.assign(blocks[0].begin(), blocks[0].end());
                    app.subBlocks.assign(blocks.begin() + 1, blocks.end());
                    // The first loop count found wins; later extensions are still stored.
                    if (!facts.loopCount) facts.loopCount = loopCountOf(app);
                    facts.applications.push_back(std::move(app));
                }
                break;
            }
            case TERMINATE_RECORD_TYPE:
            default: done = true; break;
        }
    }
    // Damage after the first image leaves the images before it usable, as viewers do.
    if (m_frames.empty() && !stopped.isOk()) return stopped;
    // Comments still pending had no image after them.
    facts.trailingComments = std::move(pending.comments);
    m_container.codec = CodecKind::Gif;
    m_container.frameCount = static_cast<std::uint32_t>(m_frames.size());
    m_container.details = std::move(facts);
    return Status::ok();
}

// Writes facts.width index bytes into each of facts.height rows, stride bytes apart. The frame
// index must be in range. On failure, rows already decoded stay in dst.
Status GifDecoder::decodeNative(std::uint32_t frame, std::uint8_t* dst, std::size_t stride) {
    const FrameFacts& facts = m_frames[frame];
    const auto& gifFacts = std::get<GifFrameFacts>(facts.details);
    Reader reader(source());
    // giflib has to parse the prefix to set up its state; the next byte it receives is this
    // frame's ',' introducer.
    CODEC_RETURN_IF_FAILED(reader.open(m_prefixBytes, gifFacts.descriptorOffset));
    GifFileType* gif = reader.gif();
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR || record != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(gif) == GIF_ERROR) {
        return reader.fail(WINCODEC_ERR_BADSTREAMDATA);
    }
    // The loop below takes its extent from the scanned facts, so giflib must expect the same size.
    if (std::uint32_t(gif->Image.Width) != facts.width || std::uint32_t(gif->Image.Height) != facts.height) {
        return {WINCODEC_ERR_BADSTREAMDATA, "GIF image descriptor changed"};
    }
    // Interlaced images store rows in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd
    // from 1.
    static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
    // For height 10 the passes write rows 0 8, then 4, then 2 6, then 1 3 5 7 9. A pass that
    // starts beyond the height writes nothing.
    static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
    const bool interlaced = gifFacts.descriptor.interlace;
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        const std::uint32_t start = interlaced ? kStart[pass] : 0;
        const std::uint32_t step = interlaced ? kStep[pass] : 1;
        for (std::uint32_t y = start; y < facts.height; y += step) {
            // giflib hands out rows in stored order, so the loop places each at its display
            // position and can't skip any.
            if (DGifGetLine(gif, dst + std::size_t(y) * stride, static_cast<int>(facts.width)) == GIF_ERROR) {
                return reader.fail(WINCODEC_ERR_BADSTREAMDATA);
            }
        }
    }
    return Status::ok();
}

}  // namespace imaging::codecs
