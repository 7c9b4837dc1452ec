// orv-imageinfo: what an image viewer does first with a picture, written against the component as
// an application would write it. It loads libOrvinellComponent.so, gets its factories through
// DllGetActivationFactory, loads the image onto the shared device, prints what the component knows
// about it as JSON, and writes the upright, colour-managed image and a thumbnail.
//
//   orv-imageinfo [IMAGE] [-o DIR] [--jpeg] [--no-thumbnail] [--no-json] [--component LIB] (--help)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BandedDraw.h"
#include "Errors.h"
#include "JsonWriter.h"
#include "component/ImageMetadata/CustomColorProfileInfo.g.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.g.h"
#include "component/ImageMetadataReaderWriters/ImageMetadataReader.g.h"
#include "component/Images/CustomCanvasVirtualBitmap.g.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.g.h"
#include "component/Images/CustomColorProfile.g.h"
#include "component/Images/CustomFrameAnimationInfo.g.h"
#include "component/Images/ImageCharacteristicsData.g.h"
#include "component/SoftwareImages/SoftwareImageDecodingHelper.g.h"
#include "component/Win2DCore/DeviceWrapper.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Images.g.h"
#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/SoftwareBitmapNative.h"
#include "platform/imaging/wicapi/IWICBitmapEncoder.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/imaging/wicapi/IWICMetadataQueryReader.h"
#include "platform/runtime/collections/vector.h"
#include "platform/storage/StreamInterop.h"

namespace {

namespace fs = std::filesystem;
using namespace OrvinellComponent;
using namespace Microsoft::Graphics::Canvas;
using Windows::Foundation::AsyncStatus;
using Windows::Foundation::IActivationFactory;
using Windows::Foundation::IAsyncOperation;
using Windows::Storage::Streams::IRandomAccessStream;

struct Options {
    fs::path image = ORV_SAMPLE_IMAGE;
    fs::path outputDir = ".";
    std::string component = ORV_COMPONENT_LIBRARY;
    bool jpeg = false;
    bool thumbnail = true;
    bool json = true;
};

// The component library and its activation entry point.
class Component {
public:
    explicit Component(const std::string& path) {
        m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) rt::throw_hresult(HRESULT_ERROR_MOD_NOT_FOUND, rt::to_hstring(dlerror()));
        m_getFactory = reinterpret_cast<GetFactory>(dlsym(m_library, "DllGetActivationFactory"));
        if (!m_getFactory)
            rt::throw_hresult(HRESULT_ERROR_PROC_NOT_FOUND, rt::to_hstring(path + " has no DllGetActivationFactory"));
    }
    // The library stays loaded: objects it made may outlive this wrapper until exit.

    template <typename Interface>
    Interface Factory(std::u16string_view className) const {
        void* raw = nullptr;
        rt::check_hresult(m_getFactory(rt::hstring(className).handle(), &raw));
        return IActivationFactory(raw, rt::take_ownership).as<Interface>();
    }

private:
    using GetFactory = HRESULT (*)(HSTRING, void**);
    void* m_library = nullptr;
    GetFactory m_getFactory = nullptr;
};

// Blocks until the operation completes. The handler owns the promise: it may still be inside
// set_value on the completing thread when this thread wakes up and returns.
template <typename T>
T Await(const IAsyncOperation<T>& operation) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    operation.Completed([done](const IAsyncOperation<T>& sender, AsyncStatus) {
        try {
            done->set_value(sender.GetResults());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    return result.get();
}

IRandomAccessStream OpenFile(const fs::path& path, bool write) {
    void* raw = nullptr;
    const rt::hstring name = rt::to_hstring(path.string());
    rt::check_hresult(
        CreateRandomAccessStreamOnFile(name.c_str(), write ? 1 : 0, rt::guid_of<IRandomAccessStream>(), &raw));
    IRandomAccessStream stream(raw, rt::take_ownership);
    if (write) stream.Size(0);  // an existing file is replaced, not overwritten in part
    return stream;
}

// The umask, read in main before any thread runs (reading it means setting it).
mode_t g_umask = 022;

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    const HRESULT code = error == ENOSPC                                       ? HRESULT_ERROR_DISK_FULL
                         : error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED
                         : error == ENOENT || error == ENOTDIR                 ? HRESULT_ERROR_PATH_NOT_FOUND
                                                                               : E_FAIL;
    rt::throw_hresult(code, rt::to_hstring(what + ": " + std::strerror(error)));
}

// An output written under an unpredictable temporary name in the target's folder and renamed over
// the target once complete: a failure leaves the target as it was and no temporary behind.
class OutputFile {
public:
    explicit OutputFile(const fs::path& target) : m_target(target) {
        std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never someone else's file
        if (fd < 0) ThrowErrno(errno, "cannot create a file in " + target.parent_path().string());
        m_temp = name;
        const bool modeSet = ::fchmod(fd, 0666 & ~g_umask) == 0;  // as an ordinary new file, not 0600
        const int error = errno;
        ::close(fd);
        if (!modeSet) ThrowErrno(error, "cannot set the mode of " + m_temp.string());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }

    const fs::path& temp() const { return m_temp; }

    void Commit() {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) ThrowErrno(errno, "cannot write " + m_target.string());
        m_temp.clear();
    }

private:
    fs::path m_target;
    fs::path m_temp;
};

