/*
 * Tests in-memory bitmaps, palettes, colour contexts, pixel format information and the factory's
 * own entry points, through their public interfaces. The tests get their objects from factory(),
 * and what one call leaves behind is often the precondition of the next: a lock must be released
 * before a conflicting one is granted, and a colour context accepts one successful initialisation.
 * CountingSource stands at the other end of the bitmap tests, as a tiny computed image that shows
 * when the factory pulls pixels. Error checks mostly change one argument of a call that is
 * otherwise valid, so the code returned belongs to that argument.
 */
#include <atomic>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "platform/imaging/transform/ColorProfiles.h"
#include "platform/imaging/transform/TransformFactory.h"
#include "platform/runtime/implements.h"
#include "tests/platform/imaging/wic/WicTestSupport.h"

using namespace wic_test;

namespace {

rt::com_ptr<IWICBitmap> newBitmap(UINT w, UINT h, const rt::guid& format = GUID_WICPixelFormat32bppPBGRA) {
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(factory()->CreateBitmap(w, h, format, WICBitmapCacheOnLoad, bitmap.put()), S_OK);
    return bitmap;
}

// Keeps the lock together with the stride, size and pointer it gave. The bitmap stays locked for
// as long as this reference lives, so a test has to drop it before it asks for a conflicting lock.
struct Locked {
    rt::com_ptr<IWICBitmapLock> lock;
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
};

// When Lock fails, the failure is recorded and the result has a null pointer and zero sizes.
Locked lock(IWICBitmap* bitmap, const WICRect* rect, DWORD flags) {
    Locked l;
    EXPECT_EQ(bitmap->Lock(rect, flags, l.lock.put()), S_OK);
    if (l.lock) {
        l.lock->GetStride(&l.stride);
        l.lock->GetDataPointer(&l.size, &l.data);
    }
    return l;
}

TEST(Bitmap, StridesAndLockedRectangles) {
    auto bitmap = newBitmap(5, 3, GUID_WICPixelFormat24bppBGR);
    ASSERT_TRUE(bitmap);
    const Locked whole = lock(bitmap.get(), nullptr, WICBitmapLockWrite);
    EXPECT_EQ(whole.stride, 16u);  // 15 bytes of pixels, DWORD-aligned
    EXPECT_EQ(whole.size, 16u * 2 + 15);  // up to the last pixel
    // Each byte gets its own offset as its value. The size is 16 * 2 + 15 = 47, so no value
    // repeats, and a byte read later tells where in the bitmap it came from.
    for (UINT i = 0; i < whole.size; ++i) whole.data[i] = static_cast<BYTE>(i);
    const_cast<Locked&>(whole).lock = nullptr;

    const WICRect rect{2, 1, 3, 2};
    // A read lock is granted only once the write lock above is gone.
    const Locked part = lock(bitmap.get(), &rect, WICBitmapLockRead);
    // A partial lock points into the same memory and does not copy: row 1 starts at byte 16, and
    // column 2 lies 2 * 3 = 6 bytes further on.
    EXPECT_EQ(part.data, whole.data + 16 + 6);
    // The locked part keeps the bitmap's stride, so its two rows span one full stride of 16 bytes
    // plus the 3 * 3 = 9 bytes of the last row.
    EXPECT_EQ(part.size, 16u + 9);
    UINT w = 0, h = 0;
    part.lock->GetSize(&w, &h);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);

    // Unlike a lock, CopyPixels packs the rows with the caller's stride, here 9 bytes. Row 1 of
    // the rectangle therefore starts at copy[9] and holds the bytes from offset 32 + 6 = 38 of the
    // bitmap.
    std::vector<BYTE> copy(9 * 2);
    ASSERT_EQ(bitmap->CopyPixels(&rect, 9, UINT(copy.size()), copy.data()), S_OK);
    EXPECT_EQ(copy[0], 16 + 6);
    EXPECT_EQ(copy[9], 32 + 6);
}

