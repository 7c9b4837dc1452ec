// orv-imageinfo: what an image viewer does first with a picture, written against the component as
// an application would write it. It loads libOrvinellComponent.so, gets its factories through
// DllGetActivationFactory, loads the image onto the shared device, prints what the component knows
// about it as JSON, and writes the upright, colour-managed image and a thumbnail.
//
//   orv-imageinfo [IMAGE] [-o DIR] [--jpeg] [--no-thumbnail] [--no-json] [--component LIB]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "Errors.h"
#include "JsonWriter.h"
#include "component/ImageMetadata/CustomColorProfileInfo.g.h"
#include "component/ImageMetadata/CustomWICPixelFormatInfo.g.h"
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
#include "platform/imaging/encoders/IWICBitmapEncoder.h"
#include "platform/imaging/wic/IWICImagingFactory.h"
#include "platform/imaging/wic/IWICMetadataQueryReader.h"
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
        if (!m_getFactory) rt::throw_hresult(HRESULT_ERROR_PROC_NOT_FOUND, rt::to_hstring(path + " has no DllGetActivationFactory"));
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
    rt::check_hresult(CreateRandomAccessStreamOnFile(name.c_str(), write ? 1 : 0, rt::guid_of<IRandomAccessStream>(), &raw));
    IRandomAccessStream stream(raw, rt::take_ownership);
    if (write) stream.Size(0);  // an existing file is replaced, not overwritten in part
    return stream;
}

rt::com_ptr<IStream> ComStreamOver(const IRandomAccessStream& stream) {
    rt::com_ptr<IStream> com;
    rt::check_hresult(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()));
    return com;
}

rt::com_ptr<IWICImagingFactory> WicFactory() {
    rt::com_ptr<IWICImagingFactory> factory;
    rt::check_hresult(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, factory.put_void()));
    return factory;
}

// What the container says and no component class carries yet.
struct ContainerFacts {
    std::string format = "unknown";
    std::uint32_t frameCount = 0;
    std::uint16_t orientation = 1;
};

std::string ContainerName(const GUID& format) {
    const std::pair<const rt::guid*, const char*> names[] = {
        {&GUID_ContainerFormatJpeg, "jpeg"}, {&GUID_ContainerFormatPng, "png"},   {&GUID_ContainerFormatGif, "gif"},
        {&GUID_ContainerFormatTiff, "tiff"}, {&GUID_ContainerFormatBmp, "bmp"},   {&GUID_ContainerFormatIco, "ico"},
        {&GUID_ContainerFormatWmp, "jpegxr"}, {&GUID_ContainerFormatDds, "dds"},  {&GUID_ContainerFormatHeif, "heif"},
        {&GUID_ContainerFormatWebp, "webp"}, {&GUID_ContainerFormatAdng, "dng"}, {&GUID_ContainerFormatRaw, "raw"},
    };
    for (const auto& [guid, name] : names)
        if (*guid == format) return name;
    return "unknown";
}

ContainerFacts ReadContainerFacts(IWICImagingFactory* factory, const IRandomAccessStream& stream) {
    stream.Seek(0);
    rt::com_ptr<IWICBitmapDecoder> decoder;
    rt::check_hresult(factory->CreateDecoderFromStream(ComStreamOver(stream).get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()));
    ContainerFacts facts;
    GUID format{};
    rt::check_hresult(decoder->GetContainerFormat(&format));
    facts.format = ContainerName(format);
    rt::check_hresult(decoder->GetFrameCount(&facts.frameCount));
    // The orientation is optional metadata: a container without it is upright.
    rt::com_ptr<IWICBitmapFrameDecode> frame;
    rt::com_ptr<IWICMetadataQueryReader> reader;
    if (decoder->GetFrame(0, frame.put()) >= 0 && frame->GetMetadataQueryReader(reader.put()) >= 0) {
        PROPVARIANT value{};
        if (reader->GetMetadataByName(u"System.Photo.Orientation", &value) >= 0 && value.vt == VT_UI2 && value.uiVal >= 1 &&
            value.uiVal <= 8)
            facts.orientation = value.uiVal;
        PropVariantClear(&value);
    }
    return facts;
}

