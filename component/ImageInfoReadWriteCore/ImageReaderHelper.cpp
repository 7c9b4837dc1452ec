/*
 * Reads facts out of WIC decoders, frames, colour contexts and palettes, and keeps no state
 * between calls. The small templates and readers at the top do the COM work, and the public
 * functions choose which object and which metadata query to give them. Functions that wrap their
 * body in OptionalRead raise freely inside the lambda and hand back the fallback value given as
 * the last argument. The others let the failure reach their caller, so a raising helper such as
 * GetPixelFormat can be used inside an optional read without checks of its own.
 */
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"

#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/codecs/Containers.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {

namespace {

// The match on VT_UI2 is strict and nothing is converted, so a value stored with another integer
// type counts as not found. The found flag lets a caller tell a stored 0 from a missing value.
std::uint16_t ReadUInt16(IWICMetadataQueryReader* reader, const char16_t* query, bool& found) {
    ScopedPropVariant value;
    ReadMetadata(reader, query, value);
    found = value.type() == VT_UI2;
    return found ? value.get().uiVal : 0;
}

// The type is tested before boolVal is read, because the union member only has meaning for
// VT_BOOL. A missing flag and a flag of another type both read as false.
bool ReadTrueFlag(IWICMetadataQueryReader* reader, const char16_t* query) {
    ScopedPropVariant value;
    ReadMetadata(reader, query, value);
    return value.type() == VT_BOOL && value.get().boolVal != VARIANT_FALSE;
}

// Decoders and frames report their colour contexts the same way.
template <typename T>
ColorContextList GetColorContexts(IWICImagingFactory* factory, T* owner) {
    // WIC fills contexts that the caller has already created, so this asks for the count, creates
    // that many, and then asks again. A failure at any step gives an empty list, not a partly
    // filled one.
    return OptionalRead(
        [&] {
            rt::check_pointer(factory);
            rt::check_pointer(owner);
            UINT count = 0;
            rt::check_hresult(owner->GetColorContexts(0, nullptr, &count));
            ColorContextList contexts(count);
            if (count == 0) return contexts;
            // These are borrowed pointers in the array form WIC expects; the com_ptr list keeps
            // the ownership.
            std::vector<IWICColorContext*> raw(count);
            for (UINT i = 0; i < count; ++i) {
                rt::check_hresult(factory->CreateColorContext(contexts[i].put()));
                raw[i] = contexts[i].get();
            }
            UINT filled = 0;
            rt::check_hresult(owner->GetColorContexts(count, raw.data(), &filled));
            // Contexts beyond the filled count were created but never initialised. Left in the
            // list, the last of them could be picked by GetPrimaryColorContext as its fallback.
            if (filled < count) contexts.resize(filled);
            return contexts;
        },
        ColorContextList{});
}

// Raises on failure, including when the owner has no palette to copy. The owner is not checked
// here, so both callers make sure it is not null first and turn a failure into a null palette.
template <typename T>
rt::com_ptr<IWICPalette> CopyPaletteOf(IWICImagingFactory* factory, T* owner) {
    rt::check_pointer(factory);
    rt::com_ptr<IWICPalette> palette;
    rt::check_hresult(factory->CreatePalette(palette.put()));
    rt::check_hresult(owner->CopyPalette(palette.get()));
    return palette;
}

}  // namespace

ImageContainerFormat GetImageContainerFormat(const GUID& containerFormat) noexcept {
    // The public enumeration numbers the containers as the platform's catalogue does; a container
    // added to the platform after it has no public value yet.
    const auto* identity = imaging::codecs::identityOfFormat(containerFormat);
    // A GUID that the catalogue does not list becomes 0, passes the range test below and is
    // returned as the enumerator with that value.
    const auto value = identity ? static_cast<std::int32_t>(identity->kind) : 0;
    return value <= static_cast<std::int32_t>(ImageContainerFormat::Raw) ? static_cast<ImageContainerFormat>(value)
                                                                         : ImageContainerFormat::Unknown;
}

// Raises for a null decoder, which GetContainerColorPalette relies on before it uses the decoder
// again.
GUID GetDecoderContainerFormat(IWICBitmapDecoder* decoder) {
    rt::check_pointer(decoder);
    GUID format{};
    rt::check_hresult(decoder->GetContainerFormat(&format));
    return format;
}

