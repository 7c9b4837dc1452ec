/*
 * Holds a compile-time table of pixel formats and answers lookups in it by GUID, by id and by
 * decoder layout. Each row is built by entry, which also derives the default colour context, while
 * packed and same compute where the channels sit. Rows stand in PixelFormatId order, checked at
 * compile time, so an id serves directly as an index. A layout is first turned into an id, whereas
 * a GUID is searched for. ChannelMask then turns a row's channel positions into byte masks.
 */
#include "platform/imaging/PixelFormats.h"

#include <algorithm>

namespace imaging {
namespace {

using Channels = std::array<ChannelBits, 5>;
using enum PixelFormatId;
using R = WICPixelFormatNumericRepresentation;

// Channels of the given widths, packed from bit 0 in order.
constexpr Channels packed(std::initializer_list<int> widths) {
    // Value-initialised, so slots past the given widths stay {0, 0}. Five slots are enough for the
    // widest rows, CMYK plus alpha; a sixth width would index past the array, which a constant
    // expression rejects at compile time.
    Channels c{};
    std::uint16_t offset = 0;
    std::size_t i = 0;
    for (int w : widths) {
        c[i++] = {offset, static_cast<std::uint16_t>(w)};
        // The running sum places each channel right after the one before: {5, 6, 5} gives offsets
        // 0, 5 and 11, and {10, 10, 10, 2} gives 0, 10, 20 and 30. The sum is an int, hence the
        // cast back.
        offset = static_cast<std::uint16_t>(offset + w);
    }
    return c;
}

// n channels of bits each, packed from bit 0.
constexpr Channels same(int n, int bits) {
    Channels c{};
    // same(3, 8) gives offsets 0, 8 and 16. In a 32-bit format with three channels, such as BGR32,
    // bits 24 to 31 then belong to no channel and count as padding. The casts are needed because
    // braces refuse to narrow an int.
    for (int i = 0; i < n; ++i) c[i] = {static_cast<std::uint16_t>(i * bits), static_cast<std::uint16_t>(bits)};
    return c;
}

constexpr R kIndexed = WICPixelFormatNumericRepresentationIndexed;
constexpr R kUint = WICPixelFormatNumericRepresentationUnsignedInteger;
constexpr R kFixed = WICPixelFormatNumericRepresentationFixed;
constexpr R kFloat = WICPixelFormatNumericRepresentationFloat;
constexpr auto kSrgb = DefaultColorContext::Srgb;
constexpr auto kScRgb = DefaultColorContext::ScRgb;

// Builds one row from literal facts. bpp and count are passed in rather than summed from the
// channels, because padded formats have more bits than their channels cover: RGB128Float has 128
// bits per pixel but only 3 * 32 = 96 in channels. A new row must keep the three consistent by
// hand.
constexpr PixelFormatFacts entry(PixelFormatId id, const rt::guid& guid, std::string_view name, std::uint32_t bpp,
                                 std::uint32_t count, Channels channels, bool alpha, R rep, ColorModel model,
                                 bool premultiplied = false) {
    // The order of these three steps matters, as later ones override earlier ones. The number type
    // decides first: fixed and float give scRGB, the rest sRGB. CMYK32 is unsigned, so it starts
    // as sRGB and the next line replaces that. The HDR10 format has the same representation and
    // model as R10G10B10A2, so only its id can tell them apart.
    DefaultColorContext context = (rep == kFixed || rep == kFloat) ? kScRgb : kSrgb;
    if (model == ColorModel::Cmyk) context = DefaultColorContext::Cmyk;
    if (id == R10G10B10A2HDR10) context = DefaultColorContext::Hdr10;
    // Positional initialisation: the order must match the fields of PixelFormatFacts. The two
    // bools, alpha and premultiplied, would swap without a compile error.
    return {id, guid, name, bpp, count, channels, alpha, rep, model, premultiplied, context};
}

constexpr auto kIdx = ColorModel::Indexed;
constexpr auto kGray = ColorModel::Gray;
constexpr auto kRgb = ColorModel::Rgb;
constexpr auto kCmyk = ColorModel::Cmyk;

// Indexed formats report transparency: their palettes may carry alpha.
constexpr std::array<PixelFormatFacts, static_cast<std::size_t>(Count)> kCatalogue{{
    entry(Indexed1, GUID_WICPixelFormat1bppIndexed, "1bppIndexed", 1, 1, same(1, 1), true, kIndexed, kIdx),
    entry(Indexed2, GUID_WICPixelFormat2bppIndexed, "2bppIndexed", 2, 1, same(1, 2), true, kIndexed, kIdx),
    entry(Indexed4, GUID_WICPixelFormat4bppIndexed, "4bppIndexed", 4, 1, same(1, 4), true, kIndexed, kIdx),
    entry(Indexed8, GUID_WICPixelFormat8bppIndexed, "8bppIndexed", 8, 1, same(1, 8), true, kIndexed, kIdx),
    entry(BlackWhite, GUID_WICPixelFormatBlackWhite, "BlackWhite", 1, 1, same(1, 1), false, kUint, kGray),
    entry(Gray2, GUID_WICPixelFormat2bppGray, "2bppGray", 2, 1, same(1, 2), false, kUint, kGray),
    entry(Gray4, GUID_WICPixelFormat4bppGray, "4bppGray", 4, 1, same(1, 4), false, kUint, kGray),
    entry(Gray8, GUID_WICPixelFormat8bppGray, "8bppGray", 8, 1, same(1, 8), false, kUint, kGray),
    entry(Gray16, GUID_WICPixelFormat16bppGray, "16bppGray", 16, 1, same(1, 16), false, kUint, kGray),
    entry(GrayHalf16, GUID_WICPixelFormat16bppGrayHalf, "16bppGrayHalf", 16, 1, same(1, 16), false, kFloat, kGray),
    entry(GrayFixed16, GUID_WICPixelFormat16bppGrayFixedPoint, "16bppGrayFixedPoint", 16, 1, same(1, 16), false,
          kFixed, kGray),
    entry(GrayFloat32, GUID_WICPixelFormat32bppGrayFloat, "32bppGrayFloat", 32, 1, same(1, 32), false, kFloat, kGray),
    entry(GrayFixed32, GUID_WICPixelFormat32bppGrayFixedPoint, "32bppGrayFixedPoint", 32, 1, same(1, 32), false,
          kFixed, kGray),
    entry(BGR555, GUID_WICPixelFormat16bppBGR555, "16bppBGR555", 16, 3, packed({5, 5, 5}), false, kUint, kRgb),
    entry(BGR565, GUID_WICPixelFormat16bppBGR565, "16bppBGR565", 16, 3, packed({5, 6, 5}), false, kUint, kRgb),
    entry(BGRA5551, GUID_WICPixelFormat16bppBGRA5551, "16bppBGRA5551", 16, 4, packed({5, 5, 5, 1}), true, kUint, kRgb),
    entry(BGR24, GUID_WICPixelFormat24bppBGR, "24bppBGR", 24, 3, same(3, 8), false, kUint, kRgb),
    entry(RGB24, GUID_WICPixelFormat24bppRGB, "24bppRGB", 24, 3, same(3, 8), false, kUint, kRgb),
    entry(BGR32, GUID_WICPixelFormat32bppBGR, "32bppBGR", 32, 3, same(3, 8), false, kUint, kRgb),
    entry(BGRA32, GUID_WICPixelFormat32bppBGRA, "32bppBGRA", 32, 4, same(4, 8), true, kUint, kRgb),
    entry(PBGRA32, GUID_WICPixelFormat32bppPBGRA, "32bppPBGRA", 32, 4, same(4, 8), true, kUint, kRgb, true),
    entry(RGB32, GUID_WICPixelFormat32bppRGB, "32bppRGB", 32, 3, same(3, 8), false, kUint, kRgb),
    entry(RGBA32, GUID_WICPixelFormat32bppRGBA, "32bppRGBA", 32, 4, same(4, 8), true, kUint, kRgb),
    entry(PRGBA32, GUID_WICPixelFormat32bppPRGBA, "32bppPRGBA", 32, 4, same(4, 8), true, kUint, kRgb, true),
    entry(RGB48, GUID_WICPixelFormat48bppRGB, "48bppRGB", 48, 3, same(3, 16), false, kUint, kRgb),
    entry(BGR48, GUID_WICPixelFormat48bppBGR, "48bppBGR", 48, 3, same(3, 16), false, kUint, kRgb),
    entry(RGBA64, GUID_WICPixelFormat64bppRGBA, "64bppRGBA", 64, 4, same(4, 16), true, kUint, kRgb),
    entry(BGRA64, GUID_WICPixelFormat64bppBGRA, "64bppBGRA", 64, 4, same(4, 16), true, kUint, kRgb),
    entry(PRGBA64, GUID_WICPixelFormat64bppPRGBA, "64bppPRGBA", 64, 4, same(4, 16), true, kUint, kRgb, true),
    entry(PBGRA64, GUID_WICPixelFormat64bppPBGRA, "64bppPBGRA", 64, 4, same(4, 16), true, kUint, kRgb, true),
    entry(RGB48Half, GUID_WICPixelFormat48bppRGBHalf, "48bppRGBHalf", 48, 3, same(3, 16), false, kFloat, kRgb),
    entry(RGB64Half, GUID_WICPixelFormat64bppRGBHalf, "64bppRGBHalf", 64, 3, same(3, 16), false, kFloat, kRgb),
    entry(RGBA64Half, GUID_WICPixelFormat64bppRGBAHalf, "64bppRGBAHalf", 64, 4, same(4, 16), true, kFloat, kRgb),
    entry(PRGBA64Half, GUID_WICPixelFormat64bppPRGBAHalf, "64bppPRGBAHalf", 64, 4, same(4, 16), true, kFloat, kRgb,
          true),
    entry(RGB96Float, GUID_WICPixelFormat96bppRGBFloat, "96bppRGBFloat", 96, 3, same(3, 32), false, kFloat, kRgb),
    entry(RGB128Float, GUID_WICPixelFormat128bppRGBFloat, "128bppRGBFloat", 128, 3, same(3, 32), false, kFloat, kRgb),
    entry(RGBA128Float, GUID_WICPixelFormat128bppRGBAFloat, "128bppRGBAFloat", 128, 4, same(4, 32), true, kFloat,
          kRgb),
    entry(PRGBA128Float, GUID_WICPixelFormat128bppPRGBAFloat, "128bppPRGBAFloat", 128, 4, same(4, 32), true, kFloat,
          kRgb, true),
    entry(RGB48Fixed, GUID_WICPixelFormat48bppRGBFixedPoint, "48bppRGBFixedPoint", 48, 3, same(3, 16), false, kFixed,
          kRgb),
    entry(RGB64Fixed, GUID_WICPixelFormat64bppRGBFixedPoint, "64bppRGBFixedPoint", 64, 3, same(3, 16), false, kFixed,
          kRgb),
    entry(RGBA64Fixed, GUID_WICPixelFormat64bppRGBAFixedPoint, "64bppRGBAFixedPoint", 64, 4, same(4, 16), true,
          kFixed, kRgb),
    entry(RGB96Fixed, GUID_WICPixelFormat96bppRGBFixedPoint, "96bppRGBFixedPoint", 96, 3, same(3, 32), false, kFixed,
          kRgb),
    entry(RGB128Fixed, GUID_WICPixelFormat128bppRGBFixedPoint, "128bppRGBFixedPoint", 128, 3, same(3, 32), false,
          kFixed, kRgb),
    entry(RGBA128Fixed, GUID_WICPixelFormat128bppRGBAFixedPoint, "128bppRGBAFixedPoint", 128, 4, same(4, 32), true,
          kFixed, kRgb),
    entry(RGBE32, GUID_WICPixelFormat32bppRGBE, "32bppRGBE", 32, 4, same(4, 8), false, kFloat, kRgb),
    entry(BGR101010, GUID_WICPixelFormat32bppBGR101010, "32bppBGR101010", 32, 3, same(3, 10), false, kUint, kRgb),
    entry(RGBA1010102, GUID_WICPixelFormat32bppRGBA1010102, "32bppRGBA1010102", 32, 4, packed({10, 10, 10, 2}), true,
          kUint, kRgb),
    entry(RGBA1010102XR, GUID_WICPixelFormat32bppRGBA1010102XR, "32bppRGBA1010102XR", 32, 4,
          packed({10, 10, 10, 2}), true, kUint, kRgb),
    entry(R10G10B10A2, GUID_WICPixelFormat32bppR10G10B10A2, "32bppR10G10B10A2", 32, 4, packed({10, 10, 10, 2}), true,
          kUint, kRgb),
    entry(R10G10B10A2HDR10, GUID_WICPixelFormat32bppR10G10B10A2HDR10, "32bppR10G10B10A2HDR10", 32, 4,
          packed({10, 10, 10, 2}), true, kUint, kRgb),
    entry(CMYK32, GUID_WICPixelFormat32bppCMYK, "32bppCMYK", 32, 4, same(4, 8), false, kUint, kCmyk),
    entry(CMYK64, GUID_WICPixelFormat64bppCMYK, "64bppCMYK", 64, 4, same(4, 16), false, kUint, kCmyk),
    entry(CMYKA40, GUID_WICPixelFormat40bppCMYKAlpha, "40bppCMYKAlpha", 40, 5, same(5, 8), true, kUint, kCmyk),
    entry(CMYKA80, GUID_WICPixelFormat80bppCMYKAlpha, "80bppCMYKAlpha", 80, 5, same(5, 16), true, kUint, kCmyk),
}};

// Also catches a table that is too short. The array has Count elements, so a forgotten row leaves
// a value-initialised one at the end with id 0, which cannot equal its index there.
constexpr bool catalogueInOrder() {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i)
        if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
    return true;
}
// PixelFormatFactsOf indexes by id without looking at the row, so a misplaced row would silently
// return another format's facts. This turns that mistake into a build error.
static_assert(catalogueInOrder(), "catalogue entries must follow PixelFormatId order");

// Maps a decoder layout to its catalogue id and reports through known whether there is one. The L
// prefix is required, since the bare names already mean PixelFormatId values here. Some catalogue
// formats, such as BGRA5551 and BGR48, have no case and are reached by GUID or id only.
constexpr PixelFormatId idOf(codecs::PixelLayout layout, bool& known) {
    using L = codecs::PixelLayout;
    known = true;
    switch (layout) {
    case L::BlackWhite: return BlackWhite;
    case L::Gray2: return Gray2;
    case L::Gray4: return Gray4;
    case L::Gray8: return Gray8;
    case L::Gray16: return Gray16;
    case L::Indexed1: return Indexed1;
    case L::Indexed2: return Indexed2;
    case L::Indexed4: return Indexed4;
    case L::Indexed8: return Indexed8;
    case L::BGR555: return BGR555;
    case L::BGR565: return BGR565;
    case L::BGR24: return BGR24;
    case L::RGB24: return RGB24;
    case L::BGR32: return BGR32;
    case L::BGRA32: return BGRA32;
    case L::PBGRA32: return PBGRA32;
    case L::RGBA32: return RGBA32;
    case L::RGB48: return RGB48;
    case L::RGBA64: return RGBA64;
    case L::CMYK32: return CMYK32;
    case L::RGB32: return RGB32;
    case L::PRGBA32: return PRGBA32;
    case L::PRGBA64: return PRGBA64;
    case L::RGB48Half: return RGB48Half;
    case L::RGB64Half: return RGB64Half;
    case L::RGBA64Half: return RGBA64Half;
    case L::RGB96Float: return RGB96Float;
    case L::RGB128Float: return RGB128Float;
    case L::RGBA128Float: return RGBA128Float;
    case L::PRGBA128Float: return PRGBA128Float;
    case L::RGB48Fixed: return RGB48Fixed;
    case L::RGB64Fixed: return RGB64Fixed;
    case L::RGBA64Fixed: return RGBA64Fixed;
    case L::RGB96Fixed: return RGB96Fixed;
    case L::RGB128Fixed: return RGB128Fixed;
    case L::RGBA128Fixed: return RGBA128Fixed;
    case L::RGBE32: return RGBE32;
    case L::GrayHalf16: return GrayHalf16;
    case L::GrayFloat32: return GrayFloat32;
    case L::GrayFixed16: return GrayFixed16;
    case L::GrayFixed32: return GrayFixed32;
    case L::BGR101010: return BGR101010;
    case L::R10G10B10A2: return R10G10B10A2;
    case L::R10G10B10A2HDR10: return R10G10B10A2HDR10;
    case L::CMYK64: return CMYK64;
    case L::CMYKA40: return CMYKA40;
    case L::CMYKA80: return CMYKA80;
    // With no default label, a compiler can warn about a layout that is added to the enum but not
    // mapped here.
    case L::Unknown: break;
    }
    known = false;
    // Count is one past the last row and serves only as a filler result; callers must test known
    // before using it as an index.
    return Count;
}

}  // namespace

