/*
 * Writes single or animated GIFs through giflib, whose output callback passes the bytes to the
 * sink. The first begin opens the file and writes the screen, the global colour table, the
 * application extensions and the container's comments. Each frame then puts out its own comments,
 * its graphic control extension, an image descriptor and its rows, and finish drops its colour
 * table. commit closes the file, which adds the trailer, and flushes. Positions, delays and the
 * like come from the metadata trees, with fallbacks where a tree has no usable value.
 */
#include "platform/imaging/encoders/GifEncoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace imaging::encoders {
namespace {

constexpr VARTYPE kBytes = VT_VECTOR | VT_UI1;

// A plain value of the tree's first block of that name, as the GIF readers name them.
const metadata::PropValue* valueOf(const metadata::MetadataBlock* tree, std::u16string_view block,
                                   std::u16string_view name, std::uint32_t index = 0) {
    // A missing tree, block or item gives null, and so does an item that is itself a block. The
    // pointer leads into the tree and is good only while the tree lives.
    const metadata::MetadataBlock* b = tree ? tree->findBlock(block, index) : nullptr;
    const metadata::MetadataItem* item = b ? b->findItem(metadata::PropValue::wide(name)) : nullptr;
    return item && !item->block ? &item->value : nullptr;
}

template <typename T>
T valueOr(const metadata::MetadataBlock* tree, std::u16string_view block, std::u16string_view name, T fallback) {
    const metadata::PropValue* v = valueOf(tree, block, name);
    if (!v) return fallback;
    const PROPVARIANT& p = v->get();
    // A value of a type not listed counts as absent, so the caller gets the fallback.
    switch (p.vt) {
        case VT_UI1: return static_cast<T>(p.bVal);
        case VT_UI2: return static_cast<T>(p.uiVal);
        case VT_UI4: return static_cast<T>(p.ulVal);
        case VT_BOOL: return static_cast<T>(p.boolVal != 0);
        default: return fallback;
    }
}

// The span views the tree's own memory; a missing value or one of another type gives an empty
// span.
std::span<const std::uint8_t> bytesOf(const metadata::MetadataBlock* tree, std::u16string_view block,
                                      std::u16string_view name, std::uint32_t index) {
    const metadata::PropValue* v = valueOf(tree, block, name, index);
    if (!v || v->type() != kBytes) return {};
    return {v->get().caub.pElems, v->get().caub.cElems};
}

// One index a byte, whatever the table's size.
const PixelFormatFacts& negotiate(const PixelFormatFacts*, const OptionValues&) {
    return PixelFormatFactsOf(PixelFormatId::Indexed8);
}

// Owns one giflib colour map. giflib makes its own copy of a map passed to a descriptor call, so
// this one can go at the end of the scope.
struct ColorMap {
    ColorMapObject* map = nullptr;
    ColorMap() = default;
    ColorMap(const ColorMap&) = delete;
    ColorMap& operator=(const ColorMap&) = delete;
    ~ColorMap() { GifFreeMapObject(map); }
};

// GIF tables hold a power of two entries, at least two.
bool makeMap(const std::vector<WICColor>& palette, ColorMap& out) {
    // An empty palette is a success with a null map, which giflib takes as no table.
    if (palette.empty()) return true;
    // Five colours give a table of 8, one gives 2, and anything above 256 is cut to 256. Unused
    // entries stay black.
    int size = 2;
    while (size < static_cast<int>(std::min<std::size_t>(palette.size(), 256))) size *= 2;
    std::vector<GifColorType> colors(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size() && i < colors.size(); ++i)
        colors[i] = {GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8), GifByteType(palette[i])};
    out.map = GifMakeMapObject(size, colors.data());
    return out.map != nullptr;
}