TEST(Bitmap, ReadLocksShareAndWriteLocksExclude) {
    auto bitmap = newBitmap(4, 4);
    rt::com_ptr<IWICBitmapLock> first, second, writer;
    ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, first.put()), S_OK);
    ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, second.put()), S_OK);
    // Two readers are still active, so the writer is refused at once and does not wait for them.
    EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockWrite, writer.put()), WINCODEC_ERR_ALREADYLOCKED);
    // Both readers have to go; the write lock is refused as long as one of them remains.
    first = nullptr;
    second = nullptr;
    // Reading and writing together count as a write lock, so the lock taken here shuts out the
    // reader that is asked for next.
    ASSERT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead | WICBitmapLockWrite, writer.put()), S_OK);
    EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, first.put()), WINCODEC_ERR_ALREADYLOCKED);
    // Four rows of 4 pixels at 4 bytes make 64 bytes with a stride of 16. The size and stride are
    // right, so the refusal comes from the writer alone: CopyPixels needs read access as well.
    BYTE pixels[64];
    EXPECT_EQ(bitmap->CopyPixels(nullptr, 16, sizeof pixels, pixels), WINCODEC_ERR_ALREADYLOCKED);
    writer = nullptr;
    EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, first.put()), S_OK);

    // Columns 2 to 4 of a bitmap 4 pixels wide: 2 + 3 = 5 is one too many. Only a read lock is
    // held at this point, which another reader may share, so the three errors below come from the
    // arguments and not from a conflict.
    const WICRect outside{2, 2, 3, 1};
    EXPECT_EQ(bitmap->Lock(&outside, WICBitmapLockRead, second.put()), E_INVALIDARG);
    EXPECT_EQ(bitmap->Lock(nullptr, 0, second.put()), E_INVALIDARG);
    EXPECT_EQ(bitmap->Lock(nullptr, WICBitmapLockRead, nullptr), E_INVALIDARG);
}

TEST(Bitmap, CreationErrors) {
    auto f = factory();
    rt::com_ptr<IWICBitmap> bitmap;
    EXPECT_EQ(f->CreateBitmap(0, 4, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.put()), E_INVALIDARG);
    EXPECT_EQ(f->CreateBitmap(4, 4, rt::guid("12345678-9ABC-4DEF-8123-456789ABCDEF"), WICBitmapCacheOnLoad, bitmap.put()),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    // The image would need 100000 * 100000 * 4 = 40,000,000,000 bytes, more than 32 bits can
    // count. The size must be worked out without wrapping, or a much smaller buffer would be
    // allocated.
    EXPECT_EQ(f->CreateBitmap(100000, 100000, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.put()), E_OUTOFMEMORY);
    // The failed calls above must leave the output pointer empty.
    EXPECT_FALSE(bitmap);

    BYTE pixels[2 * 8] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A row of 2 pixels at 4 bytes needs 8 bytes, so a stride of 7 is an invalid argument. With
    // the right stride, the next call has 15 of the 2 * 8 = 16 bytes it needs, which has an error
    // code of its own.
    EXPECT_EQ(f->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 7, 16, pixels, bitmap.put()), E_INVALIDARG);
    EXPECT_EQ(f->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 8, 15, pixels, bitmap.put()),
              WINCODEC_ERR_INSUFFICIENTBUFFER);
    EXPECT_EQ(f->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 8, 16, nullptr, bitmap.put()), E_INVALIDARG);
    ASSERT_EQ(f->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 8, 16, pixels, bitmap.put()), S_OK);
    std::memset(pixels, 0, sizeof pixels);  // the bitmap holds its own copy
    EXPECT_EQ(copyAll(bitmap.get(), 32), std::vector<BYTE>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// A source that counts how often its pixels are pulled.
class CountingSource : public rt::implements<CountingSource, IWICBitmapSource> {
public:
    std::atomic<int> copies{0};
    HRESULT GetSize(UINT* w, UINT* h) noexcept override {
        *w = 3;
        *h = 2;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) noexcept override {
        *format = GUID_WICPixelFormat8bppGray;
        return S_OK;
    }
    // The two resolutions differ, so a mix-up of the axes would show in the test that reads them
    // back.
    HRESULT GetResolution(double* x, double* y) noexcept override {
        *x = 300;
        *y = 150;
        return S_OK;
    }
    HRESULT CopyPalette(IWICPalette*) noexcept override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    // The rectangle is required, since it is read without a test for null. A pixel's value is ten
    // times its row plus its column in source coordinates, so (1, 1) gives 11 and the whole 3 x 2
    // image reads 0, 1, 2, 10, 11, 12.
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT, BYTE* buffer) noexcept override {
        ++copies;
        for (INT y = 0; y < rect->Height; ++y)
            for (INT x = 0; x < rect->Width; ++x) buffer[y * stride + x] = BYTE((rect->Y + y) * 10 + rect->X + x);
        return S_OK;
    }
};

