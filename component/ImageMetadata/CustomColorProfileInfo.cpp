#include "component/ImageMetadata/CustomColorProfileInfo.h"

#include <algorithm>
#include <vector>

#include "platform/runtime/async.h"
#include "platform/threading/resume_background.h"

namespace OrvinellComponent::ImageMetadata {

namespace {

constexpr std::uint64_t kHeaderSize = 128;
constexpr std::uint64_t kTagEntrySize = 12;
constexpr std::uint32_t kMaxTagEntries = 1000;

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

bool HasSignature(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string_view signature) noexcept {
    return offset + 4 <= bytes.size() && std::equal(signature.begin(), signature.end(), bytes.begin() + offset,
                                                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Version 2 descriptions count their terminating zero byte; it is no part of the text shown.
rt::hstring WithoutTrailingZeros(std::u16string_view text) {
    while (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
    return rt::hstring(text);
}

// The first record of a version 4 multi-localised text: UTF-16BE at an offset from the tag start.
// A record that does not lie inside the tag and the data leaves the description empty.
rt::hstring ReadFirstLocalizedRecord(std::span<const std::uint8_t> bytes, std::uint64_t tagOffset, std::uint64_t tagSize) {
    constexpr std::uint64_t kFirstRecordEnd = 28;  // type, reserved, count, record size, one record
    if (tagSize < kFirstRecordEnd || tagOffset + kFirstRecordEnd > bytes.size()) return {};
    const std::uint32_t recordCount = ReadU32(bytes, tagOffset + 8);
    const std::uint32_t recordSize = ReadU32(bytes, tagOffset + 12);
    if (recordCount == 0 || recordSize < 12) return {};
    const std::uint64_t length = ReadU32(bytes, tagOffset + 20);
    const std::uint64_t textOffset = ReadU32(bytes, tagOffset + 24);
    if (textOffset + length > tagSize || tagOffset + textOffset + length > bytes.size()) return {};
    std::u16string text(length / 2, u'\0');
    const std::uint8_t* at = bytes.data() + tagOffset + textOffset;
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>((at[2 * i] << 8) | at[2 * i + 1]);
    return WithoutTrailingZeros(text);
}

}  // namespace

CustomColorProfileColorSpaceType IccColorSpaceSignatureToColorSpaceType(std::string_view signature) noexcept {
    if (signature == "RGB ") return CustomColorProfileColorSpaceType::Rgb;
    if (signature == "GRAY") return CustomColorProfileColorSpaceType::Gray;
    if (signature == "CMYK") return CustomColorProfileColorSpaceType::Cmyk;
    return CustomColorProfileColorSpaceType::Other;
}

rt::hstring Utf8ToHString(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length) {
    if (offset + length > bytes.size() || length == 0) return {};
    return rt::to_hstring(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), length));
}

CustomColorProfileInfo MakeNamedColorProfileInfo(std::uint32_t id) {
    const char16_t* name = id == 1 ? u"sRGB" : id == 2 ? u"Adobe RGB" : id == 3 ? u"scRGB" : nullptr;
    if (!name) return CustomColorProfileInfo(nullptr);
    return rt::make<implementation::CustomColorProfileInfo>(CustomColorProfileColorSpaceType::Rgb, rt::hstring(name), false);
}

CustomColorProfileInfo ParseIccProfileInfo(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    if (size < 20) return CustomColorProfileInfo(nullptr);

    std::string signature;
    for (std::size_t i = 16; i < 20 && bytes[i] != 0; ++i) signature.push_back(static_cast<char>(bytes[i]));
    const auto colorSpaceType = IccColorSpaceSignatureToColorSpaceType(signature);
    auto make = [&](rt::hstring description = {}) {
        return rt::make<implementation::CustomColorProfileInfo>(colorSpaceType, std::move(description), true);
    };
    if (size < kHeaderSize + 4) return make();

    const std::uint32_t tagCount = ReadU32(bytes, kHeaderSize);
    std::uint64_t entry = 0;
    for (std::uint32_t i = 0; i < tagCount && i < kMaxTagEntries; ++i) {
        const std::uint64_t at = kHeaderSize + 4 + kTagEntrySize * i;
        if (at + kTagEntrySize > size) break;
        if (HasSignature(bytes, at, "desc")) {
            entry = at;
            break;
        }
    }
    if (entry == 0) return make();

    const std::uint64_t tagOffset = ReadU32(bytes, entry + 4);
    const std::uint64_t tagSize = ReadU32(bytes, entry + 8);
    if (tagSize == 0 || tagOffset + 12 > size) return make();
    if (HasSignature(bytes, tagOffset, "mluc")) return make(ReadFirstLocalizedRecord(bytes, tagOffset, tagSize));

    const std::uint64_t textCount = ReadU32(bytes, tagOffset + 8);
    if (textCount < 2 || textCount > tagSize) return CustomColorProfileInfo(nullptr);
    if (tagOffset + 12 + textCount > size) return make();
    return make(WithoutTrailingZeros(Utf8ToHString(bytes, tagOffset + 12, textCount)));
}

}  // namespace OrvinellComponent::ImageMetadata

namespace OrvinellComponent::ImageMetadata::implementation {

CustomColorProfileInfo::CustomColorProfileInfo(CustomColorProfileColorSpaceType colorSpaceType, rt::hstring description,
                                               bool isIccProfile)
    : m_colorSpaceType(colorSpaceType), m_description(std::move(description)), m_isIccProfile(isIccProfile) {}

::Windows::Foundation::IAsyncOperation<::OrvinellComponent::ImageMetadata::CustomColorProfileInfo>
CustomColorProfileInfo::CreateFromIccProfileBytesAsync(rt::array_view<std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    co_await rt::resume_background();
    co_return ParseIccProfileInfo(copy);
}

}  // namespace OrvinellComponent::ImageMetadata::implementation
