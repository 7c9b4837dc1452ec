#include "platform/imaging/factory/ImagingFactory.h"

#include <atomic>

#include "platform/imaging/metadata/FastMetadataEncoder.h"
#include "platform/imaging/metadata/MetadataQueryWriter.h"

#include "platform/imaging/codecs/Codecs.h"
#include "platform/imaging/encoders/Encoders.h"
#include "platform/imaging/factory/ImageEncoderMaker.h"
#include "platform/imaging/factory/PixelFormatInfo.h"
#include "platform/imaging/transform/PaletteQuantizer.h"
#include "platform/imaging/transform/TransformFactory.h"
#include "platform/imaging/wic/Bitmap.h"
#include "platform/imaging/wic/BitmapDecoder.h"
#include "platform/imaging/wic/BitmapFrameDecode.h"
#include "platform/imaging/wic/ColorContext.h"
#include "platform/imaging/wic/ContainerFormats.h"
#include "platform/imaging/wic/Palette.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace imaging::wic {
namespace {

template <typename T, typename I>
[[nodiscard]] HRESULT handOut(HRESULT hr, rt::com_ptr<T>& made, I** out) {
    if (rt::succeeded(hr)) *out = made.detach();
    return hr;
}

template <typename T, typename I, typename... A>
[[nodiscard]] HRESULT makeNew(I** out, A... args) noexcept {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    return rt::impl::boundary([&] { *out = rt::make_self<T>(args...).detach(); });
}

template <typename I>
[[nodiscard]] HRESULT makeTransform(HRESULT (*create)(I**), I** out) noexcept {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    return rt::impl::boundary([&] { rt::check_hresult(create(out)); });
}

}  // namespace

HRESULT ImagingFactory::CreateDecoderFromFilename(LPCWSTR fileName, const GUID* vendor, DWORD, WICDecodeOptions options,
                                                  IWICBitmapDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!fileName) return E_INVALIDARG;
    rt::com_ptr<IStream> stream;
    rt::com_ptr<rt::abi::IUnknown> file;
    HRESULT hr = CreateRandomAccessStreamOnFile(
        fileName, 0, rt::guid_of<Windows::Storage::Streams::IRandomAccessStream>(), file.put_void());
    if (rt::succeeded(hr)) hr = CreateStreamOverRandomAccessStream(file.get(), IStream::iid, stream.put_void());
    if (rt::failed(hr)) return hr;
    return CreateDecoderFromStream(stream.get(), vendor, options, decoder);
}

HRESULT ImagingFactory::CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions options,
                                                IWICBitmapDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!stream) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        auto made = rt::make_self<BitmapDecoder>();
        rt::check_hresult(made->Initialize(stream, options));
        *decoder = made.detach();
    });
}

HRESULT ImagingFactory::CreateDecoderFromFileHandle(ULONG_PTR, const GUID*, WICDecodeOptions,
                                                    IWICBitmapDecoder** decoder) noexcept {
    if (decoder) *decoder = nullptr;
    return E_NOTIMPL;
}

// Pixel formats are the components described; their identifiers are their format GUIDs.
HRESULT ImagingFactory::CreateComponentInfo(const CLSID& component, IWICComponentInfo** info) noexcept {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    const PixelFormatFacts* facts = FindPixelFormat(component);
    if (!facts) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return rt::impl::boundary([&] { *info = rt::make_self<PixelFormatInfo>(*facts).detach(); });
}

HRESULT ImagingFactory::CreateDecoder(const GUID& containerFormat, const GUID*, IWICBitmapDecoder** decoder) noexcept {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    const auto kind = codecOfContainerFormat(containerFormat);
    if (!kind || !codecs::findCodec(*kind)) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return rt::impl::boundary([&] { *decoder = rt::make_self<BitmapDecoder>(*kind).detach(); });
}

HRESULT ImagingFactory::CreateEncoder(const GUID& containerFormat, const GUID*, IWICBitmapEncoder** encoder) noexcept {
    return encoders::CreateEncoder(containerFormat, encoder);
}

