#pragma once
// The pixel-format catalogue: every format our codecs deliver or the converters read and write,
// with the platform's identifiers and the facts its component information reports.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/imaging/codecs/PixelFormatId.h"
#include "platform/imaging/codecs/PixelLayout.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/api.h"

inline constexpr rt::guid GUID_WICPixelFormatDontCare{"6FDDC324-4E03-4BFE-B185-3D77768DC900"};
inline constexpr rt::guid GUID_WICPixelFormat1bppIndexed{"6FDDC324-4E03-4BFE-B185-3D77768DC901"};
inline constexpr rt::guid GUID_WICPixelFormat2bppIndexed{"6FDDC324-4E03-4BFE-B185-3D77768DC902"};
inline constexpr rt::guid GUID_WICPixelFormat4bppIndexed{"6FDDC324-4E03-4BFE-B185-3D77768DC903"};
inline constexpr rt::guid GUID_WICPixelFormat8bppIndexed{"6FDDC324-4E03-4BFE-B185-3D77768DC904"};
inline constexpr rt::guid GUID_WICPixelFormatBlackWhite{"6FDDC324-4E03-4BFE-B185-3D77768DC905"};
inline constexpr rt::guid GUID_WICPixelFormat2bppGray{"6FDDC324-4E03-4BFE-B185-3D77768DC906"};
inline constexpr rt::guid GUID_WICPixelFormat4bppGray{"6FDDC324-4E03-4BFE-B185-3D77768DC907"};
inline constexpr rt::guid GUID_WICPixelFormat8bppGray{"6FDDC324-4E03-4BFE-B185-3D77768DC908"};
inline constexpr rt::guid GUID_WICPixelFormat16bppGray{"6FDDC324-4E03-4BFE-B185-3D77768DC90B"};
inline constexpr rt::guid GUID_WICPixelFormat16bppGrayHalf{"6FDDC324-4E03-4BFE-B185-3D77768DC93E"};
inline constexpr rt::guid GUID_WICPixelFormat16bppGrayFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC913"};
inline constexpr rt::guid GUID_WICPixelFormat32bppGrayFloat{"6FDDC324-4E03-4BFE-B185-3D77768DC911"};
inline constexpr rt::guid GUID_WICPixelFormat32bppGrayFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC93F"};
inline constexpr rt::guid GUID_WICPixelFormat16bppBGR555{"6FDDC324-4E03-4BFE-B185-3D77768DC909"};
inline constexpr rt::guid GUID_WICPixelFormat16bppBGR565{"6FDDC324-4E03-4BFE-B185-3D77768DC90A"};
inline constexpr rt::guid GUID_WICPixelFormat16bppBGRA5551{"05EC7C2B-F1E6-4961-AD46-E1CC810A87D2"};
inline constexpr rt::guid GUID_WICPixelFormat24bppBGR{"6FDDC324-4E03-4BFE-B185-3D77768DC90C"};
inline constexpr rt::guid GUID_WICPixelFormat24bppRGB{"6FDDC324-4E03-4BFE-B185-3D77768DC90D"};
inline constexpr rt::guid GUID_WICPixelFormat32bppBGR{"6FDDC324-4E03-4BFE-B185-3D77768DC90E"};
inline constexpr rt::guid GUID_WICPixelFormat32bppBGRA{"6FDDC324-4E03-4BFE-B185-3D77768DC90F"};
inline constexpr rt::guid GUID_WICPixelFormat32bppPBGRA{"6FDDC324-4E03-4BFE-B185-3D77768DC910"};
inline constexpr rt::guid GUID_WICPixelFormat32bppRGB{"D98C6B95-3EFE-47D6-BB25-EB1748AB0CF1"};
inline constexpr rt::guid GUID_WICPixelFormat32bppRGBA{"F5C7AD2D-6A8D-43DD-A7A8-A29935261AE9"};
inline constexpr rt::guid GUID_WICPixelFormat32bppPRGBA{"3CC4A650-A527-4D37-A916-3142C7EBEDBA"};
inline constexpr rt::guid GUID_WICPixelFormat48bppRGB{"6FDDC324-4E03-4BFE-B185-3D77768DC915"};
inline constexpr rt::guid GUID_WICPixelFormat48bppBGR{"E605A384-B468-46CE-BB2E-36F180E64313"};
inline constexpr rt::guid GUID_WICPixelFormat64bppRGBA{"6FDDC324-4E03-4BFE-B185-3D77768DC916"};
inline constexpr rt::guid GUID_WICPixelFormat64bppBGRA{"1562FF7C-D352-46F9-979E-42976B792246"};
inline constexpr rt::guid GUID_WICPixelFormat64bppPRGBA{"6FDDC324-4E03-4BFE-B185-3D77768DC917"};
inline constexpr rt::guid GUID_WICPixelFormat64bppPBGRA{"8C518E8E-A4EC-468B-AE70-C9A35A9C5530"};
inline constexpr rt::guid GUID_WICPixelFormat48bppRGBHalf{"6FDDC324-4E03-4BFE-B185-3D77768DC93B"};
inline constexpr rt::guid GUID_WICPixelFormat64bppRGBHalf{"6FDDC324-4E03-4BFE-B185-3D77768DC942"};
inline constexpr rt::guid GUID_WICPixelFormat64bppRGBAHalf{"6FDDC324-4E03-4BFE-B185-3D77768DC93A"};
inline constexpr rt::guid GUID_WICPixelFormat64bppPRGBAHalf{"58AD26C2-C623-4D9D-B320-387E49F8C442"};
inline constexpr rt::guid GUID_WICPixelFormat96bppRGBFloat{"E3FED78F-E8DB-4ACF-84C1-E97F6136B327"};
inline constexpr rt::guid GUID_WICPixelFormat128bppRGBFloat{"6FDDC324-4E03-4BFE-B185-3D77768DC91B"};
inline constexpr rt::guid GUID_WICPixelFormat128bppRGBAFloat{"6FDDC324-4E03-4BFE-B185-3D77768DC919"};
inline constexpr rt::guid GUID_WICPixelFormat128bppPRGBAFloat{"6FDDC324-4E03-4BFE-B185-3D77768DC91A"};
inline constexpr rt::guid GUID_WICPixelFormat48bppRGBFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC912"};
inline constexpr rt::guid GUID_WICPixelFormat64bppRGBFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC940"};
inline constexpr rt::guid GUID_WICPixelFormat64bppRGBAFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC91D"};
inline constexpr rt::guid GUID_WICPixelFormat96bppRGBFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC918"};
inline constexpr rt::guid GUID_WICPixelFormat128bppRGBFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC941"};
inline constexpr rt::guid GUID_WICPixelFormat128bppRGBAFixedPoint{"6FDDC324-4E03-4BFE-B185-3D77768DC91E"};
inline constexpr rt::guid GUID_WICPixelFormat32bppRGBE{"6FDDC324-4E03-4BFE-B185-3D77768DC93D"};
inline constexpr rt::guid GUID_WICPixelFormat32bppBGR101010{"6FDDC324-4E03-4BFE-B185-3D77768DC914"};
inline constexpr rt::guid GUID_WICPixelFormat32bppRGBA1010102{"25238D72-FCF9-4522-B514-5578E5AD55E0"};
inline constexpr rt::guid GUID_WICPixelFormat32bppRGBA1010102XR{"00DE6B9A-C101-434B-B502-D0165EE1122C"};
inline constexpr rt::guid GUID_WICPixelFormat32bppR10G10B10A2{"604E1BB5-8A3C-4B65-B11C-BC0B8DD75B7F"};
inline constexpr rt::guid GUID_WICPixelFormat32bppR10G10B10A2HDR10{"9C215C5D-1ACC-4F0E-A4BC-70FB3AE8FD28"};
inline constexpr rt::guid GUID_WICPixelFormat32bppCMYK{"6FDDC324-4E03-4BFE-B185-3D77768DC91C"};
inline constexpr rt::guid GUID_WICPixelFormat64bppCMYK{"6FDDC324-4E03-4BFE-B185-3D77768DC91F"};
inline constexpr rt::guid GUID_WICPixelFormat40bppCMYKAlpha{"6FDDC324-4E03-4BFE-B185-3D77768DC92C"};
inline constexpr rt::guid GUID_WICPixelFormat80bppCMYKAlpha{"6FDDC324-4E03-4BFE-B185-3D77768DC92D"};