rt::com_ptr<IStream> ComStreamOver(const IRandomAccessStream& stream) {
    rt::com_ptr<IStream> com;
    rt::check_hresult(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()));
    return com;
}

rt::com_ptr<IWICImagingFactory> WicFactory() {
    rt::com_ptr<IWICImagingFactory> factory;
    rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                                       factory.put_void()));
    return factory;
}

// What the container says and no component class carries yet.
struct ContainerFacts {
    std::string format = "unknown";
    std::uint32_t frameCount = 0;
    std::uint16_t orientation = 1;
    double dpiX = 96, dpiY = 96;
    std::optional<std::uint16_t> loopCount;  // 0 = for ever; none when the file names no count
};

std::string ContainerName(const GUID& format) {
    const std::pair<const rt::guid*, const char*> names[] = {
        {&GUID_ContainerFormatJpeg, "jpeg"},  {&GUID_ContainerFormatPng, "png"},  {&GUID_ContainerFormatGif, "gif"},
        {&GUID_ContainerFormatTiff, "tiff"},  {&GUID_ContainerFormatBmp, "bmp"},  {&GUID_ContainerFormatIco, "ico"},
        {&GUID_ContainerFormatWmp, "jpegxr"}, {&GUID_ContainerFormatDds, "dds"},  {&GUID_ContainerFormatHeif, "heif"},
        {&GUID_ContainerFormatWebp, "webp"},  {&GUID_ContainerFormatAdng, "dng"}, {&GUID_ContainerFormatRaw, "raw"},
    };
    for (const auto& [guid, name] : names)
        if (*guid == format) return name;
    return "unknown";
}

// A metadata value, cleared however the caller leaves.
struct Property {
    PROPVARIANT value{};
    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() { PropVariantClear(&value); }
    bool Read(IWICMetadataQueryReader* reader, std::u16string_view query) {
        PropVariantClear(&value);
        return reader->GetMetadataByName(std::u16string(query).c_str(), &value) >= 0;
    }
    std::string_view Bytes() const {
        if (value.vt != (VT_VECTOR | VT_UI1)) return {};
        return {reinterpret_cast<const char*>(value.caub.pElems), value.caub.cElems};
    }
};

// The loop count an animated GIF (its NETSCAPE2.0 or ANIMEXTS1.0 application block: sub-block 1,
// then the count, little-endian) or WebP (its ANIM chunk) gives.
std::optional<std::uint16_t> LoopCount(IWICBitmapDecoder* decoder, const GUID& format) {
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (decoder->GetMetadataQueryReader(reader.put()) < 0) return std::nullopt;
    Property item;
    if (format == GUID_ContainerFormatWebp)
        return item.Read(reader.get(), u"/ANIM/LoopCount") && item.value.vt == VT_UI2 ? std::optional(item.value.uiVal)
                                                                                      : std::nullopt;
    if (format != GUID_ContainerFormatGif) return std::nullopt;
    const auto query = [](int block, std::u16string_view item) {
        std::u16string text = u"/[";
        for (const char digit : std::to_string(block)) text += char16_t(digit);
        return text.append(u"]appext/").append(item);
    };
    for (int i = 0; item.Read(reader.get(), query(i, u"Application")); ++i) {
        const auto application = item.Bytes();
        if (application != "NETSCAPE2.0" && application != "ANIMEXTS1.0") continue;
        if (!item.Read(reader.get(), query(i, u"Data"))) break;
        const auto data = item.Bytes();
        if (data.size() >= 4 && data[0] >= 3 && data[1] == 1)
            return static_cast<std::uint16_t>(std::uint8_t(data[2]) | std::uint8_t(data[3]) << 8);
    }
    return std::nullopt;
}