// Both sides must be readable or the result is (0, 0). A GIF with width 320 and no readable height
// gives (0, 0), not (320, 0), so callers never see a size with one side missing.
Dimensions GetContainerDimensions(IWICBitmapDecoder* decoder, const GUID& containerFormat) {
    return OptionalRead(
        [&] {
            if (containerFormat != GUID_ContainerFormatGif) return Dimensions{};
            auto reader = GetQueryReader(decoder);
            bool found = false;
            const std::uint16_t width = ReadUInt16(reader.get(), u"/logscrdesc/Width", found);
            if (!found) return Dimensions{};
            const std::uint16_t height = ReadUInt16(reader.get(), u"/logscrdesc/Height", found);
            if (!found) return Dimensions{};
            return Dimensions{width, height};
        },
        Dimensions{});
}

// One zero side is enough to reject the container size: a logical screen of 0 by 240 falls through
// to the size of frame 0. Containers other than GIF always take that second path, because their
// container size is (0, 0).
Dimensions GetContainerOrFirstFrameDimensions(IWICBitmapDecoder* decoder, const GUID& containerFormat) {
    const Dimensions container = GetContainerDimensions(decoder, containerFormat);
    if (container.width != 0 && container.height != 0) return container;
    return OptionalRead(
        [&] {
            rt::check_pointer(decoder);
            rt::com_ptr<IWICBitmapFrameDecode> frame;
            rt::check_hresult(decoder->GetFrame(0, frame.put()));
            Dimensions size;
            rt::check_hresult(frame->GetSize(&size.width, &size.height));
            return size;
        },
        Dimensions{});
}

WICPixelFormatGUID GetPixelFormat(IWICBitmapSource* source) {
    rt::check_pointer(source);
    WICPixelFormatGUID format{};
    rt::check_hresult(source->GetPixelFormat(&format));
    return format;
}

// Compares whole GUIDs, so only these four layouts count: 8 or 16 bits per channel, each with or
// without alpha.
bool IsCmykPixelFormat(const WICPixelFormatGUID& format) noexcept {
    return format == GUID_WICPixelFormat32bppCMYK || format == GUID_WICPixelFormat64bppCMYK ||
           format == GUID_WICPixelFormat40bppCMYKAlpha || format == GUID_WICPixelFormat80bppCMYKAlpha;
}

// A pixel format GUID doubles as the component's class id, so the factory can look it up directly.
// The factory returns the general component interface, and the query for IWICPixelFormatInfo2 is
// what gives access to GetNumericRepresentation. Either step raises on failure.
rt::com_ptr<IWICPixelFormatInfo2> GetPixelFormatInfo(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    rt::check_pointer(factory);
    rt::com_ptr<IWICComponentInfo> info;
    rt::check_hresult(factory->CreateComponentInfo(format, info.put()));
    rt::com_ptr<IWICPixelFormatInfo2> pixelInfo;
    rt::check_hresult(info->QueryInterface(IWICPixelFormatInfo2::iid, pixelInfo.put_void()));
    return pixelInfo;
}

std::uint16_t ReadFrameOrientationMetadata(IWICBitmapFrameDecode* frame) {
    return OptionalRead(
        [&]() -> std::uint16_t {
            auto reader = GetQueryReader(frame);
            bool found = false;
            const std::uint16_t orientation = ReadUInt16(reader.get(), u"System.Photo.Orientation", found);
            // A stored 6 is returned as 6, while 9 becomes 0, the same result as a missing value.
            return found && orientation <= 8 ? orientation : 0;
        },
        std::uint16_t{0});
}

ColorContextList GetContainerColorContexts(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
    return GetColorContexts(factory, decoder);
}

ColorContextList GetFrameColorContexts(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    return GetColorContexts(factory, frame);
}

// Walks from the back, so the first profile met is the last one in the list. For a profile
// followed by an EXIF context, the EXIF context is remembered and the profile is then returned;
// for two EXIF contexts the second is returned. A null entry or a failing GetType on the way ends
// the search with null, even when a context has already been remembered.
rt::com_ptr<IWICColorContext> GetPrimaryColorContext(const ColorContextList& contexts) {
    rt::com_ptr<IWICColorContext> primary;
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
        WICColorContextType type = WICColorContextUninitialized;
        if (!*it || (*it)->GetType(&type) < 0) return nullptr;
        if (!primary) primary = *it;
        if (type == WICColorContextProfile) return *it;
    }
    return primary;
}

// A failed read arrives here as an empty list, so null can mean either no contexts or contexts
// that could not be read.
rt::com_ptr<IWICColorContext> GetContainerPrimaryColorContext(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
    return GetPrimaryColorContext(GetContainerColorContexts(factory, decoder));
}

rt::com_ptr<IWICColorContext> GetFramePrimaryColorContext(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    return GetPrimaryColorContext(GetFrameColorContexts(factory, frame));
}

