/*
 * Puts one input's bytes behind an in-memory stream, opens a decoder on it and drives it through
 * two entry points that return 0 whatever the calls report. exerciseWic sends the preview,
 * thumbnails and frames through ReadSource and ReadRegion, then frames through a format converter
 * and colour transforms. exerciseMetadata sends query readers through WalkReader and the recursive
 * Walk, with one budget of names passed along by reference. Constants cap frames, pixels,
 * contexts, depth and names, so that an input claiming huge contents still ends quickly. Both
 * paths use the single factory that Factory() creates on first use.
 */
#include "fuzz/imaging/WicEntry.h"

#include <algorithm>
#include <vector>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/wicapi/IWICColorTransform.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/imaging/wicapi/IWICPalette.h"
#include "platform/runtime/error.h"
#include "platform/runtime/propvariant.h"
#include "platform/storage/StreamInterop.h"

namespace imaging::fuzz {
namespace {

constexpr UINT kMaxFrames = 8;
constexpr UINT kMaxColorContexts = 4;
// A frame is read as a region of at most this side, away from its origin so that the copies
// start inside rows; larger frames than kMaxFramePixels keep each input fast and are left
// undecoded (their limits are tested elsewhere).
constexpr INT kRegionSide = 48;
// 4u << 20 is 4,194,304, so a 2048 by 2048 frame is still read while one of 2049 by 2048 is left
// alone.
constexpr std::uint64_t kMaxFramePixels = 4u << 20;
// Walk tests the depth before it recurses, so readers at depths 0 to 8 are walked, nine levels in
// all.
constexpr int kMaxDepth = 8;
constexpr int kMaxNames = 2048;

// Volatile, so that each addition counts as a visible effect and the compiler cannot drop the loop
// over the copied pixels.
volatile std::uint64_t sink;

IWICImagingFactory* Factory() {
    static const rt::com_ptr<IWICImagingFactory> factory = [] {
        rt::com_ptr<IWICImagingFactory> made;
        CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                         made.put_void());
        return made;
    }();
    return factory.get();
}

rt::com_ptr<IWICBitmapDecoder> DecoderOver(const std::uint8_t* data, std::size_t size) {
    rt::com_ptr<IWICBitmapDecoder> decoder;
    const auto file = MemoryStreamOver({data, size});
    rt::com_ptr<IStream> stream;
    if (rt::failed(CreateStreamOverRandomAccessStream(file.abi(), IStream::iid, stream.put_void()))) return nullptr;
    Factory()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    return decoder;
}

// Reads a region of source, bitsPerPixel wide, into an odd stride.
void ReadRegion(IWICBitmapSource* source, std::uint32_t bitsPerPixel) {
    UINT width = 0, height = 0;
    if (rt::failed(source->GetSize(&width, &height)) || width == 0 || height == 0) return;
    if (std::uint64_t(width) * height > kMaxFramePixels) return;
    // Width and height are at least 1 here, so a third of each lies inside the image and the
    // region is never empty. For 100 by 60 the origin is (33, 20) and the size 48 by 40, the
    // height being cut at the lower edge.
    WICRect r{INT(width / 3), INT(height / 3), 0, 0};
    r.Width = std::min<INT>(kRegionSide, INT(width) - r.X);
    r.Height = std::min<INT>(kRegionSide, INT(height) - r.Y);
    // Bits are rounded up to whole bytes, then one byte is added so that rows are not tightly
    // packed: 48 pixels at 32 bits give 192 + 1 = 193, and 40 such rows need 7720 bytes.
    const UINT stride = UINT((std::uint64_t(r.Width) * bitsPerPixel + 7) / 8 + 1);
    std::vector<BYTE> pixels(std::size_t(stride) * UINT(r.Height));
    if (rt::failed(source->CopyPixels(&r, stride, UINT(pixels.size()), pixels.data()))) return;
    for (BYTE b : pixels) sink = sink + b;
}

void ReadSource(IWICBitmapSource* source) {
    WICPixelFormatGUID format{};
    double dpiX = 0, dpiY = 0;
    if (rt::failed(source->GetPixelFormat(&format))) return;
    source->GetResolution(&dpiX, &dpiY);
    // The buffer size depends on the bits per pixel, so a format that FindPixelFormat does not
    // know gets no pixel read; the palette is still asked for.
    if (const PixelFormatFacts* facts = FindPixelFormat(format)) ReadRegion(source, facts->bitsPerPixel);
    rt::com_ptr<IWICPalette> palette;
    if (rt::succeeded(Factory()->CreatePalette(palette.put()))) source->CopyPalette(palette.get());
}

// The frame's colour contexts, each turned into sRGB from the frame itself and, should the
// transform refuse the frame's format, from the converted pixels.
void TransformColours(IWICBitmapFrameDecode* frame, IWICBitmapSource* converted) {
    UINT count = 0;
    if (rt::failed(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return;
    // The arrays below hold four entries, so a larger count from the decoder is cut before it
    // serves as a loop bound or an argument.
    count = std::min(count, kMaxColorContexts);
    rt::com_ptr<IWICColorContext> contexts[kMaxColorContexts];
    IWICColorContext* raw[kMaxColorContexts] = {};
    for (UINT i = 0; i < count; ++i) {
        if (rt::failed(Factory()->CreateColorContext(contexts[i].put()))) return;
        raw[i] = contexts[i].get();
    }
    UINT actual = 0;
    if (rt::failed(frame->GetColorContexts(count, raw, &actual))) return;
    rt::com_ptr<IWICColorContext> srgb;
    if (rt::failed(Factory()->CreateColorContext(srgb.put())) || rt::failed(srgb->InitializeFromExifColorSpace(1)))
        return;
    for (UINT i = 0; i < std::min(actual, count); ++i) {
        WICColorContextType type{};
        raw[i]->GetType(&type);
        // The frame comes first. The converted pixels are tried only if no transform could be set
        // up on the frame, since the break ends the loop at the first source accepted; converted
        // is null when the conversion failed.
        for (IWICBitmapSource* source : {static_cast<IWICBitmapSource*>(frame), converted}) {
            rt::com_ptr<IWICColorTransform> transform;
            if (!source || rt::failed(Factory()->CreateColorTransformer(transform.put()))) continue;
            if (rt::failed(transform->Initialize(source, raw[i], srgb.get(), GUID_WICPixelFormat32bppPBGRA))) continue;
            ReadRegion(transform.get(), 32);
            break;
        }
    }
}

void ExerciseFrame(IWICBitmapFrameDecode* frame) {
    UINT width = 0, height = 0;
    if (rt::failed(frame->GetSize(&width, &height))) return;
    ReadSource(frame);
    rt::com_ptr<IWICBitmapSource> thumbnail;
    if (rt::succeeded(frame->GetThumbnail(thumbnail.put()))) ReadSource(thumbnail.get());
    rt::com_ptr<IWICFormatConverter> converter;
    if (rt::failed(Factory()->CreateFormatConverter(converter.put()))) return;
    const bool converted = rt::succeeded(converter->Initialize(
        frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom));
    if (converted) ReadRegion(converter.get(), 32);
    TransformColours(frame, converted ? converter.get() : nullptr);
}

// Every name of reader, read whole and tested for presence; nested readers are walked in turn
// while the depth and the shared budget of names last.
void Walk(IWICMetadataQueryReader* reader, int depth, int& budget) {
    GUID format{};
    reader->GetContainerFormat(&format);
    WCHAR location[64];
    UINT length = 0;
    reader->GetLocation(UINT(std::size(location)), location, &length);
    reader->GetLocation(0, nullptr, &length);
    rt::com_ptr<IEnumString> names;
    if (rt::failed(reader->GetEnumerator(names.put())) || !names) return;
    for (;;) {
        LPOLESTR name = nullptr;
        ULONG fetched = 0;
        if (names->Next(1, &name, &fetched) != S_OK || fetched != 1) break;
        // Next has already handed the name over, so it must be freed before leaving. The budget is
        // shared by reference: once a nested reader has spent it, the outer loops stop at their
        // next name as well.
        if (--budget < 0) {
            CoTaskMemFree(name);
            break;
        }
        PROPVARIANT value{};
        if (rt::succeeded(reader->GetMetadataByName(name, &value))) {
            if (value.vt == VT_UNKNOWN && value.punkVal && depth < kMaxDepth) {
                // The nested reader holds its own reference, and its walk ends before
                // PropVariantClear releases the one in value.
                rt::com_ptr<IWICMetadataQueryReader> nested;
                if (rt::succeeded(value.punkVal->QueryInterface(IWICMetadataQueryReader::iid, nested.put_void())))
                    Walk(nested.get(), depth + 1, budget);
            }
            PropVariantClear(&value);
        }
        reader->GetMetadataByName(name, nullptr);
        CoTaskMemFree(name);
    }
    rt::com_ptr<IEnumString> clone;
    // The loop above has moved the enumerator on, so Reset comes first. Skip(1) then puts it on
    // the second name, and the clone is taken from there; a reader without names stops at Skip,
    // which does not return S_OK.
    if (names->Reset() == S_OK && names->Skip(1) == S_OK && rt::succeeded(names->Clone(clone.put())) && clone) {
        LPOLESTR name = nullptr;
        ULONG fetched = 0;
        if (clone->Next(1, &name, &fetched) == S_OK) CoTaskMemFree(name);
    }
}

// Queries by path and by policy name that the component asks of every image.
constexpr const char16_t* kQueries[] = {
    u"System.Photo.Orientation",
    u"System.Image.HorizontalResolution",
    u"System.Image.ColorSpace",
    u"/app1/ifd/{ushort=274}",
    u"/ifd/{ushort=274}",
    u"/app1/ifd/exif/{ushort=40961}",
    u"/xmp/tiff:Orientation",
    u"/ifd/xmp/exif:ColorSpace",
    u"/[1]ifd/{ushort=259}",
    u"/{ushort=274}",
    u"/",
};

void WalkReader(IWICMetadataQueryReader* reader, int& budget) {
    if (!reader) return;
    for (const char16_t* query : kQueries) {
        PROPVARIANT value{};
        if (rt::succeeded(reader->GetMetadataByName(query, &value))) PropVariantClear(&value);
    }
    Walk(reader, 0, budget);
}

}  // namespace

Windows::Storage::Streams::IRandomAccessStream MemoryStreamOver(std::span<const std::uint8_t> bytes) {
    Windows::Storage::Streams::InMemoryRandomAccessStream stream;
    rt::com_ptr<IStream> com;
    if (rt::failed(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()))) return nullptr;
    ULONG written = 0;
    com->Write(bytes.data(), ULONG(bytes.size()), &written);
    // Writing has moved the position to the end, and a decoder that started there would find no
    // data.
    com->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    return stream;
}

int exerciseWic(const std::uint8_t* data, std::size_t size) {
    const auto decoder = DecoderOver(data, size);
    if (!decoder) return 0;
    GUID container{};
    decoder->GetContainerFormat(&container);
    for (auto get : {&IWICBitmapDecoder::GetPreview, &IWICBitmapDecoder::GetThumbnail}) {
        rt::com_ptr<IWICBitmapSource> image;
        if (rt::succeeded((decoder.get()->*get)(image.put()))) ReadSource(image.get());
    }
    UINT frames = 0;
    if (rt::failed(decoder->GetFrameCount(&frames))) return 0;
    for (UINT i = 0; i < frames && i < kMaxFrames; ++i) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        if (rt::succeeded(decoder->GetFrame(i, frame.put()))) ExerciseFrame(frame.get());
    }
    rt::com_ptr<IWICBitmapFrameDecode> past;
    // Frames are numbered from 0, so this index is one past the last; the call probes that bound
    // and its result is ignored.
    decoder->GetFrame(frames, past.put());
    return 0;
}

int exerciseMetadata(const std::uint8_t* data, std::size_t size) {
    const auto decoder = DecoderOver(data, size);
    if (!decoder) return 0;
    int budget = kMaxNames;
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (rt::succeeded(decoder->GetMetadataQueryReader(reader.put()))) WalkReader(reader.get(), budget);
    UINT frames = 0;
    if (rt::failed(decoder->GetFrameCount(&frames))) return 0;
    // Frames share what the container's reader has left of the 2048 names, so the loop ends early
    // once nothing remains.
    for (UINT i = 0; i < frames && i < kMaxFrames && budget > 0; ++i) {
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        rt::com_ptr<IWICMetadataQueryReader> frameReader;
        if (rt::failed(decoder->GetFrame(i, frame.put())) ||
            rt::failed(frame->GetMetadataQueryReader(frameReader.put())))
            continue;
        WalkReader(frameReader.get(), budget);
    }
    return 0;
}

}  // namespace imaging::fuzz