ContainerFacts ReadContainerFacts(IWICImagingFactory* factory, const IRandomAccessStream& stream) {
    stream.Seek(0);
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::check_hresult(factory->CreateDecoderFromStream(ComStreamOver(stream).get(), nullptr,
                                                       WICDecodeMetadataCacheOnDemand, decoder.put()));
    ContainerFacts facts;
    GUID format{};
    rt::check_hresult(decoder->GetContainerFormat(&format));
    facts.format = ContainerName(format);
    rt::check_hresult(decoder->GetFrameCount(&facts.frameCount));
    facts.loopCount = LoopCount(decoder.get(), format);
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::check_hresult(decoder->GetFrame(0, frame.put()));
    rt::check_hresult(frame->GetResolution(&facts.dpiX, &facts.dpiY));
    // The orientation is optional metadata: a container without it is upright.
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (frame->GetMetadataQueryReader(reader.put()) >= 0) {
        Property orientation;
        if (orientation.Read(reader.get(), u"System.Photo.Orientation") && orientation.value.vt == VT_UI2 &&
            orientation.value.uiVal >= 1 && orientation.value.uiVal <= 8)
            facts.orientation = orientation.value.uiVal;
    }
    return facts;
}

// The common metadata of the first frame (the container's where the frame has none), as the
// component's metadata reader reads it by property name. A name the file lacks is absent.
using MetadataValues = Windows::Foundation::Collections::IMap<rt::hstring, rt::IInspectable>;

constexpr std::u16string_view kTitle = u"System.Title", kAuthor = u"System.Author", kRating = u"System.SimpleRating",
                              kKeywords = u"System.Keywords", kLatitude = u"System.GPS.LatitudeDecimal",
                              kLongitude = u"System.GPS.LongitudeDecimal", kMake = u"System.Photo.CameraManufacturer",
                              kModel = u"System.Photo.CameraModel";

MetadataValues ReadCommonMetadata(const Component& component, const IRandomAccessStream& stream) {
    stream.Seek(0);
    auto readers = component.Factory<ImageMetadataReaderWriters::IImageMetadataReaderStatics>(
        u"OrvinellComponent.ImageMetadataReaderWriters.ImageMetadataReader");
    std::vector<rt::hstring> names;
    for (const auto name : {kTitle, kAuthor, kRating, kKeywords, kLatitude, kLongitude, kMake, kModel})
        names.emplace_back(name);
    return Await(readers.Create(stream).ReadFrameOrContainerMetadataAsync(
        rt::single_threaded_vector<rt::hstring>(std::move(names)), 0));
}

// Writes one width x height frame into the output's temporary file, JPEG at quality 0.9 or PNG
// losslessly; writeRows hands the frame its rows through one or more WriteSource calls. The caller
// puts the file in place.
void Encode(IWICImagingFactory* factory, UINT width, UINT height, bool jpeg, bool alpha, const OutputFile& output,
            const std::function<void(IWICBitmapFrameEncode*)>& writeRows) {
    auto file = OpenFile(output.temp(), true);
    rt::com_ptr<IWICBitmapEncoder> encoder;
    rt::check_hresult(
        factory->CreateEncoder(jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng, nullptr, encoder.put()));
    rt::check_hresult(encoder->Initialize(ComStreamOver(file).get(), WICBitmapEncoderNoCache));
    rt::com_ptr<IWICBitmapFrameEncode> frame;
    rt::com_ptr<IPropertyBag2> options;
    rt::check_hresult(encoder->CreateNewFrame(frame.put(), options.put()));
    if (jpeg) {
        PROPBAG2 quality{};
        quality.pstrName = const_cast<char16_t*>(u"ImageQuality");
        VARIANT value{};
        value.vt = VT_R4;
        value.fltVal = 0.9f;
        rt::check_hresult(options->Write(1, &quality, &value));
    }
    rt::check_hresult(frame->Initialize(options.get()));
    rt::check_hresult(frame->SetSize(width, height));
    WICPixelFormatGUID format = jpeg || !alpha ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
    rt::check_hresult(frame->SetPixelFormat(&format));
    writeRows(frame.get());
    rt::check_hresult(frame->Commit());
    rt::check_hresult(encoder->Commit());
    Windows::Foundation::IClosable(file).Close();
}