HRESULT ImagingFactory::CreatePalette(IWICPalette** palette) noexcept {
    return makeNew<Palette>(palette, &transform::PaletteFromBitmap);
}

HRESULT ImagingFactory::CreateColorContext(IWICColorContext** context) noexcept {
    return makeNew<ColorContext>(context);
}

HRESULT ImagingFactory::CreateFormatConverter(IWICFormatConverter** converter) noexcept {
    return makeTransform(&transform::CreateFormatConverter, converter);
}

HRESULT ImagingFactory::CreateBitmapScaler(IWICBitmapScaler** scaler) noexcept {
    return makeTransform(&transform::CreateBitmapScaler, scaler);
}

HRESULT ImagingFactory::CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) noexcept {
    return makeTransform(&transform::CreateBitmapFlipRotator, flipRotator);
}

HRESULT ImagingFactory::CreateColorTransformer(IWICColorTransform** transform) noexcept {
    return makeTransform(&transform::CreateColorTransformer, transform);
}

HRESULT ImagingFactory::CreateBitmapClipper(IWICBitmapClipper** clipper) noexcept {
    return makeTransform(&transform::CreateBitmapClipper, clipper);
}

HRESULT ImagingFactory::CreateStream(IWICStream** stream) noexcept {
    if (stream) *stream = nullptr;
    return E_NOTIMPL;
}

HRESULT ImagingFactory::CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, WICBitmapCreateCacheOption,
                                     IWICBitmap** bitmap) noexcept {
    if (!bitmap) return E_INVALIDARG;
    *bitmap = nullptr;
    rt::com_ptr<Bitmap> made;
    return handOut(Bitmap::create(width, height, format, made), made, bitmap);
}

HRESULT ImagingFactory::CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                               IWICBitmap** bitmap) noexcept {
    if (!bitmap) return E_INVALIDARG;
    *bitmap = nullptr;
    rt::com_ptr<Bitmap> made;
    return handOut(Bitmap::createFromSource(source, option, nullptr, made), made, bitmap);
}

HRESULT ImagingFactory::CreateBitmapFromSourceRect(IWICBitmapSource* source, UINT x, UINT y, UINT width, UINT height,
                                                   IWICBitmap** bitmap) noexcept {
    if (!bitmap) return E_INVALIDARG;
    *bitmap = nullptr;
    if (x > INT32_MAX || y > INT32_MAX || width > INT32_MAX || height > INT32_MAX) return E_INVALIDARG;
    const WICRect rect{INT(x), INT(y), INT(width), INT(height)};
    rt::com_ptr<Bitmap> made;
    return handOut(Bitmap::createFromSource(source, WICBitmapCacheOnLoad, &rect, made), made, bitmap);
}

HRESULT ImagingFactory::CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                               UINT bufferSize, BYTE* buffer, IWICBitmap** bitmap) noexcept {
    if (!bitmap) return E_INVALIDARG;
    *bitmap = nullptr;
    rt::com_ptr<Bitmap> made;
    return handOut(Bitmap::createFromMemory(width, height, format, stride, bufferSize, buffer, made), made, bitmap);
}

HRESULT ImagingFactory::CreateBitmapFromHBITMAP(HBITMAP, HPALETTE, WICBitmapAlphaChannelOption,
                                                IWICBitmap** bitmap) noexcept {
    if (bitmap) *bitmap = nullptr;
    return E_NOTIMPL;
}

HRESULT ImagingFactory::CreateBitmapFromHICON(HICON, IWICBitmap** bitmap) noexcept {
    if (bitmap) *bitmap = nullptr;
    return E_NOTIMPL;
}

HRESULT ImagingFactory::CreateComponentEnumerator(DWORD, DWORD, IEnumUnknown** enumerator) noexcept {
    if (enumerator) *enumerator = nullptr;
    return E_NOTIMPL;
}