const PixelFormatFacts* FindPixelFormat(const rt::guid& format) noexcept {
    // A linear scan, since the rows are ordered by id and not by GUID.
    auto it = std::find_if(kCatalogue.begin(), kCatalogue.end(), [&](const PixelFormatFacts& f) { return f.guid == format; });
    // The result points into the static table, so it stays valid for the whole run and the caller
    // must not free it.
    return it == kCatalogue.end() ? nullptr : &*it;
}

// Does no range check: id must be a real format, below Count.
const PixelFormatFacts& PixelFormatFactsOf(PixelFormatId id) noexcept { return kCatalogue[static_cast<std::size_t>(id)]; }

// A view of the static table in id order, so element i describes the format whose id is i.
std::span<const PixelFormatFacts> AllPixelFormats() noexcept { return kCatalogue; }

const PixelFormatFacts* FindPixelFormat(codecs::PixelLayout layout) noexcept {
    bool known = false;
    const PixelFormatId id = idOf(layout, known);
    // known is tested first because id is Count for an unmapped layout, and indexing with that
    // would read past the table.
    return known ? &PixelFormatFactsOf(id) : nullptr;
}

// Works byte by byte because a pixel can be wider than any built-in integer used here: channel 4
// of CMYKA80 lies in bits 64 to 79, which are bytes 8 and 9 of a 10-byte mask.
bool ChannelMask(const PixelFormatFacts& facts, std::uint32_t channel, std::span<std::uint8_t> mask) noexcept {
    // Both checks come before the first write, so a refused call leaves mask as it was. The
    // channel test also keeps the index below inside the five-slot array.
    if (channel >= facts.channelCount || mask.size() < facts.channelMaskSize()) return false;
    // Cleared first because the loop only ORs bits in. Bytes of a larger buffer beyond the mask
    // size are left alone.
    std::fill(mask.begin(), mask.begin() + facts.channelMaskSize(), std::uint8_t{0});
    const ChannelBits c = facts.channels[channel];
    // For the middle channel of BGR565, offset 5 and 6 bits, this visits bits 5 to 10: bits 5 to 7
    // set 0xE0 in byte 0 and bits 8 to 10 set 0x07 in byte 1, so the mask is E0 07.
    for (std::uint32_t bit = c.offset; bit < std::uint32_t{c.offset} + c.bits; ++bit)
        mask[bit / 8] = static_cast<std::uint8_t>(mask[bit / 8] | (1u << (bit % 8)));
    return true;
}

}  // namespace imaging