// Whether any pixel of 32-bit BGRA or PBGRA bytes is not opaque.
bool AnyTranslucent(std::span<const std::uint8_t> bgra) {
    for (std::size_t i = 3; i < bgra.size(); i += 4)
        if (bgra[i] != 0xFF) return true;
    return false;
}

// The bitmap as it is meant to be seen: its profile (or scRGB for float formats) converted to sRGB.
ICanvasImage ColorManaged(const Images::CustomCanvasVirtualBitmap& bitmap, const CanvasDevice& device) {
    const ICanvasImage image = bitmap.VirtualBitmap();
    if (bitmap.HasAppliedColorProfile()) return image;
    Effects::ColorManagementProfile from(nullptr);
    if (const auto profile = bitmap.ColorProfile(); profile && !profile.IsCmykProfile()) {
        from = profile.ColorProfile();
    } else if (const int format = bitmap.PixelFormat(); format == 2 || format == 10) {
        from = Effects::ColorManagementProfile(CanvasColorSpace::ScRgb);
    }
    if (!from) return image;  // untagged 8- and 10-bit pixels are sRGB already
    Effects::ColorManagementEffect effect;
    effect.Source(image.as<Windows::Graphics::Effects::IGraphicsEffectSource>());
    effect.SourceColorProfile(from);
    effect.OutputColorProfile(Effects::ColorManagementProfile(CanvasColorSpace::Srgb));
    if (Effects::ColorManagementEffect::IsBestQualitySupported(device))
        effect.Quality(Effects::ColorManagementEffectQuality::Best);
    return effect.as<ICanvasImage>();
}

// Draws the upright, colour-managed image a band at a time and encodes each band as it is drawn,
// so the drawn image is never held whole. An embedded profile that the colour management cannot
// use leaves the pixels as they are, with a warning; false then.
bool WriteUpright(IWICImagingFactory* factory, const Images::CustomCanvasVirtualBitmap& bitmap,
                  const CanvasDevice& device, bool jpeg, const fs::path& path) {
    const auto size = bitmap.Dimensions();
    BandedDraw bands(device, size.Width, size.Height);
    ICanvasImage image = ColorManaged(bitmap, device);
    bool colorManaged = true;
    try {
        bands.Draw(image, 0, 1);  // a profile the colour management refuses fails here, before any output
    } catch (const rt::hresult_error& e) {
        if (image == bitmap.VirtualBitmap()) throw;
        image = bitmap.VirtualBitmap();
        std::fprintf(
            stderr,
            "orv-imageinfo: warning 0x%08X: the embedded colour profile cannot be applied; written unconverted\n",
            static_cast<std::uint32_t>(e.code()));
        colorManaged = false;
    }
    // A format that can hold transparency does not mean the picture has any (an opaque WebP). Colour
    // management keeps alpha, so the unconverted bitmap answers that at the cost of a copy.
    bool alpha = false;
    if (const auto source = bitmap.OriginalPixelFormatInfo(); !jpeg && source && source.SupportsTransparency())
        bands.ForEach(bitmap.VirtualBitmap(), [&](UINT, UINT, std::span<const std::uint8_t> pixels) {
            return !(alpha = AnyTranslucent(pixels));
        });
    OutputFile output(path);
    Encode(factory, size.Width, size.Height, jpeg, alpha, output,
           [&](IWICBitmapFrameEncode* frame) { bands.Encode(image, frame); });
    output.Commit();
    return colorManaged;
}

