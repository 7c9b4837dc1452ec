/*
 * Turns encoder options and GIF animation facts into the variants WIC takes and writes them to a
 * property bag or a metadata query writer. The helpers at the top build variants that own no
 * memory, so nothing has to be cleared after a write. Single GIF fields are written through
 * bestEffort, one call each, so a field the encoder refuses does not stop the next.
 * SetFrameColorPalette joins this to the reading side: it fetches the input frame's palette, sets
 * it on the output and passes the colours on to find the transparent index.
 */
#include "component/ImageInfoReadWriteCore/ImageWriterHelper.h"

#include <cmath>
#include <string>

#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/codecs/ContainerGuids.h"
#include "platform/imaging/wicapi/IPropertyBag2.h"
#include "platform/runtime/Windows.Foundation.Values.g.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {
namespace {

using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyType;

// A variant for the types an encoder option can take; false for any other.
bool optionVariant(const IPropertyValue& v, VARIANT& out) {
    // Initialising first leaves a valid empty variant when the type is not supported.
    VariantInit(&out);
    // The vt tag and the union member must be changed together, because the receiver picks the
    // member by the tag. No case allocates, which is why the values can be copied and dropped
    // without VariantClear.
    switch (v.Type()) {
        case PropertyType::Single: out.vt = VT_R4, out.fltVal = v.GetSingle(); return true;
        case PropertyType::Double: out.vt = VT_R8, out.dblVal = v.GetDouble(); return true;
        case PropertyType::UInt8: out.vt = VT_UI1, out.bVal = v.GetUInt8(); return true;
        case PropertyType::UInt16: out.vt = VT_UI2, out.uiVal = v.GetUInt16(); return true;
        case PropertyType::UInt32: out.vt = VT_UI4, out.ulVal = v.GetUInt32(); return true;
        case PropertyType::UInt64: out.vt = VT_UI8, out.ullVal = v.GetUInt64(); return true;
        case PropertyType::Int16: out.vt = VT_I2, out.iVal = v.GetInt16(); return true;
        case PropertyType::Int32: out.vt = VT_I4, out.lVal = v.GetInt32(); return true;
        case PropertyType::Int64: out.vt = VT_I8, out.llVal = v.GetInt64(); return true;
        case PropertyType::Boolean:
            // VARIANT_TRUE is -1, so a C++ true must be mapped and not merely converted to 1.
            out.vt = VT_BOOL, out.boolVal = v.GetBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        default: return false;
    }
}

// The outcome is dropped on purpose; use it only for a write whose loss the caller can accept.
template <typename F>
void bestEffort(F&& f) {
    (void)SucceedsOrFailsWithHresult(std::forward<F>(f));
}

// Serves both the encoder and the frame, which offer the same method. It raises, so a caller that
// must not fail has to wrap it, as SetGifFramePlacement does.
template <typename T>
rt::com_ptr<IWICMetadataQueryWriter> queryWriterOf(T* object) {
    rt::check_pointer(object);
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    rt::check_hresult(object->GetMetadataQueryWriter(writer.put()));
    rt::check_pointer(writer.get());
    return writer;
}

void setValue(IWICMetadataQueryWriter* writer, const std::u16string& query, const PROPVARIANT& value) {
    rt::check_hresult(writer->SetMetadataByName(query.c_str(), &value));
}

// Knows VT_UI1, VT_UI2 and VT_BOOL only; another type would get its tag with a zero payload.
// Values are narrowed to the type, so callers mask or limit them first.
PROPVARIANT scalar(VARTYPE type, std::uint32_t value) {
    PROPVARIANT p{};
    p.vt = type;
    if (type == VT_UI1) p.bVal = static_cast<BYTE>(value);
    if (type == VT_UI2) p.uiVal = static_cast<std::uint16_t>(value);
    if (type == VT_BOOL) p.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return p;
}

// Borrowed bytes: the writer copies what it is given.
PROPVARIANT bytes(std::span<const std::uint8_t> data) {
    PROPVARIANT p{};
    p.vt = VT_VECTOR | VT_UI1;
    p.caub.cElems = static_cast<ULONG>(data.size());
    // The cast is needed only because the PROPVARIANT member is not const. The source array must
    // stay alive until SetMetadataByName returns.
    p.caub.pElems = const_cast<BYTE*>(data.data());
    return p;
}

}  // namespace

