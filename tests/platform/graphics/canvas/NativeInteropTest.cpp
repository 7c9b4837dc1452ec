// The Direct2D calls of the device context and the Win2D wrappers of what they make.
#include <array>
#include <functional>
#include <optional>
#include <tuple>

#include "CanvasTestUtil.h"
#include "PatternSource.h"
#include "platform/graphics/CanvasDevice.h"
#include "platform/graphics/CanvasSwapChain.h"
#include "platform/graphics/CanvasVirtualBitmap.h"
#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/ScaleEffect.h"
#include "platform/graphics/WicRegionSource.h"
#include "platform/graphics/render/VirtualBitmap.h"
#include "platform/imaging/wicapi/IWICFormatConverter.h"
#include "platform/imaging/wicapi/IWICImagingFactory.h"
#include "platform/runtime/combaseapi.h"
#include "tests/platform/imaging/wic/WicTestSupport.h"

namespace {

using namespace canvas_test;
using namespace graphics;

template <typename T>
rt::com_ptr<T> Native(const rt::IInspectable& object, const CanvasDevice& device = nullptr) {
    rt::com_ptr<ICanvasResourceWrapperNative> wrapper;
    rt::check_hresult(object.abi()->QueryInterface(ICanvasResourceWrapperNative::iid, wrapper.put_void()));
    rt::com_ptr<T> resource;
    rt::check_hresult(wrapper->GetNativeResource(static_cast<ABICanvasDevice*>(rt::get_abi(ICanvasDevice(device))), 0,
                                                 T::iid, resource.put_void()));
    return resource;
}

rt::com_ptr<ID2D1DeviceContext2> Context(const CanvasDevice& device) {
    rt::com_ptr<ID2D1DeviceContext> context;
    rt::check_hresult(
        Native<ID2D1Device2>(device)->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS::NONE, context.put()));
    rt::com_ptr<ID2D1DeviceContext2> context2;
    rt::check_hresult(context->QueryInterface(ID2D1DeviceContext2::iid, context2.put_void()));
    return context2;
}

template <typename T>
T Wrap(const CanvasDevice& device, rt::abi::IUnknown* resource, float dpi = 0) {
    auto factory = rt::get_activation_factory<CanvasDevice, CanvasFactoryNativeRef>();
    rt::IInspectable wrapper;
    rt::check_hresult(rt::abi_call<CanvasFactoryNativeRef>(factory)->GetOrCreate(
        static_cast<ABICanvasDevice*>(rt::get_abi(ICanvasDevice(device))), resource, dpi,
        reinterpret_cast<rt::abi::IInspectable**>(wrapper.put_void())));
    return wrapper.as<T>();
}