namespace imaging {

enum class ColorModel : std::uint8_t { Indexed, Gray, Rgb, Cmyk };

// The colour context the platform gives a format when the pixels carry none.
enum class DefaultColorContext : std::uint8_t {
    Srgb,    // gamma-encoded sRGB: the integer formats
    ScRgb,   // linear sRGB primaries: the fixed-point and float formats
    Cmyk,    // the built-in press profile of the CMYK formats
    Hdr10,   // BT.2020 primaries with the PQ transfer
};

// Where a channel's bits sit in a pixel, counted from bit 0 of the pixel's first byte.
struct ChannelBits {
    std::uint16_t offset;
    std::uint16_t bits;
};

struct PixelFormatFacts {
    PixelFormatId id;
    rt::guid guid;
    std::string_view name;  // the platform's friendly name, e.g. "32bppBGRA"
    std::uint32_t bitsPerPixel;
    std::uint32_t channelCount;
    std::array<ChannelBits, 5> channels;  // channelCount entries, in the format's channel order
    bool supportsTransparency;
    WICPixelFormatNumericRepresentation numericRepresentation;
    ColorModel colorModel;
    bool premultiplied;
    DefaultColorContext defaultColorContext;

    // Bytes of one channel mask: one pixel's bytes, rounded up.
    std::uint32_t channelMaskSize() const noexcept { return (bitsPerPixel + 7) / 8; }
    std::uint32_t bitsPerChannel(std::uint32_t channel) const noexcept {
        return channel < channelCount ? channels[channel].bits : 0;
    }
    bool isCmyk() const noexcept { return colorModel == ColorModel::Cmyk; }
};

// Null for a GUID outside the catalogue.
RT_API const PixelFormatFacts* FindPixelFormat(const rt::guid& format) noexcept;
RT_API const PixelFormatFacts& PixelFormatFactsOf(PixelFormatId id) noexcept;
RT_API std::span<const PixelFormatFacts> AllPixelFormats() noexcept;
// Null for PixelLayout::Unknown.
RT_API const PixelFormatFacts* FindPixelFormat(codecs::PixelLayout layout) noexcept;

// Writes channel's mask (set bits where the channel lies, little-endian over the pixel's bytes)
// into mask, which holds at least channelMaskSize() bytes; false for a channel out of range or a
// buffer too small.
RT_API bool ChannelMask(const PixelFormatFacts& facts, std::uint32_t channel, std::span<std::uint8_t> mask) noexcept;

}  // namespace imaging