void SetEncoderPropertyBagOptions(
    IPropertyBag2* bag, const Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>& options) {
    rt::check_pointer(bag);
    std::vector<rt::hstring> names;  // keep the keys' text alive across Write
    std::vector<VARIANT> values;
    for (auto it = options.First(); it.HasCurrent(); it.MoveNext()) {
        const auto pair = it.Current();
        const auto value = pair.Value().try_as<IPropertyValue>();
        VARIANT v;
        // A null value, an object that is not a property value and an unsupported type are all
        // skipped before either push, so names and values stay matched by index.
        if (!value || !optionVariant(value, v)) continue;
        names.push_back(pair.Key());
        values.push_back(v);
    }
    if (values.empty()) return;
    std::vector<PROPBAG2> properties(values.size(), PROPBAG2{});
    // The text pointers are taken only now, when names has stopped growing and its elements no
    // longer move.
    for (std::size_t i = 0; i < names.size(); ++i) properties[i].pstrName = const_cast<LPOLESTR>(names[i].c_str());
    rt::check_hresult(bag->Write(static_cast<ULONG>(values.size()), properties.data(), values.data()));
}

void SetFrameColorPaletteMetadata(const GUID& containerFormat, IWICBitmapFrameEncode* frame,
                                  const std::vector<WICColor>& colors) {
    if (containerFormat != GUID_ContainerFormatGif) return;
    std::uint32_t index = 0;
    bool found = false;
    // Alpha is the top byte, so 0x00FFFFFF is transparent and 0x01000000 is not. The limit of 256
    // keeps the index within the single byte it is written to, and the first match ends the
    // search.
    for (std::size_t i = 0; i < colors.size() && i < 256 && !found; ++i)
        if (colors[i] < 0x01000000) index = static_cast<std::uint32_t>(i), found = true;
    const auto writer = queryWriterOf(frame);
    // With no transparent colour the flag is still written as false and the index as 0, which
    // replaces values already on the frame.
    bestEffort([&] { setValue(writer.get(), u"/grctlext/TransparencyFlag", scalar(VT_BOOL, found)); });
    bestEffort([&] { setValue(writer.get(), u"/grctlext/TransparentColorIndex", scalar(VT_UI1, index)); });
}

void SetGifFramePlacement(IWICBitmapFrameEncode* frame, std::uint16_t disposal, std::uint16_t left, std::uint16_t top) {
    rt::com_ptr<IWICMetadataQueryWriter> writer;
    bestEffort([&] { writer = queryWriterOf(frame); });
    if (!writer) return;
    // Only the low byte fits the VT_UI1 field: 0x0102 is written as 2.
    bestEffort([&] { setValue(writer.get(), u"/grctlext/Disposal", scalar(VT_UI1, disposal & 0xFF)); });
    bestEffort([&] { setValue(writer.get(), u"/imgdesc/Left", scalar(VT_UI2, left)); });
    bestEffort([&] { setValue(writer.get(), u"/imgdesc/Top", scalar(VT_UI2, top)); });
}