// Writes one width x height frame into a new file, JPEG at quality 0.9 or PNG losslessly;
// writeRows hands the frame its rows through one or more WriteSource calls.
void Encode(IWICImagingFactory* factory, UINT width, UINT height, bool jpeg, bool alpha, const fs::path& path,
            const std::function<void(IWICBitmapFrameEncode*)>& writeRows) {
    auto file = OpenFile(path, true);
    rt::com_ptr<IWICBitmapEncoder> encoder;
    rt::check_hresult(factory->CreateEncoder(jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng, nullptr, encoder.put()));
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
    if (Effects::ColorManagementEffect::IsBestQualitySupported(device)) effect.Quality(Effects::ColorManagementEffectQuality::Best);
    return effect.as<ICanvasImage>();
}

// An 8-bit sRGB target with the image drawn on it (closing the session carries the drawing out).
CanvasRenderTarget DrawnTarget(const ICanvasImage& image, const CanvasDevice& device, Windows::Graphics::Imaging::BitmapSize size) {
    CanvasRenderTarget target(device, float(size.Width), float(size.Height), 96.0f);
    auto session = target.CreateDrawingSession();
    session.DrawImage(image);
    session.Close();
    return target;
}

// Draws the upright, colour-managed image and encodes it, reading the target back a band of rows
// at a time so that its pixels are never held twice. An embedded profile that the colour
// management cannot use leaves the pixels as they are, with a warning; false then.
bool WriteUpright(IWICImagingFactory* factory, const Images::CustomCanvasVirtualBitmap& bitmap, const CanvasDevice& device,
                  bool jpeg, const fs::path& path) {
    const auto size = bitmap.Dimensions();
    const auto managed = ColorManaged(bitmap, device);
    CanvasRenderTarget target(nullptr);
    bool colorManaged = true;
    try {
        target = DrawnTarget(managed, device, size);
    } catch (const rt::hresult_error& e) {
        if (managed == bitmap.VirtualBitmap()) throw;
        target = DrawnTarget(bitmap.VirtualBitmap(), device, size);  // a failure here is the image's own
        std::fprintf(stderr, "orv-imageinfo: warning 0x%08X: the embedded colour profile cannot be applied; written unconverted\n",
                     static_cast<std::uint32_t>(e.code()));
        colorManaged = false;
    }

    const auto source = bitmap.OriginalPixelFormatInfo();
    Encode(factory, size.Width, size.Height, jpeg, source && source.SupportsTransparency(), path, [&](IWICBitmapFrameEncode* frame) {
        constexpr UINT kBandRows = 256;
        for (UINT top = 0; top < size.Height; top += kBandRows) {
            const UINT rows = std::min(kBandRows, size.Height - top);
            auto pixels = target.GetPixelBytes(0, int(top), int(size.Width), int(rows));
            rt::com_ptr<IWICBitmap> band;
            rt::check_hresult(factory->CreateBitmapFromMemory(size.Width, rows, GUID_WICPixelFormat32bppPBGRA, size.Width * 4,
                                                              pixels.size(), pixels.data(), band.put()));
            rt::check_hresult(frame->WriteSource(band.get(), nullptr));
        }
    });
    target.Close();
    return colorManaged;
}