TEST(NativeInterop, BitmapsFromMemoryWrapOnceAndShareTheirPixels) {
    auto device = Device();
    auto context = Context(device);
    const std::uint32_t pixels[] = {0x11223344, 0x55667788, 0, 0, 0x99AABBCC, 0xDDEEFF00};  // stride: 3 pixels for 2
    const D2D1_BITMAP_PROPERTIES1 props{
        {24, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::NONE, nullptr};
    rt::com_ptr<ID2D1Bitmap1> native;
    ASSERT_EQ(context->CreateBitmap({2, 2}, pixels, 12, &props, native.put()), S_OK);
    auto bitmap = Wrap<CanvasBitmap>(device, native.get());
    EXPECT_EQ(bitmap.Format(), DirectXPixelFormat::R10G10B10A2UIntNormalized);
    const auto bytes = bitmap.GetPixelBytes();
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &pixels[3], 8), 0);
    EXPECT_EQ(Wrap<CanvasBitmap>(device, native.get()), bitmap);  // the same wrapper again
    EXPECT_EQ(Native<ID2D1Bitmap1>(bitmap).get(), native.get());  // and back to the same bitmap

    const D2D1_BITMAP_PROPERTIES1 rgba{
        {28, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::NONE, nullptr};
    rt::com_ptr<ID2D1Bitmap1> refused;
    EXPECT_EQ(context->CreateBitmap({2, 2}, pixels, 12, &rgba, refused.put()), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    EXPECT_EQ(context->CreateBitmap({2, 2}, pixels, 7, &props, refused.put()), E_INVALIDARG);
    EXPECT_EQ(context->CreateBitmap({0, 2}, pixels, 12, &props, refused.put()), E_INVALIDARG);
    EXPECT_EQ(refused.get(), nullptr);

    // A Win2D bitmap made first gets its Direct2D bitmap on request, which wraps back to it.
    auto made = SolidBitmap(device, 1, 1, {1, 0, 0, 1});
    EXPECT_EQ(Wrap<CanvasBitmap>(device, Native<ID2D1Bitmap1>(made).get()), made);
}

TEST(NativeInterop, ImageSourcesFromWicWithTheEightOrientations) {
    auto device = Device();
    auto context = Context(device);
    const int w = 5, h = 3;
    auto source = rt::make_self<PatternSource>(w, h);
    rt::com_ptr<ID2D1ImageSourceFromWic> imageSource;
    ASSERT_EQ(context->CreateImageSourceFromWic(source.get(), D2D1_IMAGE_SOURCE_LOADING_OPTIONS::RELEASE_SOURCE,
                                                D2D1_ALPHA_MODE::PREMULTIPLIED, imageSource.put()),
              S_OK);
    // Where output pixel (x, y) comes from, per orientation.
    struct Case {
        D2D1_ORIENTATION orientation;
        bool swap;
        int (*sx)(int x, int y);
        int (*sy)(int x, int y);
    } cases[] = {
        {D2D1_ORIENTATION::DEFAULT, false, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {D2D1_ORIENTATION::FLIP_HORIZONTAL, false, [](int x, int) { return w - 1 - x; }, [](int, int y) { return y; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE180, false, [](int x, int) { return w - 1 - x; },
         [](int, int y) { return h - 1 - y; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE180_FLIP_HORIZONTAL, false, [](int x, int) { return x; },
         [](int, int y) { return h - 1 - y; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE90_FLIP_HORIZONTAL, true, [](int, int y) { return y; },
         [](int x, int) { return x; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE270, true, [](int, int y) { return w - 1 - y; },
         [](int x, int) { return x; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE270_FLIP_HORIZONTAL, true, [](int, int y) { return w - 1 - y; },
         [](int x, int) { return h - 1 - x; }},
        {D2D1_ORIENTATION::ROTATE_CLOCKWISE90, true, [](int, int y) { return y; },
         [](int x, int) { return h - 1 - x; }},
    };
    for (const Case& c : cases) {
        const D2D1_TRANSFORMED_IMAGE_SOURCE_PROPERTIES props{c.orientation, 1, 1, D2D1_INTERPOLATION_MODE::LINEAR,
                                                             D2D1_TRANSFORMED_IMAGE_SOURCE_OPTIONS::NONE};
        rt::com_ptr<ID2D1TransformedImageSource> transformed;
        ASSERT_EQ(context->CreateTransformedImageSource(imageSource.get(), &props, transformed.put()), S_OK);
        auto bitmap = Wrap<CanvasVirtualBitmap>(device, transformed.get());
        const int ow = c.swap ? h : w, oh = c.swap ? w : h;
        ASSERT_EQ(bitmap.SizeInPixels().Width, std::uint32_t(ow)) << int(c.orientation);
        ASSERT_EQ(bitmap.SizeInPixels().Height, std::uint32_t(oh));
        CanvasRenderTarget target(device, float(ow), float(oh));
        auto session = target.CreateDrawingSession();
        session.DrawImage(bitmap);
        session.Close();
        const auto colors = target.GetPixelColors();
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                const auto expected = PatternAt(c.sx(x, y), c.sy(x, y));
                const auto& got = colors.data()[y * ow + x];
                EXPECT_EQ(got.B, expected[0]) << int(c.orientation) << " at " << x << "," << y;
                EXPECT_EQ(got.G, expected[1]) << int(c.orientation) << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(Wrap<CanvasVirtualBitmap>(device, imageSource.get()).SizeInPixels().Width, std::uint32_t(w));
    rt::com_ptr<ID2D1TransformedImageSource> bad;
    EXPECT_EQ(context->CreateTransformedImageSource(imageSource.get(), nullptr, bad.put()), E_INVALIDARG);
}

TEST(NativeInterop, WicBitmapsAndColorContexts) {
    auto device = Device();
    auto context = Context(device);
    auto source = rt::make_self<PatternSource>(4, 2);
    rt::com_ptr<ID2D1Bitmap1> native;
    ASSERT_EQ(context->CreateBitmapFromWicBitmap(source.get(), nullptr, native.put()), S_OK);
    auto bitmap = Wrap<CanvasBitmap>(device, native.get());
    EXPECT_EQ(bitmap.GetPixelColors().data()[4 + 3].R, PatternAt(3, 1)[2]);
    EXPECT_EQ(Wrap<CanvasBitmap>(nullptr, native.get()), bitmap);  // a live wrapper needs no device
    rt::com_ptr<ID2D1Bitmap1> fresh;
    ASSERT_EQ(context->CreateBitmapFromWicBitmap(source.get(), nullptr, fresh.put()), S_OK);
    EXPECT_EQ(CodeOf([&] { Wrap<CanvasBitmap>(nullptr, fresh.get()); }), E_INVALIDARG);

    rt::com_ptr<IWICImagingFactory> wic;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               wic.put_void()),
              S_OK);
    rt::com_ptr<IWICColorContext> exif;
    ASSERT_EQ(wic->CreateColorContext(exif.put()), S_OK);
    rt::com_ptr<ID2D1ColorContext> empty;
    EXPECT_EQ(context->CreateColorContextFromWicColorContext(exif.get(), empty.put()), E_INVALIDARG);
    ASSERT_EQ(exif->InitializeFromExifColorSpace(1), S_OK);
    rt::com_ptr<ID2D1ColorContext> color;
    ASSERT_EQ(context->CreateColorContextFromWicColorContext(exif.get(), color.put()), S_OK);
    auto profile = Wrap<Effects::ColorManagementProfile>(device, color.get());
    EXPECT_EQ(profile.Type(), Effects::ColorManagementProfileType::Extended);
}

// The wrapper table is keyed by address: a profile kept after its context was released must not
// be answered for a new resource the allocator puts at the same address. Run without sanitizers:
// AddressSanitizer never hands a freed address out again at once.
TEST(NativeInterop, AWrapperOutlivingItsHoldersResourceIsNeverAnsweredForANewOne) {
    auto device = Device();
    auto context = Context(device);
    rt::com_ptr<IWICImagingFactory> wic;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               wic.put_void()),
              S_OK);
    auto colorContext = [&](std::uint32_t space) {
        rt::com_ptr<IWICColorContext> exif;
        rt::check_hresult(wic->CreateColorContext(exif.put()));
        rt::check_hresult(exif->InitializeFromExifColorSpace(space));
        rt::com_ptr<ID2D1ColorContext> color;
        rt::check_hresult(context->CreateColorContextFromWicColorContext(exif.get(), color.put()));
        return color;
    };
    std::vector<Effects::ColorManagementProfile> kept;
    for (int round = 0; round < 32; ++round) {
        kept.push_back(Wrap<Effects::ColorManagementProfile>(device, colorContext(1).get()));
        // Same-sized and other objects made right after the release, where a freed block is reused.
        auto other = colorContext(2);
        auto profile = Wrap<Effects::ColorManagementProfile>(device, other.get());
        EXPECT_NE(profile, kept.back());
        EXPECT_EQ(profile.Type(), Effects::ColorManagementProfileType::Simple);
        auto source = rt::make_self<PatternSource>(3, 2);
        rt::com_ptr<ID2D1ImageSourceFromWic> imageSource;
        ASSERT_EQ(context->CreateImageSourceFromWic(source.get(), D2D1_IMAGE_SOURCE_LOADING_OPTIONS::RELEASE_SOURCE,
                                                    D2D1_ALPHA_MODE::PREMULTIPLIED, imageSource.put()),
                  S_OK);
        EXPECT_EQ(Wrap<CanvasVirtualBitmap>(device, imageSource.get()).SizeInPixels().Width, 3u);
    }
}

// Whether an object still lives, without keeping it alive.
class Watch {
public:
    explicit Watch(rt::abi::IUnknown* object) {
        rt::com_ptr<rt::abi::IWeakReferenceSource> source;
        rt::check_hresult(object->QueryInterface(rt::abi::IWeakReferenceSource::iid, source.put_void()));
        rt::check_hresult(source->GetWeakReference(m_ref.put()));
    }
    bool Alive() const {
        rt::com_ptr<rt::abi::IUnknown> object;
        m_ref->Resolve(rt::abi::IUnknown::iid, object.put_void());
        return bool(object);
    }

private:
    rt::com_ptr<rt::abi::IWeakReference> m_ref;
};

// Closing a virtual bitmap lets its image source go, and with it the WIC frame and the decoder's
// decoded pixels, though the Win2D object lives on; the closed object leaves the wrapper table.
TEST(NativeInterop, ClosingAVirtualBitmapLetsItsImageSourceAndDecoderGo) {
    auto device = Device();
    auto context = Context(device);
    // A JPEG frame converted to PBGRA, as the component opens a picture.
    auto converted = [](std::optional<Watch>& decoderWatch, std::optional<Watch>& frameWatch) {
        auto decoder = wic_test::openFixture("jpeg_rgb.jpg");
        rt::com_ptr<IWICBitmapFrameDecode> frame;
        rt::check_hresult(decoder->GetFrame(0, frame.put()));
        rt::com_ptr<IWICFormatConverter> converter;
        rt::check_hresult(wic_test::factory()->CreateFormatConverter(converter.put()));
        rt::check_hresult(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                                nullptr, 0, WICBitmapPaletteTypeCustom));
        decoderWatch.emplace(decoder.get());
        frameWatch.emplace(frame.get());
        return rt::com_ptr<IWICBitmapSource>(converter.get());
    };
    auto imageSource = [&](const rt::com_ptr<IWICBitmapSource>& source) {
        rt::com_ptr<ID2D1ImageSourceFromWic> made;
        rt::check_hresult(context->CreateImageSourceFromWic(source.get(),
                                                            D2D1_IMAGE_SOURCE_LOADING_OPTIONS::RELEASE_SOURCE,
                                                            D2D1_ALPHA_MODE::PREMULTIPLIED, made.put()));
        return made;
    };
    auto draw = [&](const CanvasVirtualBitmap& bitmap) {  // decodes the frame, which the decoder keeps
        CanvasRenderTarget target(device, 8, 8);
        target.CreateDrawingSession().DrawImage(bitmap);
        return target.GetPixelColors().data()[0];
    };

    // Wrapping an image source (as the component does), and asking a Win2D-made bitmap for one.
    struct Case {
        const char* name;
        std::function<CanvasVirtualBitmap(const rt::com_ptr<IWICBitmapSource>&)> make;
    } cases[] = {
        {"wrapped", [&](const auto& source) { return Wrap<CanvasVirtualBitmap>(device, imageSource(source).get()); }},
        {"made",
         [&](const auto& source) {
             auto bitmap = implementation::CanvasVirtualBitmap::Create(
                 device,
                 std::make_shared<gfx::render::VirtualBitmap>(std::make_shared<graphics::WicRegionSource>(source)));
             EXPECT_EQ(Wrap<CanvasVirtualBitmap>(device, Native<ID2D1ImageSourceFromWic>(bitmap).get()), bitmap);
             return bitmap;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Watch> decoder, frame;
        auto bitmap = c.make(converted(decoder, frame));
        draw(bitmap);
        ASSERT_TRUE(decoder->Alive() && frame->Alive());
        bitmap.Close();
        EXPECT_FALSE(frame->Alive());
        EXPECT_FALSE(decoder->Alive());
        EXPECT_EQ(CodeOf([&] { Native<ID2D1ImageSourceFromWic>(bitmap); }), RO_E_CLOSED);
        EXPECT_EQ(CodeOf([&] { bitmap.SizeInPixels(); }), RO_E_CLOSED);
        bitmap.Close();
    }

    // An image source kept past Close wraps anew, into an open bitmap of the same pixels.
    std::optional<Watch> decoder, frame;
    auto source = imageSource(converted(decoder, frame));
    auto closed = Wrap<CanvasVirtualBitmap>(device, source.get());
    const auto before = draw(closed);
    closed.Close();
    EXPECT_TRUE(decoder->Alive());
    auto again = Wrap<CanvasVirtualBitmap>(device, source.get());
    EXPECT_NE(again, closed);
    const auto after = draw(again);
    EXPECT_EQ(std::tie(after.B, after.G, after.R, after.A), std::tie(before.B, before.G, before.R, before.A));
    EXPECT_EQ(Native<ID2D1ImageSourceFromWic>(again).get(), source.get());
    again = nullptr;
    source = nullptr;
    EXPECT_FALSE(decoder->Alive());
}

// Closing a bitmap or render target whose Direct2D bitmap was asked for (or wrapped) lets that
// bitmap go: no more native resource, and no entry left in the wrapper table.
TEST(NativeInterop, ClosingABitmapTakesItsDirect2DBitmapOutOfTheTable) {
    auto device = Device();
    auto context = Context(device);
    const std::uint32_t pixel = 0xFF102030;
    const D2D1_BITMAP_PROPERTIES1 props{
        {87, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::NONE, nullptr};
    struct Case {
        const char* name;
        std::function<rt::IInspectable()> make;
    } cases[] = {
        {"bitmap",
         [&] {
             return rt::IInspectable(SolidBitmap(device, 1, 1, {0, 0, 0, 1}));
         }},
        {"render target", [&] { return rt::IInspectable(CanvasRenderTarget(device, 1, 1)); }},
        {"wrapped",
         [&] {
             rt::com_ptr<ID2D1Bitmap1> native;
             rt::check_hresult(context->CreateBitmap({1, 1}, &pixel, 4, &props, native.put()));
             return rt::IInspectable(Wrap<CanvasBitmap>(device, native.get()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto object = c.make();
        auto native = Native<ID2D1Bitmap1>(object, device);  // kept, so its address is not reused
        rt::com_ptr<rt::abi::IUnknown> identity;
        ASSERT_EQ(native->QueryInterface(rt::abi::IUnknown::iid, identity.put_void()), S_OK);
        object.as<::Windows::Foundation::IClosable>().Close();
        EXPECT_EQ(CodeOf([&] { Native<ID2D1Bitmap1>(object, device); }), RO_E_CLOSED);
        bool made = false;
        const auto found = NativeWrappers::GetOrCreate(identity.get(), [&] {
            made = true;
            return object;
        });
        EXPECT_TRUE(made);
        NativeWrappers::Remove(identity.get(), found);
        object.as<::Windows::Foundation::IClosable>().Close();
    }
}

// A Close while the first request for the native resource enters it in the table (here from
// inside the request, where another thread's Close may land): the request fails as closed and
// leaves no entry of the closed wrapper behind.
TEST(NativeInterop, ACloseDuringTheFirstNativeRequestLeavesNoEntry) {
    auto device = Device();
    const rt::IInspectable wrapper = SolidBitmap(device, 1, 1, {0, 0, 0, 1});
    auto resource = rt::make_self<PatternSource>(1, 1);
    rt::abi::IUnknown* identity = static_cast<IWICBitmapSource*>(resource.get());
    NativeSlot<rt::abi::IUnknown> slot;
    void* served = nullptr;
    EXPECT_EQ(slot.Serve([&] { return rt::com_ptr<rt::abi::IUnknown>(identity); },
                         [&] {
                             slot.Close(wrapper);
                             return wrapper;
                         },
                         rt::abi::IUnknown::iid, &served),
              RO_E_CLOSED);
    EXPECT_EQ(served, nullptr);
    bool made = false;  // the table had no wrapper for the resource
    NativeWrappers::GetOrCreate(identity, [&] {
        made = true;
        return wrapper;
    });
    EXPECT_TRUE(made);
    NativeWrappers::Remove(identity, wrapper);
}

TEST(NativeInterop, EffectRectanglesThroughTheDeviceContext) {
    auto device = Device();
    auto context = Context(device);
    auto bitmap = SolidBitmap(device, 8, 8, {1, 1, 1, 1});
    Effects::ScaleEffect scale;
    scale.Source(bitmap);
    scale.InterpolationMode(CanvasImageInterpolation::NearestNeighbor);
    auto effect = Native<ID2D1Effect>(scale, device);
    EXPECT_EQ(Native<ID2D1Effect>(scale, device).get(), effect.get());
    std::uint32_t count = 0;
    ASSERT_EQ(context->GetEffectInvalidRectangleCount(effect.get(), &count), S_OK);
    ASSERT_EQ(count, 1u);  // never drawn
    D2D1_RECT_F rect{};
    ASSERT_EQ(context->GetEffectInvalidRectangles(effect.get(), &rect, 1), S_OK);
    EXPECT_EQ(rect.right, 8.0f);

    auto target = FloatTarget(device, 8, 8);
    {
        auto session = target.CreateDrawingSession();
        session.DrawImage(scale);
    }
    ASSERT_EQ(context->GetEffectInvalidRectangleCount(effect.get(), &count), S_OK);
    EXPECT_EQ(count, 0u);

    const D2D1_RECT_F output{2, 2, 4, 4};
    const D2D1_EFFECT_INPUT_DESCRIPTION input{effect.get(), 0, {0, 0, 8, 8}};
    D2D1_RECT_F required{};
    ASSERT_EQ(context->GetEffectRequiredInputRectangles(effect.get(), &output, &input, &required, 1), S_OK);
    EXPECT_LE(required.left, 2.0f);
    EXPECT_GE(required.right, 4.0f);
    EXPECT_EQ(context->GetEffectInvalidRectangleCount(nullptr, &count), E_INVALIDARG);
}

// Direct2D keeps an effect's invalid regions in its realization on a device: every context of
// that device reads them, and a draw for another device clears nothing here.
TEST(NativeInterop, InvalidRegionsAreKeptPerDevice) {
    auto device = Device();
    auto other = Device();
    auto bitmap = SolidBitmap(device, 8, 8, {1, 1, 1, 1});
    Effects::ScaleEffect scale;
    scale.Source(bitmap);
    scale.InterpolationMode(CanvasImageInterpolation::NearestNeighbor);
    auto effect = Native<ID2D1Effect>(scale, device);
    auto invalid = [&](const rt::com_ptr<ID2D1DeviceContext2>& context) {
        std::uint32_t count = 0;
        rt::check_hresult(context->GetEffectInvalidRectangleCount(effect.get(), &count));
        std::vector<D2D1_RECT_F> rects(count);
        rt::check_hresult(context->GetEffectInvalidRectangles(effect.get(), rects.data(), count));
        std::vector<std::array<float, 4>> out;
        for (const auto& r : rects) out.push_back({r.left, r.top, r.right, r.bottom});
        return out;
    };
    auto draw = [&](const CanvasDevice& on) {
        auto target = FloatTarget(on, 16, 16);
        auto session = target.CreateDrawingSession();
        session.DrawImage(scale);
    };
    using Rects = std::vector<std::array<float, 4>>;
    const auto first = Context(device), second = Context(device), elsewhere = Context(other);

    draw(device);
    EXPECT_EQ(invalid(first), Rects{});
    EXPECT_EQ(invalid(second), Rects{});
    EXPECT_EQ(invalid(elsewhere), (Rects{{0, 0, 8, 8}}));  // never drawn there: all of it

    scale.Scale({2, 2});  // the old output and the new
    EXPECT_EQ(invalid(first), (Rects{{0, 0, 16, 16}}));
    EXPECT_EQ(invalid(elsewhere), (Rects{{0, 0, 16, 16}}));
    draw(other);
    EXPECT_EQ(invalid(elsewhere), Rects{});
    EXPECT_EQ(invalid(second), (Rects{{0, 0, 16, 16}}));
    draw(device);
    EXPECT_EQ(invalid(first), Rects{});
}

// ---- Swap-chain buffers and CPU-readable bitmaps -------------------------------------------

std::vector<std::uint8_t> Bytes(const CanvasBitmap& bitmap) {
    const auto bytes = bitmap.GetPixelBytes();
    return {bytes.begin(), bytes.end()};
}

// Bytes of a mapped DXGI surface, written or read row by row.
std::vector<std::uint8_t> SurfaceRows(IDXGISurface* surface, std::uint32_t rowBytes, std::uint32_t rows,
                                      const std::vector<std::uint8_t>* write = nullptr) {
    DXGI_MAPPED_RECT mapped{};
    rt::check_hresult(surface->Map(&mapped, write ? DXGI_MAP_WRITE : DXGI_MAP_READ));
    std::vector<std::uint8_t> bytes(std::size_t(rowBytes) * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        auto* row = mapped.pBits + std::size_t(y) * std::uint32_t(mapped.Pitch);
        if (write) std::memcpy(row, write->data() + std::size_t(y) * rowBytes, rowBytes);
        std::memcpy(bytes.data() + std::size_t(y) * rowBytes, row, rowBytes);
    }
    rt::check_hresult(surface->Unmap());
    return bytes;
}

rt::com_ptr<IDXGISurface2> BackBuffer(const CanvasSwapChain& swapChain) {
    rt::com_ptr<IDXGISurface2> buffer;
    rt::check_hresult(Native<IDXGISwapChain1>(swapChain)->GetBuffer(0, IDXGISurface2::iid, buffer.put_void()));
    return buffer;
}

TEST(SwapChainBuffers, DescriptionGivesSizeFormatCountAndAlphaMode) {
    auto device = Device();
    const std::tuple<CanvasAlphaMode, DXGI_ALPHA_MODE> modes[] = {
        {CanvasAlphaMode::Premultiplied, DXGI_ALPHA_MODE::PREMULTIPLIED},
        {CanvasAlphaMode::Straight, DXGI_ALPHA_MODE::STRAIGHT},
        {CanvasAlphaMode::Ignore, DXGI_ALPHA_MODE::IGNORE},
    };
    for (const auto& [win2d, dxgi] : modes) {
        CanvasSwapChain swapChain(device, 5, 3, 192, DirectXPixelFormat::R16G16B16A16Float, 3, win2d);
        DXGI_SWAP_CHAIN_DESC1 desc{};
        ASSERT_EQ(Native<IDXGISwapChain1>(swapChain)->GetDesc1(&desc), S_OK);
        EXPECT_EQ(desc.Width, 10u);
        EXPECT_EQ(desc.Height, 6u);
        EXPECT_EQ(desc.Format, DirectXPixelFormat::R16G16B16A16Float);
        EXPECT_EQ(desc.BufferCount, 3u);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(desc.AlphaMode, dxgi) << int(win2d);
    }
    EXPECT_EQ(CodeOf([&] {
                  CanvasSwapChain(device, 5, 3, 96, DirectXPixelFormat::B8G8R8A8UIntNormalized, 2, CanvasAlphaMode(3));
              }),
              E_INVALIDARG);

    CanvasSwapChain swapChain(device, 2, 2, 96);
    auto native = Native<IDXGISwapChain1>(swapChain);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    EXPECT_EQ(native->GetDesc1(nullptr), E_INVALIDARG);
    FailSwapChainDescription(swapChain, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(native->GetDesc1(&desc), DXGI_ERROR_DEVICE_REMOVED);
    FailSwapChainDescription(swapChain, S_OK);
    EXPECT_EQ(native->GetDesc1(&desc), S_OK);
}

TEST(SwapChainBuffers, BitmapFromSurfaceSharesItsPixels) {
    auto device = Device();
    CanvasSwapChain swapChain(device, 2, 2, 96);
    auto buffer = BackBuffer(swapChain);
    const std::vector<std::uint8_t> first = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    SurfaceRows(buffer.get(), 8, 2, &first);

    const D2D1_BITMAP_PROPERTIES1 props{
        {87, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::CANNOT_DRAW, nullptr};
    rt::com_ptr<ID2D1Bitmap1> native;
    ASSERT_EQ(Context(device)->CreateBitmapFromDxgiSurface(buffer.get(), &props, native.put()), S_OK);
    EXPECT_EQ(native->GetOptions(), D2D1_BITMAP_OPTIONS::CANNOT_DRAW);
    EXPECT_EQ(native->GetPixelSize().width, 2u);
    auto bitmap = Wrap<CanvasBitmap>(device, native.get(), 96);
    EXPECT_EQ(Bytes(bitmap), first);

    // Later writes to the buffer show through: nothing was copied.
    const std::vector<std::uint8_t> second = {9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255, 6, 6, 6, 255};
    SurfaceRows(buffer.get(), 8, 2, &second);
    EXPECT_EQ(Bytes(bitmap), second);

    // Closing the wrapper leaves the buffer's pixels to the swap chain.
    bitmap.Close();
    native = nullptr;
    EXPECT_EQ(SurfaceRows(BackBuffer(swapChain).get(), 8, 2), second);

    // Without properties the bitmap takes the surface's format and alpha mode.
    CanvasSwapChain straight(device, 1, 1, 96, DirectXPixelFormat::R32G32B32A32Float, 2, CanvasAlphaMode::Straight);
    ASSERT_EQ(Context(device)->CreateBitmapFromDxgiSurface(BackBuffer(straight).get(), nullptr, native.put()), S_OK);
    EXPECT_EQ(native->GetPixelFormat().format, 2u);
    EXPECT_EQ(native->GetPixelFormat().alphaMode, D2D1_ALPHA_MODE::STRAIGHT);
}

TEST(SwapChainBuffers, BitmapFromSurfaceRefusesWhatItCannotShare) {
    auto device = Device();
    CanvasSwapChain swapChain(device, 2, 2, 96);
    auto buffer = BackBuffer(swapChain);
    auto context = Context(device);
    auto make = [&](IDXGISurface* surface, std::uint32_t format, D2D1_ALPHA_MODE alpha, D2D1_BITMAP_OPTIONS options) {
        const D2D1_BITMAP_PROPERTIES1 props{{format, alpha}, 96, 96, options, nullptr};
        rt::com_ptr<ID2D1Bitmap1> made;
        const HRESULT hr = context->CreateBitmapFromDxgiSurface(surface, &props, made.put());
        EXPECT_EQ(made != nullptr, hr == S_OK);
        return hr;
    };
    const auto draw = D2D1_BITMAP_OPTIONS::NONE;
    const auto read = D2D1_BITMAP_OPTIONS::CPU_READ | D2D1_BITMAP_OPTIONS::CANNOT_DRAW;
    EXPECT_EQ(make(buffer.get(), 0, D2D1_ALPHA_MODE::UNKNOWN, draw), S_OK);  // both taken from the surface
    EXPECT_EQ(make(buffer.get(), 87, D2D1_ALPHA_MODE::PREMULTIPLIED, read), S_OK);
    EXPECT_EQ(make(buffer.get(), 2, D2D1_ALPHA_MODE::PREMULTIPLIED, draw), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    EXPECT_EQ(make(buffer.get(), 87, D2D1_ALPHA_MODE::STRAIGHT, draw), WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    EXPECT_EQ(make(buffer.get(), 87, D2D1_ALPHA_MODE::PREMULTIPLIED, D2D1_BITMAP_OPTIONS::CPU_READ), E_INVALIDARG);
    EXPECT_EQ(make(nullptr, 87, D2D1_ALPHA_MODE::PREMULTIPLIED, draw), E_INVALIDARG);
}

TEST(CpuReadableBitmaps, OptionsMapAndUnmap) {
    auto device = Device();
    auto context = Context(device);
    const std::uint32_t pixels[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    auto make = [&](D2D1_BITMAP_OPTIONS options, rt::com_ptr<ID2D1Bitmap1>& made) {
        const D2D1_BITMAP_PROPERTIES1 props{{87, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, options, nullptr};
        return context->CreateBitmap({2, 2}, pixels, 8, &props, made.put());
    };
    rt::com_ptr<ID2D1Bitmap1> refused;
    EXPECT_EQ(make(D2D1_BITMAP_OPTIONS::CPU_READ, refused), E_INVALIDARG);  // needs CANNOT_DRAW
    EXPECT_EQ(
        make(D2D1_BITMAP_OPTIONS::CPU_READ | D2D1_BITMAP_OPTIONS::CANNOT_DRAW | D2D1_BITMAP_OPTIONS::TARGET, refused),
        E_INVALIDARG);

    rt::com_ptr<ID2D1Bitmap1> drawable, readable;
    ASSERT_EQ(make(D2D1_BITMAP_OPTIONS::NONE, drawable), S_OK);
    ASSERT_EQ(make(D2D1_BITMAP_OPTIONS::CPU_READ | D2D1_BITMAP_OPTIONS::CANNOT_DRAW, readable), S_OK);
    EXPECT_EQ(readable->GetOptions(), D2D1_BITMAP_OPTIONS(6));

    D2D1_MAPPED_RECT mapped{};
    EXPECT_EQ(drawable->Map(D2D1_MAP_OPTIONS::READ, &mapped), E_INVALIDARG);
    EXPECT_EQ(readable->Map(D2D1_MAP_OPTIONS::WRITE, &mapped), E_INVALIDARG);
    EXPECT_EQ(readable->Map(D2D1_MAP_OPTIONS::READ, nullptr), E_INVALIDARG);
    EXPECT_EQ(readable->Unmap(), E_INVALIDARG);  // not mapped
    ASSERT_EQ(readable->Map(D2D1_MAP_OPTIONS::READ, &mapped), S_OK);
    EXPECT_EQ(mapped.pitch, 8u);
    ASSERT_NE(mapped.bits, nullptr);
    EXPECT_EQ(std::memcmp(mapped.bits, pixels, sizeof(pixels)), 0);
    D2D1_MAPPED_RECT again{};
    EXPECT_EQ(readable->Map(D2D1_MAP_OPTIONS::READ, &again), E_INVALIDARG);  // once at a time
    EXPECT_EQ(readable->Unmap(), S_OK);
    EXPECT_EQ(readable->Unmap(), E_INVALIDARG);
}

TEST(CpuReadableBitmaps, CopyFromBitmapCopiesARectangleToAPoint) {
    auto device = Device();
    auto context = Context(device);
    std::uint32_t pixels[12];  // 4 x 3, each pixel its own index
    for (std::uint32_t i = 0; i < 12; ++i) pixels[i] = 0xFF000000u | i;
    const D2D1_BITMAP_PROPERTIES1 drawable{
        {87, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::NONE, nullptr};
    const D2D1_BITMAP_PROPERTIES1 readable{{87, D2D1_ALPHA_MODE::PREMULTIPLIED},
                                           96,
                                           96,
                                           D2D1_BITMAP_OPTIONS::CPU_READ | D2D1_BITMAP_OPTIONS::CANNOT_DRAW,
                                           nullptr};
    const D2D1_BITMAP_PROPERTIES1 floats{
        {2, D2D1_ALPHA_MODE::PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS::NONE, nullptr};
    rt::com_ptr<ID2D1Bitmap1> source, target, other;
    ASSERT_EQ(context->CreateBitmap({4, 3}, pixels, 16, &drawable, source.put()), S_OK);
    ASSERT_EQ(context->CreateBitmap({3, 3}, nullptr, 0, &readable, target.put()), S_OK);
    ASSERT_EQ(context->CreateBitmap({4, 3}, nullptr, 0, &floats, other.put()), S_OK);

    const D2D1_POINT_2U at{1, 1};
    const D2D1_RECT_U rect{2, 0, 4, 2};  // columns 2-3 of rows 0-1
    ASSERT_EQ(target->CopyFromBitmap(&at, source.get(), &rect), S_OK);
    D2D1_MAPPED_RECT mapped{};
    ASSERT_EQ(target->Map(D2D1_MAP_OPTIONS::READ, &mapped), S_OK);
    auto at_ = [&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t v;
        std::memcpy(&v, mapped.bits + y * mapped.pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at_(0, 0), 0u);  // untouched
    EXPECT_EQ(at_(1, 1), 0xFF000002u);
    EXPECT_EQ(at_(2, 1), 0xFF000003u);
    EXPECT_EQ(at_(1, 2), 0xFF000006u);
    EXPECT_EQ(at_(2, 2), 0xFF000007u);
    EXPECT_EQ(target->CopyFromBitmap(nullptr, source.get(), &rect), E_INVALIDARG);  // mapped
    ASSERT_EQ(target->Unmap(), S_OK);

    const D2D1_RECT_U past{2, 0, 5, 2}, fits{0, 0, 3, 3};
    const D2D1_POINT_2U far{2, 2};
    EXPECT_EQ(target->CopyFromBitmap(nullptr, source.get(), &past), E_INVALIDARG);    // leaves the source
    EXPECT_EQ(target->CopyFromBitmap(&far, source.get(), &rect), E_INVALIDARG);       // leaves the target
    EXPECT_EQ(target->CopyFromBitmap(nullptr, source.get(), nullptr), E_INVALIDARG);  // 4 x 3 into 3 x 3
    EXPECT_EQ(target->CopyFromBitmap(nullptr, other.get(), &fits), E_INVALIDARG);     // another format
    EXPECT_EQ(target->CopyFromBitmap(nullptr, nullptr, &fits), E_INVALIDARG);
    EXPECT_EQ(other->CopyFromBitmap(nullptr, other.get(), nullptr), S_OK);  // onto itself
}

}  // namespace
