#include "platform/imaging/metadata/PngChunks.h"

#include <string>

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/TiffWriter.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/runtime/hstring.h"

namespace imaging::metadata {
namespace {

std::string utf8(const PropValue& v) {
    const PROPVARIANT& p = v.get();
    if (p.vt == VT_LPSTR && p.pszVal) return p.pszVal;
    if (p.vt == VT_LPWSTR && p.pwszVal) return rt::utf16_to_utf8(p.pwszVal);
    return {};
}

std::string itemText(const MetadataBlock& block, std::u16string_view name) {
    const MetadataItem* item = block.findItem(PropValue::wide(name));
    return item ? utf8(item->value) : std::string();
}

std::uint32_t itemNumber(const MetadataBlock& block, std::u16string_view name) {
    const MetadataItem* item = block.findItem(PropValue::wide(name));
    if (!item) return 0;
    const PROPVARIANT& p = item->value.get();
    switch (p.vt) {
        case VT_UI1: return p.bVal;
        case VT_UI2: return p.uiVal;
        case VT_UI4: return p.ulVal;
        default: return 0;
    }
}

// Keywords are 1-79 Latin-1 characters; others cannot be written.
bool validKeyword(const std::string& k) { return !k.empty() && k.size() < 80 && k.find('\0') == std::string::npos; }

void append(std::vector<std::uint8_t>& out, const std::string& s, bool nul) {
    out.insert(out.end(), s.begin(), s.end());
    if (nul) out.push_back(0);
}

PngChunk iTXt(const std::string& keyword, const std::string& language, const std::string& translated,
              const std::string& text) {
    PngChunk c{{'i', 'T', 'X', 't', 0}, {}};
    append(c.data, keyword, true);
    c.data.push_back(0);  // not compressed
    c.data.push_back(0);
    append(c.data, language, true);
    append(c.data, translated, true);
    append(c.data, text, false);
    return c;
}

}  // namespace

std::vector<PngChunk> pngMetadataChunks(const MetadataBlock& tree, std::optional<std::size_t> xmpPacketSize) {
    std::vector<PngChunk> chunks;
    // A reader's tree holds the packet twice, as its iTXt text and parsed; the parsed block is the
    // one edits change, so the text is not written beside it.
    bool parsedXmp = false;
    for (const MetadataItem& item : tree.items())
        parsedXmp = parsedXmp || (item.block && item.block->format() == GUID_MetadataFormatXMP);
    for (const MetadataItem& item : tree.items()) {
        if (!item.block) continue;
        const MetadataBlock& b = *item.block;
        if (b.format() == GUID_MetadataFormatChunktEXt) {
            for (const MetadataItem& text : b.items()) {
                const std::string keyword = utf8(text.id);
                if (text.block || !validKeyword(keyword)) continue;
                PngChunk c{{'t', 'E', 'X', 't', 0}, {}};
                append(c.data, keyword, true);
                append(c.data, utf8(text.value), false);
                chunks.push_back(std::move(c));
            }
        } else if (b.format() == GUID_MetadataFormatChunkiTXt) {
            const std::string keyword = itemText(b, u"Keyword");
            if (validKeyword(keyword) && !(parsedXmp && keyword == kPngXmpKeyword))
                chunks.push_back(iTXt(keyword, itemText(b, u"LanguageTag"), itemText(b, u"TranslatedKeyword"),
                                      itemText(b, u"TextEntry")));
        } else if (b.format() == GUID_MetadataFormatChunktIME) {
            PngChunk c{{'t', 'I', 'M', 'E', 0}, {}};
            const std::uint32_t year = itemNumber(b, u"Year");
            c.data = {static_cast<std::uint8_t>(year >> 8), static_cast<std::uint8_t>(year)};
            for (std::u16string_view n : {u"Month", u"Day", u"Hour", u"Minute", u"Second"})
                c.data.push_back(static_cast<std::uint8_t>(itemNumber(b, n)));
            chunks.push_back(std::move(c));
        } else if (b.format() == GUID_MetadataFormatIfd) {
            if (auto tiff = buildTiff(b); !tiff.empty()) chunks.push_back({{'e', 'X', 'I', 'f', 0}, std::move(tiff)});
        } else if (b.format() == GUID_MetadataFormatXMP) {
            const auto packet = serializeXmp(b, xmpPacketSize);
            if (!packet.empty())
                chunks.push_back(iTXt(std::string(kPngXmpKeyword), "", "", std::string(packet.begin(), packet.end())));
        }
    }
    return chunks;
}

PngColourChunks pngColourChunks(const MetadataBlock& tree) {
    static constexpr std::u16string_view kChromaticities[8] = {u"WhitePointX", u"WhitePointY", u"RedX",  u"RedY",
                                                               u"GreenX",      u"GreenY",      u"BlueX", u"BlueY"};
    PngColourChunks colour;
    for (const MetadataItem& item : tree.items()) {
        if (!item.block) continue;
        const MetadataBlock& b = *item.block;
        if (b.format() == GUID_MetadataFormatChunkgAMA) {
            colour.gamma = itemNumber(b, u"ImageGamma");
        } else if (b.format() == GUID_MetadataFormatChunkcHRM) {
            std::array<std::uint32_t, 8> values{};
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = itemNumber(b, kChromaticities[i]);
            colour.chromaticities = values;
        } else if (b.format() == GUID_MetadataFormatChunksRGB) {
            colour.srgbIntent = static_cast<std::uint8_t>(itemNumber(b, u"RenderingIntent"));
        }
    }
    return colour;
}

}  // namespace imaging::metadata