// Longest side 256, upright and in sRGB, decoded on the CPU by the component.
void WriteThumbnail(const Component& component, IWICImagingFactory* factory, const fs::path& image, const fs::path& path) {
    using namespace SoftwareImages;
    auto helper = component.Factory<ISoftwareImageDecodingHelperStatics>(u"OrvinellComponent.SoftwareImages.SoftwareImageDecodingHelper");
    auto thumbnail = Await(helper.DecodeImageToSoftwareBitmapAsync(
        OpenFile(image, false), 0, false, true, 256, 256, false, DecodeImageDimensionsMode::FitWithin,
        SoftwareImageProcessingCore::CustomWICInterpolationMode::Fant, {}, ImageInfoReadWriteCore::CustomExifColorSpace::Srgb,
        SoftwareImageProcessingCore::CustomWICColorManagementMode::All, DecodeImageEmbeddedThumbnailMode::Auto));
    rt::com_ptr<ISoftwareBitmapNative> native;
    rt::check_hresult(thumbnail.abi()->QueryInterface(ISoftwareBitmapNative::iid, native.put_void()));
    rt::com_ptr<IWICBitmap> pixels;
    rt::check_hresult(native->GetData(IWICBitmap::iid, pixels.put_void()));
    Encode(factory, thumbnail.PixelWidth(), thumbnail.PixelHeight(), false, true, path,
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

void PrintFacts(JsonWriter& json, const fs::path& image, const ContainerFacts& container, const Images::CustomCanvasVirtualBitmap& bitmap,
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
    json.number("dpi", bitmap.Dpi());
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
    if (const float luminance = EstimatedMaxLuminance(bitmap); luminance < 0)
        json.null("estimatedMaxLuminance");
    else
        json.number("estimatedMaxLuminance", luminance);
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

int Run(const Options& options) {
    Stopwatch clock;
    Component component(options.component);
    auto factory = WicFactory();
    auto stream = OpenFile(options.image, false);

    auto devices = component.Factory<Win2DCore::IDeviceWrapperStatics>(u"OrvinellComponent.Win2DCore.DeviceWrapper");
    auto device = devices.GetOrCreate(devices.SharedDeviceKey(), false);
    auto loadOptions = component.Factory<IActivationFactory>(u"OrvinellComponent.Images.CustomCanvasVirtualBitmapLoadOptions")
                           .ActivateInstance()
                           .as<Images::CustomCanvasVirtualBitmapLoadOptions>();
    auto loader = component.Factory<Images::ICustomCanvasVirtualBitmapStatics>(u"OrvinellComponent.Images.CustomCanvasVirtualBitmap");
    auto bitmap = Await(loader.LoadAsync(device, stream, loadOptions, 0, false, true));
    const auto container = ReadContainerFacts(factory.get(), stream);

    std::error_code ignored;
    fs::create_directories(options.outputDir, ignored);
    const std::string stem = options.image.stem().string();
    const fs::path upright = options.outputDir / (stem + (options.jpeg ? ".jpg" : ".png"));
    const double loaded = clock.Lap();
    const bool colorManaged = WriteUpright(factory.get(), bitmap, device.Device(), options.jpeg, upright);
    std::fprintf(stderr, "orv-imageinfo: %s: %ux%u, upright image in %s (load %.0f ms, draw and encode %.0f ms)\n",
                 options.image.string().c_str(), bitmap.Dimensions().Width, bitmap.Dimensions().Height, upright.string().c_str(),
                 loaded, clock.Lap());

    fs::path thumbnail;
    if (options.thumbnail) {
        thumbnail = options.outputDir / (stem + ".thumb.png");
        WriteThumbnail(component, factory.get(), options.image, thumbnail);
        std::fprintf(stderr, "orv-imageinfo: thumbnail in %s (%.0f ms)\n", thumbnail.string().c_str(), clock.Lap());
    }
    if (options.json) {
        JsonWriter json(stdout);
        PrintFacts(json, options.image, container, bitmap, {upright, colorManaged, thumbnail});
    }
    bitmap.Close();
    return 0;
}

bool Parse(int argc, char** argv, Options& options) {
    bool havePath = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "-o" || arg == "--component") && i + 1 < argc) {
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
        } else if (!arg.starts_with("-") && !havePath) {
            options.image = argv[i];
            havePath = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: orv-imageinfo [IMAGE] [-o DIR] [--jpeg] [--no-thumbnail] [--no-json] [--component LIB]\n");
        return 2;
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
