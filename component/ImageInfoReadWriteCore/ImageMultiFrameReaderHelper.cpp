#include "component/ImageInfoReadWriteCore/ImageMultiFrameReaderHelper.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

namespace {

constexpr std::int32_t kMaxApplicationExtensions = 128;
constexpr std::uint8_t kLoopCountSubBlock = 1;

std::u16string ApplicationExtensionQuery(std::int32_t index, std::u16string_view field) {
    std::u16string query = u"/[";
    for (char c : std::to_string(index)) query.push_back(static_cast<char16_t>(c));
    query += u"]appext/";
    query += field;
    return query;
}

std::string_view Bytes(const ScopedPropVariant& value) noexcept {
    return {reinterpret_cast<const char*>(value.get().caub.pElems), value.get().caub.cElems};
}

// The application data of extension i when it is a byte vector; false otherwise or on failure.
bool ReadApplicationData(IWICMetadataQueryReader* reader, std::int32_t index, ScopedPropVariant& data) {
    return OptionalRead(
        [&] {
            ReadMetadata(reader, ApplicationExtensionQuery(index, u"Data").c_str(), data);
            return data.isByteVector();
        },
        false);
}

bool IsLoopCountSubBlock(std::string_view data, std::size_t minimumSize) noexcept {
    return data.size() >= minimumSize && static_cast<std::uint8_t>(data[1]) == kLoopCountSubBlock;
}

CustomContainerAnimationInfoRaw GifContainerAnimationInfo(IWICBitmapDecoder* decoder) {
    CustomContainerAnimationInfoRaw info;
    info.IsLoopCountPresent = true;
    info.LoopCount = 1;
    OptionalRead(
        [&] {
            auto reader = GetQueryReader(decoder);
            const std::int32_t index = GetGifLoopCountApplicationExtensionIndex(reader.get());
            ScopedPropVariant data;
            if (index < 0 || !ReadApplicationData(reader.get(), index, data) || !IsLoopCountSubBlock(Bytes(data), 4)) return 0;
            const auto* bytes = data.get().caub.pElems;
            const std::uint32_t stored = bytes[2] | (std::uint32_t{bytes[3]} << 8);
            // The stored count is of repeats; 65535 repeats wrap to "forever".
            info.LoopCount = stored == 0 ? 0 : static_cast<std::uint16_t>(stored + 1);
            info.LoopCountExtensionFound = true;
            return 0;
        },
        0);
    return info;
}

CustomContainerAnimationInfoRaw WebpContainerAnimationInfo(IWICBitmapDecoder* decoder) {
    CustomContainerAnimationInfoRaw info;
    OptionalRead(
        [&] {
            auto reader = GetQueryReader(decoder);
            ScopedPropVariant value;
            ReadMetadata(reader.get(), u"/ANIM", value);
            info.IsLoopCountPresent = true;
            ReadMetadata(reader.get(), u"/ANIM/LoopCount", value);
            if (value.type() == VT_UI2) {
                info.LoopCount = value.get().uiVal;
                info.LoopCountExtensionFound = true;
            }
            return 0;
        },
        0);
    return info;
}

}  // namespace

std::int32_t GetGifLoopCountApplicationExtensionIndex(IWICMetadataQueryReader* reader) {
    for (std::int32_t i = 0; i < kMaxApplicationExtensions; ++i) {
        ScopedPropVariant identifier;
        const bool isVector = OptionalRead(
            [&] {
                ReadMetadata(reader, ApplicationExtensionQuery(i, u"Application").c_str(), identifier);
                return identifier.isByteVector();
            },
            false);
        // Extensions are numbered without gaps: the first missing one ends the search.
        if (!isVector) return -1;
        const std::string_view id = Bytes(identifier);
        if (id != "NETSCAPE2.0" && id != "ANIMEXTS1.0") continue;
        ScopedPropVariant data;
        if (!ReadApplicationData(reader, i, data)) return -1;
        if (IsLoopCountSubBlock(Bytes(data), 2)) return i;
    }
    return -1;
}

CustomContainerAnimationInfoRaw GetCustomContainerAnimationInfoRaw(IWICBitmapDecoder* decoder) {
    const GUID container = GetDecoderContainerFormat(decoder);
    if (container != GUID_ContainerFormatGif && container != GUID_ContainerFormatWebp) return {};
    UINT frames = 0;
    rt::check_hresult(decoder->GetFrameCount(&frames));
    if (frames < 2) return {};
    return container == GUID_ContainerFormatGif ? GifContainerAnimationInfo(decoder) : WebpContainerAnimationInfo(decoder);
}

CustomFrameAnimationInfoRaw GetCustomFrameAnimationInfoRaw(const GUID& containerFormat, IWICBitmapFrameDecode* frame) {
    const bool gif = containerFormat == GUID_ContainerFormatGif;
    if (!gif && containerFormat != GUID_ContainerFormatWebp) return {};
    auto reader = GetQueryReader(frame);
    CustomFrameAnimationInfoRaw info;
    OptionalRead(
        [&] {
            ScopedPropVariant value;
            if (gif) {
                ReadMetadata(reader.get(), u"/grctlext/Delay", value);
                // Hundredths of a second.
                if (value.type() == VT_UI2) info = {true, std::uint32_t{value.get().uiVal} * 10};
            } else {
                ReadMetadata(reader.get(), u"/ANMF/FrameDuration", value);
                if (value.type() == VT_UI4) info = {true, value.get().ulVal};
            }
            return 0;
        },
        0);
    return info;
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
