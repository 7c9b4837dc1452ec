#pragma once
// What a colour profile is: its colour model, its description and whether it is an ICC profile.
#include <cstdint>
#include <span>
#include <string_view>

#include "component/ImageMetadata/CustomColorProfileInfo.g.h"

namespace OrvinellComponent::ImageMetadata::implementation {

class CustomColorProfileInfo : public CustomColorProfileInfoT<CustomColorProfileInfo> {
public:
    CustomColorProfileInfo() = default;
    CustomColorProfileInfo(CustomColorProfileColorSpaceType colorSpaceType, rt::hstring description, bool isIccProfile);

    CustomColorProfileColorSpaceType ColorSpaceType() const noexcept { return m_colorSpaceType; }
    rt::hstring Description() const { return m_description; }
    bool IsIccProfile() const noexcept { return m_isIccProfile; }

    // Parses a copy of the bytes on the thread pool; completes with null for unusable bytes.
    static ::Windows::Foundation::IAsyncOperation<::OrvinellComponent::ImageMetadata::CustomColorProfileInfo>
    CreateFromIccProfileBytesAsync(rt::array_view<std::uint8_t> bytes);

private:
    CustomColorProfileColorSpaceType m_colorSpaceType = CustomColorProfileColorSpaceType::Other;
    rt::hstring m_description;
    bool m_isIccProfile = true;
};

}  // namespace OrvinellComponent::ImageMetadata::implementation

namespace OrvinellComponent::ImageMetadata {

// 1 "sRGB", 2 "Adobe RGB", 3 "scRGB"; null for any other id.
CustomColorProfileInfo MakeNamedColorProfileInfo(std::uint32_t id);

// Null for fewer than 20 bytes or a hostile text count; never fails otherwise.
CustomColorProfileInfo ParseIccProfileInfo(std::span<const std::uint8_t> bytes);

// Exactly "RGB ", "GRAY" or "CMYK"; anything else is Other.
CustomColorProfileColorSpaceType IccColorSpaceSignatureToColorSpaceType(std::string_view signature) noexcept;

// Empty when offset + length runs past the data.
rt::hstring Utf8ToHString(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length);

}  // namespace OrvinellComponent::ImageMetadata