// Longest side 256, upright and in sRGB, decoded on the CPU by the component. It is started before
// the full load so that its reduced-size decode runs beside the load, draw and encode, and is
// always awaited, so no decode outlives the component.
class PendingThumbnail {
public:
    PendingThumbnail(const Component& component, const fs::path& image) {
        using namespace SoftwareImages;
        auto helper = component.Factory<ISoftwareImageDecodingHelperStatics>(
            u"OrvinellComponent.SoftwareImages.SoftwareImageDecodingHelper");
        m_operation = helper.DecodeImageToSoftwareBitmapAsync(
            OpenFile(image, false), 0, false, true, 256, 256, false, DecodeImageDimensionsMode::FitWithin,
            SoftwareImageProcessingCore::CustomWICInterpolationMode::Fant, {},
            ImageInfoReadWriteCore::CustomExifColorSpace::Srgb,
            SoftwareImageProcessingCore::CustomWICColorManagementMode::All, DecodeImageEmbeddedThumbnailMode::Auto);
    }
    PendingThumbnail(const PendingThumbnail&) = delete;
    PendingThumbnail& operator=(const PendingThumbnail&) = delete;
    ~PendingThumbnail() {
        if (!m_operation) return;
        try {
            Take().Close();
        } catch (...) {  // a failure nobody waits for any more
        }
    }
    Windows::Graphics::Imaging::SoftwareBitmap Take() {
        auto operation = std::exchange(m_operation, nullptr);
        return Await(operation);
    }

private:
    IAsyncOperation<Windows::Graphics::Imaging::SoftwareBitmap> m_operation{nullptr};
};

void WriteThumbnail(PendingThumbnail& pending, IWICImagingFactory* factory, const OutputFile& output) {
    auto thumbnail = pending.Take();
    rt::com_ptr<ISoftwareBitmapNative> native;
    rt::check_hresult(thumbnail.abi()->QueryInterface(ISoftwareBitmapNative::iid, native.put_void()));
    rt::com_ptr<IWICBitmap> pixels;
    rt::check_hresult(native->GetData(IWICBitmap::iid, pixels.put_void()));
    const UINT width = thumbnail.PixelWidth(), height = thumbnail.PixelHeight();
    rt::com_ptr<IWICFormatConverter> straight;
    rt::check_hresult(factory->CreateFormatConverter(straight.put()));
    rt::check_hresult(straight->Initialize(pixels.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                           0.0, WICBitmapPaletteTypeCustom));
    std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);  // at most 256 x 256
    rt::check_hresult(straight->CopyPixels(nullptr, width * 4, UINT(bgra.size()), bgra.data()));
    Encode(factory, width, height, false, AnyTranslucent(bgra), output,
           [&](IWICBitmapFrameEncode* frame) { rt::check_hresult(frame->WriteSource(pixels.get(), nullptr)); });
    thumbnail.Close();
}

const char* DxgiFormatName(int format) {
    switch (format) {
        case 87: return "B8G8R8A8_UNORM";
        case 24: return "R10G10B10A2_UNORM";
        case 11: return "R16G16B16A16_UNORM";
        case 10: return "R16G16B16A16_FLOAT";
        case 2: return "R32G32B32A32_FLOAT";
        default: return "other";
    }
}

template <typename Enum, std::size_t N>
const char* NameOf(Enum value, const char* const (&names)[N]) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : "other";
}

void PrintProfile(JsonWriter& json, const Images::CustomColorProfile& profile) {
    static const char* const kTypes[] = {"icc", "simple", "extended"};
    static const char* const kSpaces[] = {"rgb", "gray", "cmyk", "other"};
    if (!profile) {
        json.null("colorProfile");
        return;
    }
    json.beginObject("colorProfile");
    const auto win2d = profile.ColorProfile();
    if (win2d) json.string("type", NameOf(win2d.Type(), kTypes));
    json.boolean("cmyk", profile.IsCmykProfile());
    if (const auto info = profile.Info()) {
        json.string("description", rt::to_string(info.Description()));
        json.string("colorSpace", NameOf(info.ColorSpaceType(), kSpaces));
        json.boolean("iccProfile", info.IsIccProfile());
    }
    json.endObject();
}

struct Outputs {
    fs::path image;
    bool colorManaged = true;
    fs::path thumbnail;  // empty when none was asked for
};

// The luminance estimate is a viewer's optional fact: when it cannot be made (a profile the colour
// management refuses, say) there is none.
float EstimatedMaxLuminance(const Images::CustomCanvasVirtualBitmap& bitmap) {
    try {
        const auto characteristics = bitmap.GetImageCharacteristics(false);
        return characteristics ? characteristics.MaxLuminance() : -1.0f;
    } catch (const rt::hresult_error&) {
        return -1.0f;
    }
}