void SetCustomContainerAnimationInfoRaw(IWICBitmapEncoder* encoder, const CustomContainerAnimationInfoRaw& info) {
    // The order of these tests matters. Without an extension nothing is touched, even for a null
    // encoder; with one, a container other than GIF raises even when the loop count is 1.
    if (!info.LoopCountExtensionFound) return;
    rt::check_pointer(encoder);
    GUID container{};
    rt::check_hresult(encoder->GetContainerFormat(&container));
    if (container != GUID_ContainerFormatGif) rt::throw_hresult(E_NOTIMPL);
    // A GIF without the extension plays once, so a count of 1 needs no block.
    if (info.LoopCount == 1) return;
    const auto writer = queryWriterOf(encoder);
    // An extension that is already there is overwritten in place; a negative index means none was
    // found, and the path then starts at "/[0]appext/".
    const std::int32_t found = GetGifLoopCountApplicationExtensionIndex(writer.get());
    const std::u16string at = u"/[" + rt::utf8_to_utf16(std::to_string(found < 0 ? 0 : found)) + u"]appext/";
    // The stored count is the number of repeats after the first play; 0 loops forever.
    const std::uint16_t plays = static_cast<std::uint16_t>(info.LoopCount);
    // Five plays are stored as 4 repeats. Zero is kept apart, since subtracting from it would wrap
    // to 65535 and lose the endless loop.
    const std::uint16_t stored = plays == 0 ? 0 : static_cast<std::uint16_t>(plays - 1);
    static constexpr std::uint8_t kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The count goes low byte first: 301 plays are stored as 300, or 0x012C, giving the bytes 3,
    // 1, 0x2C, 0x01.
    const std::uint8_t data[] = {3, 1, static_cast<std::uint8_t>(stored), static_cast<std::uint8_t>(stored >> 8)};
    bestEffort([&] { setValue(writer.get(), at + u"Application", bytes(kNetscape)); });
    bestEffort([&] { setValue(writer.get(), at + u"Data", bytes(data)); });
}

void SetCustomFrameAnimationInfoRaw(const GUID& containerFormat, IWICBitmapFrameEncode* frame,
                                    const CustomFrameAnimationInfoRaw& info) {
    // Tested before the container, so a frame without a delay passes quietly for any format.
    if (!info.IsDelayPresent) return;
    if (containerFormat != GUID_ContainerFormatGif) rt::throw_hresult(E_NOTIMPL);
    const auto writer = queryWriterOf(frame);
    // Dividing by 10 turns milliseconds into hundredths, and halves round away from zero: 125
    // becomes 13, and 4 becomes 0.
    const auto hundredths = static_cast<std::uint32_t>(std::round(info.Delay / 10.0));
    bestEffort([&] { setValue(writer.get(), u"/grctlext/Delay", scalar(VT_UI2, hundredths & 0xFFFF)); });
}

void SetFrameColorPalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* input, IWICBitmapFrameEncode* output,
                          const FramePaletteCopy& copy) noexcept {
    try {
        // The input palette is carried over when only metadata changes or when the pixels are left
        // alone.
        if (!copy.modifyMetadataOnly && copy.modifyPixels) return;
        const bool sameContainer = copy.inputContainerFormat == copy.outputContainerFormat;
        // Copied blocks hold the transparency only when they were really copied and both
        // containers match. A PNG to GIF export therefore writes it from the palette.
        const bool blocksCarryIt = sameContainer && copy.metadataBlocksCopied;
        if (const auto palette = GetFrameColorPalette(factory, copy.inputContainerFormat, input)) {
            // A failure here goes to the catch below, so the transparency is not written either.
            rt::check_hresult(output->SetPalette(palette.get()));
            if (!blocksCarryIt && copy.outputContainerFormat == GUID_ContainerFormatGif)
                SetFrameColorPaletteMetadata(copy.outputContainerFormat, output, GetPaletteColors(palette.get()));
        } else if (!blocksCarryIt) {
            // No palette is set on this path; the container's colours serve only to find the
            // transparent index, and the callee ignores output other than GIF.
            SetFrameColorPaletteMetadata(copy.outputContainerFormat, output, copy.containerPaletteColors);
        }
    } catch (...) {
        // Best-effort as a whole: the frame is written without the palette facts.
    }
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