namespace {

// Our implementation behind an interface pointer, or null for an object from elsewhere.
template <typename D>
D* implementationOf(rt::abi::IUnknown* object) {
    rt::com_ptr<rt::impl::IImplementation> implementation;
    if (!object || object->QueryInterface(rt::impl::IImplementation::iid, implementation.put_void()) < 0)
        return nullptr;
    return implementation->TypeKey() == &rt::impl::type_key<D> ? static_cast<D*>(implementation->Self()) : nullptr;
}

HRESULT fastEncoderOf(wic::BitmapDecoder* decoder, UINT frame, IWICFastMetadataEncoder** encoder) noexcept {
    if (!decoder || !decoder->stream()) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    GUID format{};
    if (const HRESULT hr = decoder->GetContainerFormat(&format); hr < 0) return hr;
    return rt::impl::boundary([&] {
        auto edit = decoder->inPlaceEdit(frame, [&](std::shared_ptr<const metadata::MetadataBlock> tree) {
            return metadata::InPlaceEdit::open(decoder->stream(), format, frame, std::move(tree));
        });
        if (!edit) rt::throw_hresult(WINCODEC_ERR_UNSUPPORTEDOPERATION);
        auto committed = [owner = rt::com_ptr<wic::BitmapDecoder>(decoder), frame](metadata::BlockPtr written) {
            owner->replaceFrameTree(frame, std::move(written));
        };
        rt::check_hresult(metadata::FastMetadataEncoder::create(std::move(edit), std::move(committed), encoder));
    });
}

}  // namespace

HRESULT ImagingFactory::CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* decoder,
                                                             IWICFastMetadataEncoder** encoder) noexcept {
    if (!decoder || !encoder) return E_INVALIDARG;
    *encoder = nullptr;
    return fastEncoderOf(implementationOf<wic::BitmapDecoder>(decoder), 0, encoder);
}

HRESULT ImagingFactory::CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* frame,
                                                                 IWICFastMetadataEncoder** encoder) noexcept {
    if (!frame || !encoder) return E_INVALIDARG;
    *encoder = nullptr;
    auto* self = implementationOf<wic::BitmapFrameDecode>(frame);
    if (!self) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    return fastEncoderOf(self->decoder(), self->index(), encoder);
}

HRESULT ImagingFactory::CreateQueryWriter(const GUID& metadataFormat, const GUID*,
                                          IWICMetadataQueryWriter** writer) noexcept {
    if (!writer) return E_INVALIDARG;
    *writer = nullptr;
    return rt::impl::boundary(
        [&] { *writer = metadata::MetadataQueryWriter::makeBlockWriter(metadataFormat).detach(); });
}

HRESULT ImagingFactory::CreateQueryWriterFromReader(IWICMetadataQueryReader* reader, const GUID*,
                                                    IWICMetadataQueryWriter** writer) noexcept {
    if (!reader || !writer) return E_INVALIDARG;
    *writer = nullptr;
    return rt::impl::boundary([&] {
        GUID format{};
        rt::check_hresult(reader->GetContainerFormat(&format));
        auto tree = std::make_shared<metadata::MetadataBlock>(format, u"");
        metadata::copyReader(reader, *tree);
        *writer = metadata::MetadataQueryWriter::makeBlockWriter(format, std::move(tree)).detach();
    });
}

namespace {
std::atomic<ImageEncoderMaker> g_imageEncoderMaker{nullptr};
}  // namespace

void setImageEncoderMaker(ImageEncoderMaker maker) noexcept {
    g_imageEncoderMaker.store(maker, std::memory_order_release);
}

HRESULT ImagingFactory::CreateImageEncoder(graphics::ID2D1Device* device, IWICImageEncoder** encoder) noexcept {
    if (!encoder) return E_INVALIDARG;
    *encoder = nullptr;
    if (!device) return E_INVALIDARG;
    const ImageEncoderMaker make = g_imageEncoderMaker.load(std::memory_order_acquire);
    return make ? make(device, encoder) : E_NOTIMPL;
}

}  // namespace imaging::wic