// A text as a string, a list as an array of strings, a number as a number; null when absent.
void PrintValue(JsonWriter& json, std::string_view key, const MetadataValues& values, std::u16string_view name) {
    using Windows::Foundation::PropertyType;
    const auto value = values.HasKey(rt::hstring(name))
                           ? values.Lookup(rt::hstring(name)).try_as<Windows::Foundation::IPropertyValue>()
                           : nullptr;
    if (!value) return json.null(key);
    switch (value.Type()) {
        case PropertyType::String: return json.string(key, rt::to_string(value.GetString().view()));
        case PropertyType::StringArray: {
            rt::com_array<rt::hstring> items;
            value.GetStringArray(items);
            json.beginArray(key);
            for (const auto& item : items) json.string({}, rt::to_string(item.view()));
            return json.endArray();
        }
        case PropertyType::Double: return json.number(key, value.GetDouble());
        default:
            if (value.IsNumericScalar()) return json.number(key, value.GetDouble());
            return json.null(key);
    }
}

void PrintCommonMetadata(JsonWriter& json, const MetadataValues& values) {
    json.beginObject("metadata");
    PrintValue(json, "title", values, kTitle);
    PrintValue(json, "author", values, kAuthor);
    PrintValue(json, "rating", values, kRating);
    PrintValue(json, "keywords", values, kKeywords);
    if (values.HasKey(rt::hstring(kLatitude)) && values.HasKey(rt::hstring(kLongitude))) {
        json.beginObject("gps");
        PrintValue(json, "latitude", values, kLatitude);
        PrintValue(json, "longitude", values, kLongitude);
        json.endObject();
    } else {
        json.null("gps");
    }
    json.beginObject("camera");
    PrintValue(json, "make", values, kMake);
    PrintValue(json, "model", values, kModel);
    json.endObject();
    json.endObject();
}

void PrintFacts(JsonWriter& json, const fs::path& image, const ContainerFacts& container,
                const MetadataValues& metadata, const Images::CustomCanvasVirtualBitmap& bitmap,
                const Outputs& outputs) {
    static const char* const kExif[] = {"unknown", "srgb", "adobergb"};
    static const char* const kNumeric[] = {"unspecified", "indexed", "unsigned", "signed", "fixed", "float"};
    json.beginObject();
    json.string("file", image.string());
    json.string("container", container.format);
    json.number("frameCount", container.frameCount);
    json.number("orientation", container.orientation);
    json.beginObject("dimensions");
    json.number("width", bitmap.Dimensions().Width);
    json.number("height", bitmap.Dimensions().Height);
    json.endObject();
    json.beginObject("dpi");
    json.number("x", container.dpiX);
    json.number("y", container.dpiY);
    json.endObject();
    json.boolean("isPreview", bitmap.IsPreview());
    json.beginObject("pixelFormat");
    json.number("dxgi", bitmap.PixelFormat());
    json.string("name", DxgiFormatName(bitmap.PixelFormat()));
    json.boolean("limitedByLoadOptions", bitmap.WasPixelFormatLimitedByLoadOptions());
    json.endObject();
    if (const auto source = bitmap.OriginalPixelFormatInfo()) {
        json.beginObject("sourcePixelFormat");
        json.number("bitsPerPixel", source.BitsPerPixel());
        json.number("channelCount", source.ChannelCount());
        json.number("maxBitsPerChannel", source.MaxBitsPerChannel());
        json.string("numericRepresentation", NameOf(source.NumericRepresentation(), kNumeric));
        json.boolean("transparency", source.SupportsTransparency());
        json.boolean("cmyk", source.IsCmyk());
        json.endObject();
    }
    const auto profile = bitmap.ColorProfile();
    PrintProfile(json, profile);
    json.boolean("colorProfileAppliedAtDecode", bitmap.HasAppliedColorProfile());
    if (profile)
        json.string("exifColorSpace", NameOf(profile.ExifColorSpace(), kExif));
    else
        json.null("exifColorSpace");
    json.beginObject("hdr");
    json.boolean("explicitHdr", bitmap.IsExplicitHdr());
    json.number("sdrLuminance", bitmap.SdrLuminance());
    json.number("hdrReferenceLuminance", bitmap.HdrReferenceLuminance());
    json.endObject();
    if (const auto animation = bitmap.AnimationInfo()) {
        json.beginObject("animation");
        json.boolean("delayPresent", animation.IsDelayPresent());
        json.number("delayMs", animation.Delay());
        json.endObject();
    } else {
        json.null("animation");
    }
    if (container.loopCount)
        json.number("loopCount", *container.loopCount);
    else
        json.null("loopCount");
    if (const float luminance = EstimatedMaxLuminance(bitmap); luminance < 0)
        json.null("estimatedMaxLuminance");
    else
        json.number("estimatedMaxLuminance", luminance);
    PrintCommonMetadata(json, metadata);
    json.beginObject("outputs");
    json.string("image", outputs.image.string());
    json.boolean("colorManaged", outputs.colorManaged);
    if (outputs.thumbnail.empty())
        json.null("thumbnail");
    else
        json.string("thumbnail", outputs.thumbnail.string());
    json.endObject();
    json.endObject();
    json.finish();
}