TEST(Bitmap, FromSourceOnLoadOnDemandAndRect) {
    auto f = factory();
    auto source = rt::make_self<CountingSource>();
    rt::com_ptr<IWICBitmap> onLoad, onDemand, part;
    ASSERT_EQ(f->CreateBitmapFromSource(source.get(), WICBitmapCacheOnLoad, onLoad.put()), S_OK);
    // Caching on load pulls the pixels once, while the bitmap is being created.
    EXPECT_EQ(source->copies.load(), 1);
    ASSERT_EQ(f->CreateBitmapFromSource(source.get(), WICBitmapCacheOnDemand, onDemand.put()), S_OK);
    // Creating the on-demand bitmap must not touch the source's pixels, so the count stays at one
    // until the first read below.
    EXPECT_EQ(source->copies.load(), 1);
    const std::vector<BYTE> expected{0, 1, 2, 10, 11, 12};
    EXPECT_EQ(copyAll(onDemand.get(), 8), expected);
    EXPECT_EQ(copyAll(onDemand.get(), 8), expected);
    EXPECT_EQ(source->copies.load(), 2);  // pulled once, on first use
    EXPECT_EQ(copyAll(onLoad.get(), 8), expected);
    // The resolution comes from the source, along with the pixels.
    double x = 0, y = 0;
    onDemand->GetResolution(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 150);

    // The numbers are left, top, width and height: two pixels from column 1 of row 1, which are 11
    // and 12.
    ASSERT_EQ(f->CreateBitmapFromSourceRect(source.get(), 1, 1, 2, 1, part.put()), S_OK);
    EXPECT_EQ(copyAll(part.get(), 8), (std::vector<BYTE>{11, 12}));
    // Columns 2 and 3 are asked for, but the source is 3 pixels wide, so the rectangle is refused
    // and not clipped.
    EXPECT_EQ(f->CreateBitmapFromSourceRect(source.get(), 2, 0, 2, 1, part.put()), E_INVALIDARG);
    EXPECT_EQ(f->CreateBitmapFromSource(nullptr, WICBitmapCacheOnLoad, part.put()), E_INVALIDARG);
}