std::optional<std::uint8_t> firstTransparent(const std::vector<WICColor>& palette) {
    // Only an alpha of exactly zero counts, and entries past 256 are out of reach for a one-byte
    // index.
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
        if ((palette[i] >> 24) == 0) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

class GifWriter final : public CodecWriter {
public:
    explicit GifWriter(StreamSink& sink) : m_sink(sink) {}
    ~GifWriter() override {
        if (m_gif) {
            m_discard = true;  // an abandoned file gets no trailer
            EGifCloseFile(m_gif, nullptr);
        }
    }

    HRESULT begin(const FrameDescription& frame) override {
        const metadata::MetadataBlock* tree = frame.metadata.get();
        // GIF stores positions and sizes in 16 bits. The width and height are tested alone first,
        // so the sums cannot wrap; a left of 10 with a width of 65530 makes 65540 and is refused.
        const auto left = valueOr<std::uint16_t>(tree, u"imgdesc", u"Left", 0);
        const auto top = valueOr<std::uint16_t>(tree, u"imgdesc", u"Top", 0);
        if (frame.width > 0xFFFF || frame.height > 0xFFFF || left + frame.width > 0xFFFF || top + frame.height > 0xFFFF)
            return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
        // Only the first frame opens the file, so the screen and the container's metadata are
        // taken from its description alone.
        if (!m_gif) {
            if (const HRESULT hr = open(frame, left, top); hr < 0) return hr;
        }
        // The transparent entry must be looked up in the table the frame's indices refer to, which
        // is the container's when the frame has none.
        const std::vector<WICColor>& palette = frame.palette.empty() ? frame.containerPalette : frame.palette;
        // A graphic control extension applies to the image that follows it, so the comments go
        // before it and the descriptor right after.
        if (const HRESULT hr = writeComments(tree); hr < 0) return hr;
        if (const HRESULT hr = writeControl(tree, palette); hr < 0) return hr;
        ColorMap local;
        // A palette equal to the container's needs no local table; the global one already serves.
        const bool own = !frame.palette.empty() && frame.palette != frame.containerPalette;
        if (own && !makeMap(frame.palette, local)) return E_OUTOFMEMORY;
        // The false means not interlaced, so rows go out in the order they arrive and may come in
        // several batches.
        if (EGifPutImageDesc(m_gif, left, top, static_cast<int>(frame.width), static_cast<int>(frame.height), false,
                             local.map) == GIF_ERROR)
            return failure();
        m_width = frame.width;
        return S_OK;
    }

    HRESULT writeRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        for (std::uint32_t r = 0; r < count; ++r) {
            // giflib masks the line in place, so it gets a copy.
            m_line.assign(rows + stride * r, rows + stride * r + m_width);
            if (EGifPutLine(m_gif, m_line.data(), static_cast<int>(m_width)) == GIF_ERROR) return failure();
        }
        return S_OK;
    }

    // giflib forgets a frame's local table when the next frame has none, so it goes here.
    HRESULT finish() override {
        // The pointer is cleared as well as freed, or giflib would free the same map again when
        // the file is closed.
        GifFreeMapObject(std::exchange(m_gif->Image.ColorMap, nullptr));
        return S_OK;
    }

    HRESULT commit() override {
        int error = 0;
        // Closing frees the giflib handle, so m_gif is cleared first and the destructor does not
        // close it a second time.
        GifFileType* gif = std::exchange(m_gif, nullptr);
        if (EGifCloseFile(gif, &error) == GIF_ERROR) return failure();
        return m_sink.flush() ? S_OK : m_sink.error();
    }

private:
    static int onWrite(GifFileType* gif, const GifByteType* data, int size) {
        auto* self = static_cast<GifWriter*>(gif->UserData);
        // Claiming that all bytes were written lets giflib finish closing while nothing reaches
        // the sink.
        if (self->m_discard) return size;
        // giflib takes a count other than size as a write error.
        return self->m_sink.write(data, static_cast<std::size_t>(size)) ? size : 0;
    }

    // The sink's own error says more, so it comes first; E_FAIL is left for failures inside
    // giflib.
    [[nodiscard]] HRESULT failure() const { return m_sink.error() < 0 ? m_sink.error() : E_FAIL; }

    // The header, logical screen and application extensions, before the first frame.
    [[nodiscard]] HRESULT open(const FrameDescription& frame, std::uint16_t left, std::uint16_t top) {
        int error = 0;
        m_gif = EGifOpen(this, onWrite, &error);
        if (!m_gif) return E_OUTOFMEMORY;
        // Extensions need version 89a, and the version has to be set before the screen descriptor
        // call writes the header.
        EGifSetGifVersion(m_gif, true);
        const metadata::MetadataBlock* tree = frame.containerMetadata.get();
        ColorMap global;
        if (!makeMap(frame.containerPalette, global)) return E_OUTOFMEMORY;
        // The screen holds the first frame unless the encoder's writer says otherwise.
        const int width = valueOr<int>(tree, u"logscrdesc", u"Width", left + static_cast<int>(frame.width));
        const int height = valueOr<int>(tree, u"logscrdesc", u"Height", top + static_cast<int>(frame.height));
        const int background = valueOr<int>(tree, u"logscrdesc", u"BackgroundColorIndex", 0);
        if (EGifPutScreenDesc(m_gif, width, height, 8, background, global.map) == GIF_ERROR) return failure();
        for (std::uint32_t i = 0; tree && tree->findBlock(u"appext", i); ++i) {
            const auto application = bytesOf(tree, u"appext", u"Application", i);
            // A block without its identifier is skipped whole, before a leader has gone out.
            if (application.empty()) continue;
            if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
                EGifPutExtensionBlock(m_gif, static_cast<int>(std::min<std::size_t>(application.size(), 255)),
                                      application.data()) == GIF_ERROR)
                return failure();
            // The data as the readers give it: sub-blocks each led by its size, up to a zero size.
            const auto data = bytesOf(tree, u"appext", u"Data", i);
            // The bytes 3, 1, 0, 0, 0 give one sub-block of 3 and stop at the final zero.
            for (std::size_t at = 0; at < data.size() && data[at] != 0;) {
                // A size that runs past the end is cut to what is left: 5, 1 gives a sub-block of
                // one byte.
                const std::size_t size = std::min<std::size_t>(data[at], data.size() - at - 1);
                if (EGifPutExtensionBlock(m_gif, static_cast<int>(size), data.data() + at + 1) == GIF_ERROR)
                    return failure();
                at += 1 + size;
            }
            if (EGifPutExtensionTrailer(m_gif) == GIF_ERROR) return failure();
        }
        return writeComments(tree);
    }

    [[nodiscard]] HRESULT writeComments(const metadata::MetadataBlock* tree) {
        for (std::uint32_t i = 0; tree && tree->findBlock(u"commentext", i); ++i) {
            const metadata::PropValue* text = valueOf(tree, u"commentext", u"TextEntry", i);
            if (!text || text->type() != VT_LPSTR || !text->get().pszVal) continue;
            const std::string_view comment(text->get().pszVal);
            if (EGifPutExtensionLeader(m_gif, COMMENT_EXT_FUNC_CODE) == GIF_ERROR) return failure();
            // Text is split into sub-blocks of up to 255 bytes, so 600 characters go out as 255,
            // 255 and 90.
            for (std::size_t at = 0; at < comment.size(); at += 255)
                if (EGifPutExtensionBlock(m_gif, static_cast<int>(std::min<std::size_t>(255, comment.size() - at)),
                                          comment.data() + at) == GIF_ERROR)
                    return failure();
            // The trailer is the zero-length sub-block that ends the extension.
            if (EGifPutExtensionTrailer(m_gif) == GIF_ERROR) return failure();
        }
        return S_OK;
    }

    // A graphic control extension when the frame's writer has one or its palette has a transparent
    // entry, which becomes the transparent index unless the writer says otherwise.
    [[nodiscard]] HRESULT writeControl(const metadata::MetadataBlock* tree, const std::vector<WICColor>& palette) {
        const bool any = tree && tree->findBlock(u"grctlext", 0);
        const auto transparent = firstTransparent(palette);
        if (!any && !transparent) return S_OK;
        const bool flag = valueOr<bool>(tree, u"grctlext", u"TransparencyFlag", transparent.has_value());
        const auto index = valueOr<std::uint8_t>(tree, u"grctlext", u"TransparentColorIndex", transparent.value_or(0));
        const auto delay = valueOr<std::uint16_t>(tree, u"grctlext", u"Delay", 0);
        const auto disposal = valueOr<std::uint8_t>(tree, u"grctlext", u"Disposal", 0);
        const bool userInput = valueOr<bool>(tree, u"grctlext", u"UserInputFlag", false);
        // The first byte packs the disposal in bits 2 to 4, user input in bit 1 and transparency
        // in bit 0, so disposal 2 with transparency is 9. The delay, in hundredths of a second,
        // goes low byte first: 300 becomes 2C 01.
        const GifByteType bytes[4] = {GifByteType(((disposal & 7) << 2) | (userInput ? 2 : 0) | (flag ? 1 : 0)),
                                      GifByteType(delay & 0xFF), GifByteType(delay >> 8), index};
        return EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes) == GIF_ERROR ? failure() : S_OK;
    }

    StreamSink& m_sink;
    GifFileType* m_gif = nullptr;
    bool m_discard = false;
    std::uint32_t m_width = 0;
    std::vector<GifPixelType> m_line;
};

// Rows are compressed as they come, so the writer does not need the whole image.
bool never(const OptionValues&) { return false; }

std::unique_ptr<CodecWriter> makeWriter(StreamSink& sink, const OptionValues&) {
    return std::make_unique<GifWriter>(sink);
}

}  // namespace

const CodecDescription& GifCodec() {
    // The limit of 0xFFFF matches the 16-bit size fields. The last true lets the encoder's own
    // palette through, which becomes the global table.
    static const CodecDescription codec{
        {}, negotiate, true, true, 0xFFFF, never, u"", makeWriter, true,
    };
    return codec;
}

}  // namespace imaging::encoders
