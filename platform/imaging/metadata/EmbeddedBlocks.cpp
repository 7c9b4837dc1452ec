#include "platform/imaging/metadata/EmbeddedBlocks.h"

#include <cstring>
#include <string>

#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/imaging/metadata/XmpPacket.h"
#include "platform/runtime/hstring.h"

namespace imaging::metadata {
namespace {

constexpr std::uint16_t kIptcResource = 1028;
constexpr std::size_t kMaxDatasets = 1 << 16;

struct Dataset {
    std::uint8_t number;
    std::u16string_view name;
    bool repeatable;
};

// Record 2, the application record, as WIC names its datasets.
constexpr Dataset kDatasets[] = {
    {0, u"Record Version", false},
    {5, u"Object Name", false},
    {7, u"Edit Status", false},
    {10, u"Urgency", false},
    {15, u"Category", false},
    {20, u"Supplemental Category", true},
    {25, u"Keywords", true},
    {40, u"Special Instructions", false},
    {55, u"Date Created", false},
    {60, u"Time Created", false},
    {62, u"Digital Creation Date", false},
    {63, u"Digital Creation Time", false},
    {65, u"Originating Program", false},
    {70, u"Program Version", false},
    {80, u"By-line", true},
    {85, u"By-line Title", true},
    {90, u"City", false},
    {92, u"Sub-location", false},
    {95, u"Province-State", false},
    {100, u"Country-Primary Location Code", false},
    {101, u"Country-Primary Location Name", false},
    {103, u"Original Transmission Reference", false},
    {105, u"Headline", false},
    {110, u"Credit", false},
    {115, u"Source", false},
    {116, u"Copyright Notice", false},
    {118, u"Contact", true},
    {120, u"Caption", false},
    {122, u"Writer-Editor", true},
};

const Dataset* datasetOf(std::uint8_t number) {
    for (const Dataset& d : kDatasets)
        if (d.number == number) return &d;
    return nullptr;
}

const Dataset* datasetNamed(const PropValue& id) {
    for (const Dataset& d : kDatasets)
        if (id.matches(PropValue::wide(d.name))) return &d;
    return nullptr;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A string value's UTF-8 bytes: IIM text is written as UTF-8 (announced by 1:90).
std::string textOf(const PROPVARIANT& v) {
    if (v.vt == VT_LPSTR && v.pszVal) return v.pszVal;
    if (v.vt == VT_LPWSTR && v.pwszVal) return rt::utf16_to_utf8(v.pwszVal);
    return {};
}

void putDataset(std::vector<std::uint8_t>& out, std::uint8_t record, std::uint8_t number,
                std::span<const std::uint8_t> data) {
    out.push_back(0x1C);
    out.push_back(record);
    out.push_back(number);
    if (data.size() < 0x8000) {
        put16(out, static_cast<std::uint16_t>(data.size()));
    } else {
        put16(out, 0x8004);  // extended: four bytes of length follow
        put32(out, static_cast<std::uint32_t>(data.size()));
    }
    out.insert(out.end(), data.begin(), data.end());
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

BlockPtr parseIptc(std::span<const std::uint8_t> bytes) {
    auto block = std::make_shared<MetadataBlock>(GUID_MetadataFormatIPTC, u"iptc");
    std::vector<std::pair<const Dataset*, std::vector<std::string>>> repeated;
    std::size_t at = 0, count = 0;
    while (at + 5 <= bytes.size()) {
        if (bytes[at] != 0x1C) break;  // padding after the last dataset
        if (++count > kMaxDatasets) return nullptr;
        const std::uint8_t record = bytes[at + 1], number = bytes[at + 2];
        std::uint64_t size = be16(&bytes[at + 3]);
        at += 5;
        if (size & 0x8000) {
            const std::size_t lengthBytes = size & 0x7FFF;
            if (lengthBytes == 0 || lengthBytes > 4 || at + lengthBytes > bytes.size()) return nullptr;
            size = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i) size = size << 8 | bytes[at + i];
            at += lengthBytes;
        }
        if (size > bytes.size() - at) return nullptr;
        const auto data = bytes.subspan(at, static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        const Dataset* d = record == 2 ? datasetOf(number) : nullptr;
        const std::string text(data.begin(), data.end());
        if (d && d->number == 0) {
            block->add(PropValue::wide(d->name), PropValue::ui2(data.size() >= 2 ? be16(data.data()) : 0));
        } else if (d && d->repeatable) {
            auto it = repeated.begin();
            while (it != repeated.end() && it->first != d) ++it;
            if (it == repeated.end()) {
                repeated.push_back({d, {}});
                it = repeated.end() - 1;
                block->add(PropValue::wide(d->name), {});  // keeps the first one's place
            }
            it->second.push_back(text);
        } else if (d) {
            block->set(PropValue::wide(d->name), PropValue::ansi(text));
        } else {
            block->set(PropValue::ui2(static_cast<std::uint16_t>(record << 8 | number)), PropValue::blob(data));
        }
    }
    for (const auto& [d, values] : repeated) block->set(PropValue::wide(d->name), PropValue::ansiVector(values));
    return block;
}

std::vector<std::uint8_t> serializeIptc(const MetadataBlock& iptc) {
    std::vector<std::uint8_t> out;
    const std::uint8_t version[2] = {0, 4};
    putDataset(out, 1, 90, bytesOf("\x1B%G"));
    putDataset(out, 2, 0, version);
    for (const MetadataItem& item : iptc.items()) {
        if (item.block) continue;
        const PROPVARIANT& v = item.value.get();
        if (const Dataset* d = datasetNamed(item.id)) {
            if (d->number == 0) continue;
            if (v.vt == (VT_VECTOR | VT_LPSTR) || v.vt == (VT_VECTOR | VT_LPWSTR)) {
                for (ULONG i = 0; i < v.calpstr.cElems; ++i) {
                    PROPVARIANT element{};
                    element.vt = v.vt & ~VT_VECTOR;
                    element.pszVal = v.calpstr.pElems[i];
                    putDataset(out, 2, d->number, bytesOf(textOf(element)));
                }
            } else {
                putDataset(out, 2, d->number, bytesOf(textOf(v)));
            }
        } else if (item.id.type() == VT_UI2 && v.vt == VT_BLOB) {
            const std::uint16_t key = item.id.get().uiVal;
            if (key >> 8 == 1 && (key & 0xFF) == 90) continue;
            putDataset(out, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key),
                       {v.blob.pBlobData, v.blob.cbSize});
        }
    }
    return out;
}

BlockPtr parseIrb(std::span<const std::uint8_t> bytes) {
    auto block = std::make_shared<MetadataBlock>(GUID_MetadataFormatIRB, u"irb");
    std::size_t at = 0, count = 0;
    while (at + 12 <= bytes.size() && std::memcmp(&bytes[at], "8BIM", 4) == 0) {
        if (++count > kMaxDatasets) return nullptr;
        const std::uint16_t id = be16(&bytes[at + 4]);
        // The Pascal name, padded so that it and its length byte take an even count.
        const std::size_t nameBytes = (std::size_t{bytes[at + 6]} + 2) & ~std::size_t{1};
        at += 6 + nameBytes;
        if (at + 4 > bytes.size()) return nullptr;
        const std::uint32_t size = be32(&bytes[at]);
        at += 4;
        if (size > bytes.size() - at) return nullptr;
        const auto data = bytes.subspan(at, size);
        at += (std::size_t{size} + 1) & ~std::size_t{1};
        if (id == kIptcResource) {
            if (auto iptc = parseIptc(data)) {
                auto holder = std::make_shared<MetadataBlock>(GUID_MetadataFormat8BIMIPTC, u"8bimiptc");
                holder->addBlock(iptc);
                block->addBlock(holder, PropValue::ui2(id));
                continue;
            }
        }
        block->add(PropValue::ui2(id), PropValue::blob(data));
    }
    return at == 0 && !bytes.empty() ? nullptr : block;
}

std::vector<std::uint8_t> serializeIrb(const MetadataBlock& irb) {
    std::vector<std::uint8_t> out;
    auto resource = [&](std::uint16_t id, std::span<const std::uint8_t> data) {
        out.insert(out.end(), {'8', 'B', 'I', 'M'});
        put16(out, id);
        out.insert(out.end(), {0, 0});  // an empty name, padded
        put32(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1) out.push_back(0);
    };
    for (const MetadataItem& item : irb.items()) {
        if (item.block && item.block->format() == GUID_MetadataFormat8BIMIPTC) {
            if (const MetadataBlock* iptc = item.block->findBlock(u"iptc", 0))
                resource(kIptcResource, serializeIptc(*iptc));
        } else if (!item.block && item.id.type() == VT_UI2 && item.value.type() == VT_BLOB) {
            const BLOB& b = item.value.get().blob;
            resource(item.id.get().uiVal, {b.pBlobData, b.cbSize});
        }
    }
    return out;
}

std::vector<std::uint8_t> serializeEmbedded(const MetadataBlock& block) {
    if (block.format() == GUID_MetadataFormatXMP) return serializeXmp(block);
    if (block.format() == GUID_MetadataFormatIPTC) return serializeIptc(block);
    if (block.format() == GUID_MetadataFormatIRB) return serializeIrb(block);
    return {};
}

}  // namespace imaging::metadata