TEST(Bitmap, IndexedFramesKeepTheirPalette) {
    // This frame has a table of 8 colours, while the GIF's shared table has 4. The count checked
    // below therefore shows whose palette the bitmap took.
    auto frame = frameOf("gif_anim.gif", 3);
    rt::com_ptr<IWICBitmap> bitmap;
    ASSERT_EQ(factory()->CreateBitmapFromSource(frame.get(), WICBitmapCacheOnLoad, bitmap.put()), S_OK);
    rt::com_ptr<IWICPalette> palette;
    factory()->CreatePalette(palette.put());
    ASSERT_EQ(bitmap->CopyPalette(palette.get()), S_OK);
    UINT count = 0;
    palette->GetColorCount(&count);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(copyAll(bitmap.get(), 8), copyAll(frame.get(), 8));
    // A format that is not indexed has no palette to give, even when the output palette already
    // holds colours.
    EXPECT_EQ(newBitmap(2, 2)->CopyPalette(palette.get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

TEST(Palette, PredefinedCustomAndUninitialised) {
    rt::com_ptr<IWICPalette> palette;
    factory()->CreatePalette(palette.put());
    UINT count = 0;
    // A palette has no colours, not even a count of zero, before one of its initialisers has
    // succeeded.
    EXPECT_EQ(palette->GetColorCount(&count), WINCODEC_ERR_PALETTEUNAVAILABLE);

    // Describes one predefined palette: its size, its last colour and whether it counts as grey.
    // Where transparency is asked for, the last entry is the transparent one. Halftone216 has room
    // for it and grows to 217 entries; Gray256 is already full, so it stays at 256 and gives up
    // its last colour.
    struct Case {
        WICBitmapPaletteType type;
        BOOL transparent;
        UINT count;
        WICColor last;
        BOOL gray;
    } cases[] = {
        {WICBitmapPaletteTypeFixedBW, FALSE, 2, 0xFFFFFFFF, TRUE},
        {WICBitmapPaletteTypeFixedGray16, FALSE, 16, 0xFFFFFFFF, TRUE},
        {WICBitmapPaletteTypeFixedGray256, TRUE, 256, 0x00000000, TRUE},
        {WICBitmapPaletteTypeFixedHalftone27, FALSE, 27, 0xFFFFFFFF, FALSE},
        {WICBitmapPaletteTypeFixedHalftone216, TRUE, 217, 0x00000000, FALSE},
    };
    // The same palette object goes through all the cases. Unlike a colour context, a palette may
    // be initialised again, and each time the old colours are replaced.
    for (const Case& c : cases) {
        ASSERT_EQ(palette->InitializePredefined(c.type, c.transparent), S_OK) << c.type;
        palette->GetColorCount(&count);
        EXPECT_EQ(count, c.count) << c.type;
        std::vector<WICColor> colors(count);
        palette->GetColors(count, colors.data(), &count);
        EXPECT_EQ(colors.back(), c.last) << c.type;
        EXPECT_EQ(colors.front(), 0xFF000000u) << c.type;
        BOOL gray = FALSE;
        palette->IsGrayscale(&gray);
        EXPECT_EQ(gray, c.gray) << c.type;
        WICBitmapPaletteType type{};
        palette->GetType(&type);
        EXPECT_EQ(type, c.type);
    }
    // The custom type stands for colours supplied by the caller, so there is nothing predefined to
    // fill in.
    EXPECT_EQ(palette->InitializePredefined(WICBitmapPaletteTypeCustom, FALSE), E_INVALIDARG);

    const WICColor custom[] = {0x80FF0000, 0xFF00FF00};
    ASSERT_EQ(palette->InitializeCustom(custom, 2), S_OK);
    // One entry that is not opaque is enough: the first has an alpha of 0x80, the second of 0xFF.
    BOOL alpha = FALSE;
    palette->HasAlpha(&alpha);
    EXPECT_TRUE(alpha);
    rt::com_ptr<IWICPalette> copy;
    factory()->CreatePalette(copy.put());
    ASSERT_EQ(copy->InitializeFromPalette(palette.get()), S_OK);
    WICColor out[2];
    ASSERT_EQ(copy->GetColors(2, out, &count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[0], custom[0]);
}

TEST(ColorContext, InitialisedOnceFromBytesOrExifSpace) {
    auto f = factory();
    rt::com_ptr<IWICColorContext> context;
    f->CreateColorContext(context.put());
    WICColorContextType type{};
    context->GetType(&type);
    EXPECT_EQ(type, WICColorContextUninitialized);
    // The refused value leaves the context uninitialised, so the next call can still succeed.
    EXPECT_EQ(context->InitializeFromExifColorSpace(3), E_INVALIDARG);
    ASSERT_EQ(context->InitializeFromExifColorSpace(2), S_OK);
    // A second initialisation fails even though its value is valid, and the value read below is
    // still the first one, 2.
    EXPECT_EQ(context->InitializeFromExifColorSpace(1), WINCODEC_ERR_WRONGSTATE);
    UINT value = 0, size = 0;
    context->GetExifColorSpace(&value);
    EXPECT_EQ(value, 2u);
    // A context made from an EXIF number has no profile, so there is not even a size to report.
    EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), WINCODEC_ERR_UNSUPPORTEDOPERATION);

    // A new context is needed here, because the one above has used up its only initialisation.
    f->CreateColorContext(context.put());
    const BYTE profile[] = {1, 2, 3, 4, 5};
    // An empty profile is refused and does not count as the initialisation.
    EXPECT_EQ(context->InitializeFromMemory(profile, 0), E_INVALIDARG);
    ASSERT_EQ(context->InitializeFromMemory(profile, 5), S_OK);
    // With no buffer the call reports only the size, so that the caller can allocate.
    ASSERT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
    EXPECT_EQ(size, 5u);
    BYTE small[4], out[8] = {};
    // Four bytes cannot hold the five of the profile, and the call fails rather than cut it short.
    // The larger buffer in the next call is fine.
    EXPECT_EQ(context->GetProfileBytes(4, small, &size), WINCODEC_ERR_INSUFFICIENTBUFFER);
    ASSERT_EQ(context->GetProfileBytes(8, out, &size), S_OK);
    EXPECT_EQ(out[4], 5);
}

// From a file: its bytes; a missing file and a FIFO (which must not block the open) fail.
TEST(ColorContext, InitialisedFromAFileButNotFromAFifo) {
    // The process id in the name keeps test runs at the same time apart.
    const std::string dir = ::testing::TempDir() + "color_context_" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/profile.icc", fifo = dir + "/pipe.icc";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite("abcdef", 1, 6, out);
        std::fclose(out);
    }
    // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would
    // hang the test and not fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto f = factory();
    // The size is what the context reports after the load, so it stays 0 for the two paths that
    // must fail.
    const struct {
        std::string path;
        HRESULT code;
        UINT size;
    } cases[] = {{file, S_OK, 6}, {dir + "/missing.icc", HRESULT_ERROR_FILE_NOT_FOUND, 0}, {fifo, E_ACCESSDENIED, 0}};
    for (const auto& c : cases) {
        rt::com_ptr<IWICColorContext> context;
        f->CreateColorContext(context.put());
        const auto name = rt::to_hstring(c.path);
        EXPECT_EQ(context->InitializeFromFilename(name.c_str()), c.code) << c.path;
        // The result of the size query is not checked, since a context without a profile has no
        // size to give. In that case the 0 set here must still be in place.
        UINT size = 0;
        context->GetProfileBytes(0, nullptr, &size);
        EXPECT_EQ(size, c.size) << c.path;
    }
    ::unlink(fifo.c_str());
    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

TEST(ComponentInfo, PixelFormatsFromTheCatalogue) {
    rt::com_ptr<IWICComponentInfo> info;
    ASSERT_EQ(factory()->CreateComponentInfo(GUID_WICPixelFormat32bppBGRA, info.put()), S_OK);
    rt::com_ptr<IWICPixelFormatInfo2> format;
    // The one object answers for the newer interface and for the one it extends.
    ASSERT_EQ(info->QueryInterface(IWICPixelFormatInfo2::iid, format.put_void()), S_OK);
    rt::com_ptr<IWICPixelFormatInfo> base;
    EXPECT_EQ(info->QueryInterface(IWICPixelFormatInfo::iid, base.put_void()), S_OK);
    WICComponentType type{};
    format->GetComponentType(&type);
    EXPECT_EQ(type, WICPixelFormat);
    UINT bits = 0, channels = 0, size = 0;
    format->GetBitsPerPixel(&bits);
    format->GetChannelCount(&channels);
    EXPECT_EQ(bits, 32u);
    EXPECT_EQ(channels, 4u);
    ASSERT_EQ(format->GetChannelMask(3, 0, nullptr, &size), S_OK);
    ASSERT_EQ(size, 4u);
    BYTE mask[4];
    ASSERT_EQ(format->GetChannelMask(3, 4, mask, &size), S_OK);
    // Channel 3 of this format is alpha, and the mask shows its place in memory: the last of the
    // four bytes, after blue, green and red.
    EXPECT_EQ(std::vector<BYTE>(mask, mask + 4), (std::vector<BYTE>{0, 0, 0, 0xFF}));
    // Channels count from 0, so 4 is the first index past the end of a format with four.
    EXPECT_EQ(format->GetChannelMask(4, 4, mask, &size), E_INVALIDARG);
    BOOL transparent = FALSE;
    format->SupportsTransparency(&transparent);
    EXPECT_TRUE(transparent);
    WICPixelFormatNumericRepresentation numeric{};
    format->GetNumericRepresentation(&numeric);
    EXPECT_EQ(numeric, WICPixelFormatNumericRepresentationUnsignedInteger);
    EXPECT_EQ(readString([&](UINT n, WCHAR* b, UINT* a) { return format->GetFriendlyName(n, b, a); }), u"32bppBGRA");
    rt::com_ptr<IWICColorContext> context;
    ASSERT_EQ(format->GetColorContext(context.put()), S_OK);
    UINT space = 0;
    context->GetExifColorSpace(&space);
    EXPECT_EQ(space, 1u);

    EXPECT_EQ(factory()->CreateComponentInfo(rt::guid("12345678-9ABC-4DEF-8123-456789ABCDEF"), info.put()),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

// Each format's default colour space: sRGB by EXIF number for integer formats, ICC profiles of
// linear scRGB for fixed-point and float formats and of the built-in press profile for CMYK.
TEST(ComponentInfo, DefaultColorContextOfEachKindOfFormat) {
    using imaging::DefaultColorContext;
    // The profile column matters only in the rows that expect an ICC profile. The rows with an
    // EXIF number and the refused one leave the loop before it is read.
    struct Case {
        const rt::guid* format;
        HRESULT result;
        WICColorContextType type;
        DefaultColorContext profile;
    };
    const Case cases[] = {
        {&GUID_WICPixelFormat8bppGray, S_OK, WICColorContextExifColorSpace, DefaultColorContext::Srgb},
        {&GUID_WICPixelFormat64bppRGBA, S_OK, WICColorContextExifColorSpace, DefaultColorContext::Srgb},
        {&GUID_WICPixelFormat128bppRGBAFloat, S_OK, WICColorContextProfile, DefaultColorContext::ScRgb},
        {&GUID_WICPixelFormat64bppPRGBAHalf, S_OK, WICColorContextProfile, DefaultColorContext::ScRgb},
        {&GUID_WICPixelFormat64bppRGBAFixedPoint, S_OK, WICColorContextProfile, DefaultColorContext::ScRgb},
        {&GUID_WICPixelFormat32bppCMYK, S_OK, WICColorContextProfile, DefaultColorContext::Cmyk},
        {&GUID_WICPixelFormat80bppCMYKAlpha, S_OK, WICColorContextProfile, DefaultColorContext::Cmyk},
        {&GUID_WICPixelFormat32bppR10G10B10A2HDR10, WINCODEC_ERR_UNSUPPORTEDOPERATION, WICColorContextUninitialized,
         DefaultColorContext::Hdr10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatName(*c.format));
        rt::com_ptr<IWICComponentInfo> info;
        ASSERT_EQ(factory()->CreateComponentInfo(*c.format, info.put()), S_OK);
        rt::com_ptr<IWICPixelFormatInfo> format;
        ASSERT_EQ(info->QueryInterface(IWICPixelFormatInfo::iid, format.put_void()), S_OK);
        rt::com_ptr<IWICColorContext> context;
        ASSERT_EQ(format->GetColorContext(context.put()), c.result);
        // This format has no default context, so the call fails and the output must stay empty;
        // there is nothing more to compare.
        if (c.result != S_OK) {
            EXPECT_FALSE(context);
            continue;
        }
        WICColorContextType type{};
        ASSERT_EQ(context->GetType(&type), S_OK);
        EXPECT_EQ(type, c.type);
        if (type == WICColorContextExifColorSpace) {
            UINT space = 0;
            context->GetExifColorSpace(&space);
            EXPECT_EQ(space, 1u);
            continue;
        }
        UINT size = 0;
        ASSERT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
        std::vector<BYTE> bytes(size);
        ASSERT_EQ(context->GetProfileBytes(size, bytes.data(), &size), S_OK);
        // Byte for byte the profile that the colour transforms use for this kind of format, so the
        // two sides cannot drift apart unnoticed.
        EXPECT_EQ(bytes, imaging::transform::DefaultColorProfileBytes(c.profile));
    }
}

TEST(Factory, CoCreateInstanceServesBothFactoryClasses) {
    for (const rt::guid* clsid : {&CLSID_WICImagingFactory, &CLSID_WICImagingFactory2}) {
        rt::com_ptr<IWICImagingFactory2> f;
        EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory2::iid, f.put_void()), S_OK);
        EXPECT_TRUE(f);
    }
    rt::com_ptr<IWICImagingFactory> f;
    // A well-formed identifier that names a container format and no creatable class.
    EXPECT_EQ(CoCreateInstance(GUID_ContainerFormatPng, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, f.put_void()),
              REGDB_E_CLASSNOTREG);
    auto outer = factory();
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, outer.get(), CLSCTX_INPROC_SERVER, IWICImagingFactory::iid,
                               f.put_void()),
              CLASS_E_NOAGGREGATION);
    // The class is found and the object can be made, but it is no palette, so this error differs
    // from that of an unknown class.
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICPalette::iid, f.put_void()),
              E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IWICImagingFactory::iid, nullptr),
              E_POINTER);
}

TEST(Factory, MakesTheTransforms) {
    auto f = factory();
    rt::com_ptr<IWICFormatConverter> converter;
    rt::com_ptr<IWICBitmapScaler> scaler;
    rt::com_ptr<IWICBitmapFlipRotator> flipRotator;
    rt::com_ptr<IWICColorTransform> transform;
    EXPECT_EQ(f->CreateFormatConverter(converter.put()), S_OK);
    EXPECT_EQ(f->CreateBitmapScaler(scaler.put()), S_OK);
    EXPECT_EQ(f->CreateBitmapFlipRotator(flipRotator.put()), S_OK);
    EXPECT_EQ(f->CreateColorTransformer(transform.put()), S_OK);
    EXPECT_TRUE(converter && scaler && flipRotator && transform);
    // A null output pointer is an invalid argument here, while CoCreateInstance above answers it
    // with E_POINTER.
    EXPECT_EQ(f->CreateFormatConverter(nullptr), E_INVALIDARG);
}

}  // namespace