rt::com_array<std::uint8_t> GetColorContextBytes(IWICColorContext* context) {
    rt::check_pointer(context);
    WICColorContextType type = WICColorContextUninitialized;
    rt::check_hresult(context->GetType(&type));
    // Only a profile context has profile bytes, so the type is settled before the size is asked
    // for.
    if (type != WICColorContextProfile) rt::throw_hresult(E_INVALIDARG);
    UINT size = 0;
    rt::check_hresult(context->GetProfileBytes(0, nullptr, &size));
    rt::com_array<std::uint8_t> bytes(size);
    // An empty profile returns an empty array without a second call.
    if (size != 0) {
        UINT actual = 0;
        rt::check_hresult(context->GetProfileBytes(size, bytes.data(), &actual));
    }
    return bytes;
}

// A null context is an ordinary input here and gives Unknown, as do a profile context, a failed
// read and an EXIF value other than 1 or 2.
CustomExifColorSpace GetCustomExifColorSpace(IWICColorContext* context) {
    if (!context) return CustomExifColorSpace::Unknown;
    return OptionalRead(
        [&] {
            WICColorContextType type = WICColorContextUninitialized;
            rt::check_hresult(context->GetType(&type));
            if (type != WICColorContextExifColorSpace) return CustomExifColorSpace::Unknown;
            UINT value = 0;
            rt::check_hresult(context->GetExifColorSpace(&value));
            return value == 1   ? CustomExifColorSpace::Srgb
                   : value == 2 ? CustomExifColorSpace::AdobeRgb
                                : CustomExifColorSpace::Unknown;
        },
        CustomExifColorSpace::Unknown);
}

// Each colour is packed with alpha in its top byte, the layout that SetFrameColorPaletteMetadata
// tests for transparency. A null palette gives an empty list through the fallback.
std::vector<WICColor> GetPaletteColors(IWICPalette* palette) {
    return OptionalRead(
        [&] {
            rt::check_pointer(palette);
            UINT count = 0;
            rt::check_hresult(palette->GetColorCount(&count));
            std::vector<WICColor> colors(count, 0);
            if (count == 0) return colors;
            UINT actual = 0;
            rt::check_hresult(palette->GetColors(count, colors.data(), &actual));
            return colors;
        },
        std::vector<WICColor>{});
}

rt::com_ptr<IWICPalette> GetContainerColorPalette(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
    return OptionalRead(
        [&]() -> rt::com_ptr<IWICPalette> {
            // A GIF without a global colour table has no container palette.
            if (GetDecoderContainerFormat(decoder) == GUID_ContainerFormatGif &&
                !ReadTrueFlag(GetQueryReader(decoder).get(), u"/logscrdesc/GlobalColorTableFlag"))
                return nullptr;
            // Other containers come straight here; when they have no palette the copy fails and
            // the fallback makes the result null.
            return CopyPaletteOf(factory, decoder);
        },
        rt::com_ptr<IWICPalette>{});
}

// The caller supplies the container format, since it is not read from the frame here. For a GIF
// frame without a local colour table the result is null, and SetFrameColorPalette then turns to
// the container's colours for transparency.
rt::com_ptr<IWICPalette> GetFrameColorPalette(IWICImagingFactory* factory, const GUID& containerFormat,
                                              IWICBitmapFrameDecode* frame) {
    return OptionalRead(
        [&]() -> rt::com_ptr<IWICPalette> {
            rt::check_pointer(frame);
            if (containerFormat == GUID_ContainerFormatGif &&
                !ReadTrueFlag(GetQueryReader(frame).get(), u"/imgdesc/LocalColorTableFlag"))
                return nullptr;
            return CopyPaletteOf(factory, frame);
        },
        rt::com_ptr<IWICPalette>{});
}

bool IsFrameHdr(IWICImagingFactory* factory, IWICBitmapSource* source, bool treatFixedPointAsHdr,
                bool treatFloatAsHdr) {
    return OptionalRead(
        [&] {
            const auto format = GetPixelFormat(source);
            // HDR10 is settled by its GUID, so it is reported whatever the two flags say and
            // without a component lookup.
            if (format == GUID_WICPixelFormat32bppR10G10B10A2HDR10) return true;
            WICPixelFormatNumericRepresentation representation = WICPixelFormatNumericRepresentationUnspecified;
            rt::check_hresult(GetPixelFormatInfo(factory, format)->GetNumericRepresentation(&representation));
            // Each flag admits one representation: a float format counts only with treatFloatAsHdr
            // set, and with both flags off only HDR10 passes. A format that cannot be looked up
            // gives false.
            return (treatFixedPointAsHdr && representation == WICPixelFormatNumericRepresentationFixed) ||
                   (treatFloatAsHdr && representation == WICPixelFormatNumericRepresentationFloat);
        },
        false);
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