class Stopwatch {
public:
    double Lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        m_last = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// Refuses an output that is the input itself (by device and inode, through links), which the
// rename would otherwise replace.
void RefuseOverwritingInput(const fs::path& output, const fs::path& input) {
    std::error_code missing;
    if (fs::equivalent(output, input, missing))
        rt::throw_hresult(E_INVALIDARG, rt::to_hstring("the output " + output.string() +
                                                       " is the input image itself; "
                                                       "give another folder with -o"));
}

int Run(const Options& options) {
    Stopwatch clock;
    const std::string stem = options.image.stem().string();
    const fs::path upright = options.outputDir / (stem + (options.jpeg ? ".jpg" : ".png"));
    const fs::path thumbnail = options.thumbnail ? options.outputDir / (stem + ".thumb.png") : fs::path();
    RefuseOverwritingInput(upright, options.image);
    if (!thumbnail.empty()) RefuseOverwritingInput(thumbnail, options.image);

    Component component(options.component);
    auto factory = WicFactory();
    auto stream = OpenFile(options.image, false);

    auto devices = component.Factory<Win2DCore::IDeviceWrapperStatics>(u"OrvinellComponent.Win2DCore.DeviceWrapper");
    auto device = devices.GetOrCreate(devices.SharedDeviceKey(), false);
    auto loadOptions =
        component.Factory<IActivationFactory>(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
            .ActivateInstance()
            .as<Images::CustomCanvasVirtualBitmapLoadOptions>();
    auto loader = component.Factory<Images::ICustomCanvasVirtualBitmapStatics>(
        u"OrvinellComponent.Images.CustomCanvasVirtualBitmap");
    // The container's own decoder is done with, and gone, before the component opens the file.
    const auto container = ReadContainerFacts(factory.get(), stream);
    const auto metadata = ReadCommonMetadata(component, stream);  // its reader is gone once read
    stream.Seek(0);
    std::optional<PendingThumbnail> pendingThumbnail;
    if (!thumbnail.empty()) pendingThumbnail.emplace(component, options.image);
    auto bitmap = Await(loader.LoadAsync(device, stream, loadOptions, 0, false, true));

    std::error_code ignored;
    fs::create_directories(options.outputDir, ignored);  // a failure shows when the output is made
    // The thumbnail is encoded beside the draw and encode of the upright image, which leave cores
    // idle, and put in place after it: a run that fails leaves no new output behind. Whatever way
    // this function leaves, the encoding is waited for first.
    std::future<std::unique_ptr<OutputFile>> encodedThumbnail;
    if (!thumbnail.empty())
        encodedThumbnail = std::async(std::launch::async, [&] {
            auto output = std::make_unique<OutputFile>(thumbnail);
            WriteThumbnail(*pendingThumbnail, factory.get(), *output);
            return output;
        });
    const double loaded = clock.Lap();
    const bool colorManaged = WriteUpright(factory.get(), bitmap, device.Device(), options.jpeg, upright);
    std::fprintf(stderr, "orv-imageinfo: %s: %ux%u, upright image in %s (load %.0f ms, draw and encode %.0f ms)\n",
                 options.image.string().c_str(), bitmap.Dimensions().Width, bitmap.Dimensions().Height,
                 upright.string().c_str(), loaded, clock.Lap());

    // The facts come last: what the luminance estimate allocates outlives it, and the thumbnail's
    // reduced-size decode is done and gone by then, so the two never add up.
    if (encodedThumbnail.valid()) {
        encodedThumbnail.get()->Commit();
        std::fprintf(stderr, "orv-imageinfo: thumbnail in %s (%.0f ms)\n", thumbnail.string().c_str(), clock.Lap());
    }
    if (options.json) {
        JsonWriter json(stdout);
        PrintFacts(json, options.image, container, metadata, bitmap, {upright, colorManaged, thumbnail});
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            ThrowErrno(errno, "cannot write the facts to standard output");
    }
    bitmap.Close();
    return 0;
}

void PrintHelp() {
    const Options defaults;
    std::printf(
        "usage: orv-imageinfo [IMAGE] [options]\n"
        "Prints what the component knows about IMAGE as JSON on standard output and writes its upright,\n"
        "colour-managed copy and a thumbnail; an output is never the input itself.\n"
        "  IMAGE            the picture to read (default: %s)\n"
        "  -o DIR           folder for the outputs, made if missing (default: the current folder)\n"
        "  --jpeg           write the upright copy as JPEG at quality 0.9 (default: PNG)\n"
        "  --no-thumbnail   write no thumbnail (default: STEM.thumb.png, longest side 256)\n"
        "  --no-json        print no facts (default: print them)\n"
        "  --component LIB  the component library to load (default: %s)\n"
        "  -h, --help       show this help and exit\n"
        "  --               what follows is IMAGE, even if it starts with '-'\n",
        defaults.image.c_str(), defaults.component.c_str());
}

enum class Parsed { Run, Help, Rejected };

// Names what it rejects.
Parsed Parse(int argc, char** argv, Options& options) {
    bool havePath = false, onlyPaths = false;
    const auto reject = [](const char* format, std::string_view arg) {
        std::fprintf(stderr, "orv-imageinfo: ");
        std::fprintf(stderr, format, int(arg.size()), arg.data());
        std::fprintf(stderr, " (see --help)\n");
        return Parsed::Rejected;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (onlyPaths || arg == "-" || !arg.starts_with("-")) {
            if (havePath) return reject("unexpected argument '%.*s': give one IMAGE", arg);
            options.image = argv[i];
            havePath = true;
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "-h" || arg == "--help") {
            return Parsed::Help;
        } else if (arg == "-o" || arg == "--component") {
            if (i + 1 == argc || argv[i + 1][0] == '\0') return reject("option '%.*s' needs a value", arg);
            if (arg == "-o")
                options.outputDir = argv[++i];
            else
                options.component = argv[++i];
        } else if (arg == "--jpeg") {
            options.jpeg = true;
        } else if (arg == "--no-thumbnail") {
            options.thumbnail = false;
        } else if (arg == "--no-json") {
            options.json = false;
        } else {
            return reject("unknown option '%.*s'", arg);
        }
    }
    return Parsed::Run;
}

// A standard descriptor the caller closed would be handed to the next file opened (an output
// image, say), and the facts printed into it.
bool KeepStandardDescriptors() {
    bool stdoutOpen = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == STDOUT_FILENO) stdoutOpen = false;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return stdoutOpen;
}

}  // namespace

int main(int argc, char** argv) {
    g_umask = ::umask(0);
    ::umask(g_umask);
    const bool stdoutOpen = KeepStandardDescriptors();
    Options options;
    switch (Parse(argc, argv, options)) {
        case Parsed::Help:
            PrintHelp();
            if (std::fflush(stdout) == 0 && stdoutOpen) return 0;
            std::fprintf(stderr, "orv-imageinfo: cannot write the help to standard output: %s\n",
                         stdoutOpen ? std::strerror(errno) : "it is closed");
            return 1;
        case Parsed::Rejected: return 2;
        case Parsed::Run: break;
    }
    if (!stdoutOpen && options.json) {
        PrintError(options.image.string(), E_HANDLE,
                   "standard output is closed; the facts cannot be printed (or give --no-json)");
        return 1;
    }
    try {
        return Run(options);
    } catch (const rt::hresult_error& e) {
        PrintError(options.image.string(), e.code(), rt::to_string(e.message()));
    } catch (const std::exception& e) {
        PrintError(options.image.string(), E_FAIL, e.what());
    }
    return 1;
}
