// The texture blend: its record, the texture loader with the asset cache and root loader, and
// the realized texture over a JPEG in each placement, against the placement maths sampled here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "AwaitResult.h"
#include "DrawnPixels.h"
#include "EffectsTestSupport.h"
#include "component/Core/CustomCancellationTokenSource.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectAssetLoader.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectRealizer.h"
#include "component/Effects/BuiltIn/TexturePlacement.h"
#include "component/Effects/EffectAssetCache.h"
#include "component/Effects/EffectAssetLoaderManager.h"
#include "component/Effects/RootEffectAssetLoader.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Images/CustomCanvasVirtualBitmapReference.h"
#include "platform/storage/StorageFile.h"

namespace {

using namespace effects_test;
using namespace OrvinellComponent::Effects::BuiltIn;
namespace builtin = OrvinellComponent::Effects::BuiltIn::implementation;
using Loader = builtin::BlendWithTextureEffectAssetLoader;
using Realizer = builtin::BlendWithTextureEffectRealizer;
using builtin::MakeBlendWithTextureEffectData;
using gfx::render::Pixel;
using ::Windows::Foundation::AsyncStatus;
using ::Windows::Storage::StorageFile;

const std::string kFixtures = std::string(FIXTURE_DIR) + "/../effects/";

StorageFile File(const char* name) {
    const std::string path = kFixtures + name;
    // The path is widened one char at a time, which gives correct UTF-16 only for ASCII, so the
    // fixture directory must have an ASCII path.
    return AwaitResult(StorageFile::GetFileFromPathAsync(rt::hstring(std::u16string(path.begin(), path.end()))));
}

// Makes a record for a file with a time stamp. The path argument stays empty because a file
// supplies its own path. Later calls raise or lower the stamp to make a loaded texture count as
// outdated or still current.
BlendWithTextureEffectData Record(const StorageFile& file, std::int64_t stamp = 1) {
    BlendWithTextureEffectData data = MakeBlendWithTextureEffectData();
    data.SetTextureFile(file, u"", stamp, false);
    return data;
}

// A file whose path cannot be read.
struct PathlessFile : rt::implements<PathlessFile, ::Windows::Storage::IStorageFile, ::Windows::Storage::IStorageItem,
                                     ::Windows::Storage::Streams::IRandomAccessStreamReference> {
    rt::hstring Name() const { return u"x"; }
    // This getter fails while the name and type getters answer, so an error seen by the caller
    // comes from reading the path.
    rt::hstring Path() const { rt::throw_hresult(E_ACCESSDENIED); }
    rt::hstring FileType() const { return u".png"; }
    rt::hstring ContentType() const { return u"image/png"; }
    ::Windows::Foundation::IAsyncOperation<::Windows::Storage::Streams::IRandomAccessStream> OpenAsync(
        ::Windows::Storage::FileAccessMode) const {
        rt::throw_hresult(E_ACCESSDENIED);
    }
    ::Windows::Foundation::IAsyncOperation<::Windows::Storage::Streams::IRandomAccessStreamWithContentType>
    OpenReadAsync() const {
        rt::throw_hresult(E_ACCESSDENIED);
    }
};

TEST(BlendWithTextureEffectData, TextureFileIsStoredWholeOrNotAtAll) {
    auto data = MakeBlendWithTextureEffectData();
    EXPECT_FALSE(data.TextureFile());
    EXPECT_TRUE(data.TextureFilePath().empty());
    EXPECT_EQ(data.TextureSizeMode(), 2);
    EXPECT_EQ(data.TextureTileHorizontal(), 3);
    EXPECT_EQ(data.TextureScale(), (::Windows::Foundation::Numerics::Vector2{1, 1}));
    EXPECT_FALSE(data.GetAssetFiles());
    // The record reports that it can have assets although no file is set and its asset list is
    // null, so the answer does not depend on a texture being chosen.
    EXPECT_TRUE(IEffectData(data).CanHaveAssets(false));

    // Without a file the path, stamp and flag are taken from the arguments, so a record can name
    // its texture by path alone.
    data.SetTextureFile(nullptr, u"P", 5, true);
    EXPECT_FALSE(data.TextureFile());
    EXPECT_EQ(data.TextureFilePath(), u"P");
    EXPECT_EQ(data.TextureFileTimeStamp(), 5);
    EXPECT_TRUE(data.TextureFileFlag());

    const auto file = File("texture_tile.png");
    // With a file the arguments give way: the path comes from the file, and the flag ends up false
    // although true is passed. Only the stamp is taken as given.
    data.SetTextureFile(file, u"ignored", 7, true);
    EXPECT_EQ(data.TextureFilePath(), file.Path());
    EXPECT_FALSE(data.TextureFileFlag());
    EXPECT_EQ(data.TextureFileTimeStamp(), 7);
    const auto assets = data.GetAssetFiles();
    ASSERT_TRUE(assets);
    ASSERT_EQ(assets.Size(), 1u);
    EXPECT_EQ(assets.GetAt(0), file);

    // A failing path read leaves every texture field as it was.
    const StorageFile pathless = rt::make<PathlessFile>().as<StorageFile>();
    // The path has to be read before any field is stored. Otherwise the stamp of 9 or the new file
    // could remain beside the old path after the exception.
    EXPECT_EQ(CodeOf([&] { data.SetTextureFile(pathless, u"Q", 9, true); }), E_ACCESSDENIED);
    EXPECT_EQ(data.TextureFile(), file);
    EXPECT_EQ(data.TextureFilePath(), file.Path());
    EXPECT_EQ(data.TextureFileTimeStamp(), 7);

    const auto clone = IEffectData(data).Clone().as<BlendWithTextureEffectData>();
    // The clone refers to the same file object, and equality depends on that: two objects opened
    // from one path count as different below.
    EXPECT_EQ(clone.TextureFile(), file);
    EXPECT_TRUE(IEffectData(clone).IsEqualTo(data, true));
    clone.SetTextureFile(File("texture_tile.png"), u"", 7, false);  // another object for the same file
    EXPECT_FALSE(IEffectData(clone).IsEqualTo(data, true));
    data.TextureOffset({NAN, 0});
    // A NaN offset makes the record unequal even to its own fresh clone, so code that reuses
    // results for equal records sees a change every time.
    EXPECT_FALSE(IEffectData(data).IsEqualTo(IEffectData(data).Clone(), true));
}

TEST(BlendWithTextureEffectAssetLoader, LoadsOnceAndReusesWhatStillServes) {
    const auto device = Device();
    const IEffectAssetLoader loader = Loader::Create();
    const auto data = Record(File("texture_tile.png"), 3);
    AwaitAction(loader.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr));
    const auto held = loader.as<IBlendWithTextureEffectAssetLoader>().CachedTexture();
    ASSERT_TRUE(held);
    ASSERT_TRUE(held.BitmapReference());
    EXPECT_EQ(held.BitmapReference().Bitmap().Dimensions().Width, 8u);
    EXPECT_EQ(held.FileTimeStamp(), 3);

    // The same record again, or an older stamp: nothing is opened, the handle stays.
    const auto again = loader.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr);
    // The status is read without waiting. An operation that is already complete when the call
    // returns had no file left to open.
    EXPECT_EQ(again.Status(), AsyncStatus::Completed);
    EXPECT_EQ(loader.as<IBlendWithTextureEffectAssetLoader>().CachedTexture(), held);
    // The held texture has stamp 3, so a record asking for stamp 2 is still served by it. Only a
    // stamp above the held one forces a reload.
    data.SetTextureFile(data.TextureFile(), u"", 2, false);
    AwaitAction(loader.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr));
    EXPECT_EQ(loader.as<IBlendWithTextureEffectAssetLoader>().CachedTexture(), held);

    // A newer stamp loads again, into the cache when asked; another loader then takes it from there.
    const EffectAssetCache cache = rt::make<OrvinellComponent::Effects::implementation::EffectAssetCache>(1 << 20, 4);
    data.SetTextureFile(data.TextureFile(), u"", 4, false);
    // Passing a cache with true stores the loaded bitmap there. The other loader below passes the
    // same cache with false, which still lets it read.
    AwaitAction(loader.LoadAssetsAsync(data, device, false, 0, cache, true, nullptr));
    const auto newer = loader.as<IBlendWithTextureEffectAssetLoader>().CachedTexture();
    EXPECT_NE(newer, held);
    EXPECT_EQ(newer.FileTimeStamp(), 4);
    EXPECT_EQ(cache.CurrentCount(), 1);
    const IEffectAssetLoader other = Loader::Create();
    EXPECT_EQ(other.LoadAssetsAsync(data, device, false, 0, cache, false, nullptr).Status(), AsyncStatus::Completed)
        << "from the cache, without opening the file";
    EXPECT_TRUE(other.HasAssets());

    // A clone holds its own handle on the same bitmap.
    const auto clone = loader.Clone().as<IBlendWithTextureEffectAssetLoader>();
    // Handles differ while the bitmap is shared, so one loader can drop its texture without taking
    // it from the other.
    EXPECT_NE(clone.CachedTexture(), newer);
    EXPECT_EQ(clone.CachedTexture().BitmapReference().Bitmap(), newer.BitmapReference().Bitmap());

    // Cancelled or disposed: nothing changes. No file: what was held is dropped.
    const auto source = rt::make_self<OrvinellComponent::Core::implementation::CustomCancellationTokenSource>();
    source->Cancel();
    const auto token = source->Token().template as<OrvinellComponent::Core::CustomCancellationToken>();
    // The record has no file, which would normally drop the held texture. That the texture
    // survives shows the cancelled token is looked at before anything is changed. The next call
    // repeats the load without a token and does drop it.
    AwaitAction(loader.LoadAssetsAsync(MakeBlendWithTextureEffectData(), device, false, 0, nullptr, false, token));
    EXPECT_TRUE(loader.HasAssets());
    AwaitAction(loader.LoadAssetsAsync(MakeBlendWithTextureEffectData(), device, false, 0, nullptr, false, nullptr));
    EXPECT_FALSE(loader.HasAssets());
    EXPECT_TRUE(clone.CachedTexture().BitmapReference().CreateNewReference()) << "the clone's bitmap lives on";

    // Null data is accepted, since loading it is a way to clear a loader, while a record of
    // another effect is refused.
    EXPECT_TRUE(loader.CanLoadAssetsForEffectData(nullptr));
    EXPECT_FALSE(loader.CanLoadAssetsForEffectData(Gamma()));
    // The operation is not awaited here, so the error has to come out of the call itself.
    EXPECT_EQ(CodeOf([&] { loader.LoadAssetsAsync(data, nullptr, false, 0, nullptr, false, nullptr); }), E_INVALIDARG);
}

TEST(BlendWithTextureEffectAssetLoader, UpToDateByPathStampDeviceAndOptions) {
    const auto device = Device();
    const IEffectAssetLoader loader = Loader::Create();
    const auto data = Record(File("texture_tile.png"), 3);
    // Loaded with true and 64, the options that most of the checks below repeat, so that each
    // check varies one condition at a time.
    AwaitAction(loader.LoadAssetsAsync(data, device, true, 64, nullptr, false, nullptr));
    const auto held = loader.as<IBlendWithTextureEffectAssetLoader>().CachedTexture();
    const auto path = data.TextureFilePath();
    EXPECT_TRUE(builtin::IsAssetBitmapUpToDate(held, device, path, 3, true, 64));
    // The held stamp must be at least the requested one: 3 serves a request for 3 or 2, but not
    // for 4.
    EXPECT_TRUE(builtin::IsAssetBitmapUpToDate(held, device, path, 2, true, 64));
    EXPECT_FALSE(builtin::IsAssetBitmapUpToDate(held, device, path, 4, true, 64));
    EXPECT_FALSE(builtin::IsAssetBitmapUpToDate(held, device, u"other", 3, true, 64));
    EXPECT_FALSE(builtin::IsAssetBitmapUpToDate(nullptr, device, path, 3, true, 64));
    EXPECT_TRUE(builtin::IsAssetBitmapUpToDate(held, device, path, 3, false, 0)) << "an 8-bit PNG is format 87";
    const auto another = rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(
        ::Microsoft::Graphics::Canvas::CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    EXPECT_FALSE(builtin::IsAssetBitmapUpToDate(held, another, path, 3, true, 64));
    // Devices are matched by the canvas device inside the wrapper. A second wrapper around the
    // same device passes, while the wrapper above, around a newly created device, does not.
    const auto sameDevice = rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(device.Device());
    EXPECT_TRUE(builtin::IsAssetBitmapUpToDate(held, sameDevice, path, 3, true, 64));
}

TEST(RootEffectAssetLoader, OneLoaderPerTextureRecordKeyedById) {
    const auto device = Device();
    // Both records name the same file and differ in identity, so separate loaders can only come
    // from the record's id and not from its path.
    const auto first = Record(File("texture_tile.png")), second = Record(File("texture_tile.png"));
    const auto root = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();
    // The second record sits one group deeper, which makes the walk descend into nested groups,
    // and the gamma effect has no texture to load.
    const auto tree = Group({Gamma(), first, Group({second})});
    AwaitAction(root.LoadAssetsAsync(tree, device, false, 0, nullptr, false, nullptr));
    const auto a = root.GetAssetLoader(first), b = root.GetAssetLoader(second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.HasAssets());
    AwaitAction(root.LoadAssetsAsync(tree, device, false, 0, nullptr, false, nullptr));
    EXPECT_EQ(root.GetAssetLoader(first), a) << "reloading reuses the loaders";
    EXPECT_EQ(root.GetAssetLoader(second), b);

    const auto pruned = Group({Gamma(), first});
    // Pruning returns true when it removed a loader. Run again on the same tree it finds nothing
    // to remove and returns false.
    EXPECT_TRUE(root.PruneAssetLoaders(pruned));
    // The test still holds this loader, so releasing the root's reference alone would leave its
    // texture loaded. Pruning has to clear it as well.
    EXPECT_FALSE(b.HasAssets()) << "cleared when dropped";
    EXPECT_FALSE(root.GetAssetLoader(second));
    EXPECT_FALSE(root.PruneAssetLoaders(pruned));

    // A clone is independent; null data clears every loader; a null root prunes them all.
    const auto clone = root.Clone().as<IRootEffectAssetLoader>();
    ASSERT_TRUE(clone.GetAssetLoader(first));
    EXPECT_NE(clone.GetAssetLoader(first), a);
    // Loading null data empties the loaders that the root holds, so the loader fetched earlier as
    // a loses its texture too, while the clone's loaders keep theirs.
    AwaitAction(root.LoadAssetsAsync(nullptr, device, false, 0, nullptr, false, nullptr));
    EXPECT_FALSE(root.HasAssets());
    EXPECT_FALSE(a.HasAssets());
    EXPECT_TRUE(clone.GetAssetLoader(first).HasAssets());
    EXPECT_TRUE(clone.PruneAssetLoaders(nullptr));
    EXPECT_FALSE(clone.as<IEffectAssetLoader>().HasAssets());

    // A token cancelled during the load stops before the next child.
    const auto source = rt::make_self<OrvinellComponent::Core::implementation::CustomCancellationTokenSource>();
    // An effect that cancels the load from inside the walk. Placed between two texture records, it
    // lets the first load finish and must keep the second from starting, with no reliance on
    // timing.
    struct Canceller : rt::implements<Canceller, IEffectData> {
        // A local class cannot use the variables of the function around it, so the token source is
        // handed over through this field before the load starts.
        rt::com_ptr<OrvinellComponent::Core::implementation::CustomCancellationTokenSource> source;
        rt::guid EffectTypeId() const { return {}; }
        std::uint64_t EffectInstanceId() const { return 1; }
        bool CanHaveAssets(bool) const {
            source->Cancel();  // read at the walk's first look at this effect
            return false;
        }
        bool CanHaveEffectMask() const { return false; }
        bool IsEnabled() const { return true; }
        void IsEnabled(bool) {}
        IEffectMaskData EffectMask() const { return nullptr; }
        void EffectMask(const IEffectMaskData&) {}
        ::Windows::Foundation::Collections::IVectorView<IEffectData> GetChildren() const { return nullptr; }
        ::Windows::Foundation::Collections::IVectorView<StorageFile> GetAssetFiles() const { return nullptr; }
        void Reset() {}
        IEffectData Clone() const { return nullptr; }
        void Load(const IEffectData&) {}
        bool IsEqualTo(const IEffectData&, bool) const { return false; }
    };
    auto canceller = rt::make_self<Canceller>();
    canceller->source = source;
    const auto later = Record(File("texture_tile.png"));
    const auto fresh = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();
    const auto token = source->Token().template as<OrvinellComponent::Core::CustomCancellationToken>();
    AwaitAction(fresh.LoadAssetsAsync(Group({first, rt::as_projected<IEffectData>(canceller), later}), device, false, 0,
                                      nullptr, false, token));
    EXPECT_TRUE(fresh.GetAssetLoader(first));
    // The record after the cancellation has no loader at all, not just an empty one.
    EXPECT_FALSE(fresh.GetAssetLoader(later));

    // A disposed device loads nothing.
    const auto closed = rt::make<OrvinellComponent::Win2DCore::implementation::DeviceWrapper>(
        ::Microsoft::Graphics::Canvas::CanvasDevice::CreateWithForceSoftwareRendererOption(false));
    closed.Close();
    const auto none = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();
    // The load on a closed device has to finish without an error, as a failure would come out of
    // the await.
    AwaitAction(none.LoadAssetsAsync(tree, closed, false, 0, nullptr, false, nullptr));
    EXPECT_FALSE(none.HasAssets());

    const auto made = OrvinellComponent::Effects::implementation::EffectAssetLoaderManager::GetAssetLoader(first);
    ASSERT_TRUE(made);
    // The manager makes a new loader on each call. Keeping one loader per record is the root's
    // work, as the reload above shows.
    EXPECT_NE(made, OrvinellComponent::Effects::implementation::EffectAssetLoaderManager::GetAssetLoader(first));
}

// The texture's reference sample at an output pixel centre: folded into the placed texture by the
// tile modes, cut by the crop, mapped back through the placement to the nearest texel; nothing
// outside the texture.
std::optional<Pixel> TextureSample(const builtin::TexturePlacement& p, const std::vector<std::uint8_t>& texels, int w,
                                   int h, int x, int y) {
    using ::Microsoft::Graphics::Canvas::CanvasEdgeBehavior;
    // The upper edge is excluded, so a coordinate exactly on the border of two neighbouring areas
    // belongs to one of them only.
    const auto inside = [](float v, float lo, float size) { return v >= lo && v < lo + size; };
    if (!inside(x + 0.5f, p.crop.X, p.crop.Width) || !inside(y + 0.5f, p.crop.Y, p.crop.Height)) return std::nullopt;
    // Maps a pixel index into the n pixels that start at origin. Clamp repeats the edge pixel,
    // Wrap has a period of n, and otherwise the period is 2n with the second half read backwards.
    // For n = 8, index 9 wraps to 1 and mirrors to 16 - 1 - 9 = 6.
    const auto fold = [](int i, int origin, int n, CanvasEdgeBehavior mode) {
        int k = i - origin;
        if (mode == CanvasEdgeBehavior::Clamp) return origin + std::clamp(k, 0, n - 1);
        const int period = mode == CanvasEdgeBehavior::Wrap ? n : 2 * n;
        // In C++ the remainder of a negative number is negative, so the period is added and the
        // remainder taken again. With n = 8, index -1 gives 7 when wrapped; mirrored it becomes 15
        // and then 0.
        k = ((k % period) + period) % period;
        return origin + (k < n ? k : 2 * n - 1 - k);
    };
    if (p.tiling) {
        // Folding counts whole pixels, so the placed bounds are used as integers. It has to come
        // before the inverse mapping, which only knows the single placed copy of the texture.
        x = fold(x, int(p.placedBounds.X), int(p.placedBounds.Width), p.extendX);
        y = fold(y, int(p.placedBounds.Y), int(p.placedBounds.Height), p.extendY);
    }
    const auto& m = p.placement;
    // Inverts the placement: the translation is taken off the pixel centre, then the 2 x 2 part is
    // undone through its determinant. For a plain scale of 2 x 3, pixel (5, 4) gives u = 5.5 / 2 =
    // 2.75 and v = 4.5 / 3 = 1.5, which is texel (2, 1).
    const double det = double(m.M11) * m.M22 - double(m.M12) * m.M21;
    const double px = x + 0.5 - m.M31, py = y + 0.5 - m.M32;
    const double u = (px * m.M22 - py * m.M21) / det, v = (py * m.M11 - px * m.M12) / det;
    // The condition is written as a negated test for being inside, so a NaN from a zero
    // determinant also counts as outside the texture.
    if (!(u >= 0 && u < w && v >= 0 && v < h)) return std::nullopt;
    // Texels are stored row by row with four bytes each, so texel (2, 1) of a texture 8 wide
    // starts at byte 4 * (8 + 2) = 40.
    const std::uint8_t* t = &texels[4 * (std::size_t(std::floor(v)) * w + std::size_t(std::floor(u)))];
    return Pixel{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, 1.0f};
}

TEST(BlendWithTextureEffectRealizer, TextureMultipliedOverAJpegInEachPlacement) {
    const auto device = Device();
    OrvinellComponent::Images::CustomCanvasVirtualBitmapLoadOptions loadOptions =
        rt::make<OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapLoadOptions>();
    const auto stream = AwaitResult(File("texture_base.jpg").OpenReadAsync());
    const auto base = AwaitResult(OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap::LoadAsync(
        device, stream, loadOptions, 0, true, false));
    const ICanvasImage picture = base.VirtualBitmap();
    constexpr int kW = 40, kH = 24;
    // The JPEG is drawn once without the effect, and its decoded pixels are the base of the
    // expected values. Differences between JPEG decoders therefore do not reach the comparison.
    const auto under = Drawn(picture, kW, kH);
    std::ifstream in(kFixtures + "texture_tile.rgba", std::ios::binary);
    const std::vector<std::uint8_t> texels{std::istreambuf_iterator<char>(in), {}};
    // The raw copy of the tile must be 8 x 4 texels of four bytes, 128 in all, because the sampler
    // indexes it without checking its size.
    ASSERT_EQ(texels.size(), 8u * 4 * 4);

    const auto options = Options();
    // The reference takes exactly one texel for each pixel, so automatic interpolation is switched
    // off and nearest neighbour chosen. Smoothing would mix neighbouring texels and miss the
    // expected values.
    options.UseAutoBitmapInterpolationMode(false);
    options.BitmapInterpolationMode(::Microsoft::Graphics::Canvas::CanvasImageInterpolation::NearestNeighbor);
    const auto root = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();

    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. They can change a
        // record passed by const reference because it is a handle to the shared object.
        void (*set)(const BlendWithTextureEffectData&);
    };
    const Case cases[] = {
        {"defaults: mirrored tiles", [](const BlendWithTextureEffectData&) {}},
        {"pixel size once, centred and offset",
         [](const BlendWithTextureEffectData& d) {
             d.TextureSizeMode(0), d.TextureTileHorizontal(0), d.TextureTileVertical(0);
             d.TextureHorizontalAlign(1), d.TextureVerticalAlign(1), d.TextureOffset({3, -2});
         }},
        {"scaled 2 x 3, wrapped",
         [](const BlendWithTextureEffectData& d) {
             d.TextureScale({2, 3}), d.TextureTileHorizontal(2), d.TextureTileVertical(2);
         }},
        {"fit at the bottom, mirrored",
         [](const BlendWithTextureEffectData& d) { d.TextureSizeMode(3), d.TextureVerticalAlign(2); }},
        {"cover, centred",
         [](const BlendWithTextureEffectData& d) { d.TextureSizeMode(4), d.TextureHorizontalAlign(1); }},
        {"stretched", [](const BlendWithTextureEffectData& d) { d.TextureSizeMode(5); }},
        {"a quarter turn, once, right-aligned",
         [](const BlendWithTextureEffectData& d) {
             d.TextureRotation(1), d.TextureTileHorizontal(0), d.TextureTileVertical(0), d.TextureHorizontalAlign(2);
         }},
        {"flipped, a column wrapped down",
         [](const BlendWithTextureEffectData& d) {
             d.TextureFlip(1), d.TextureTileHorizontal(0), d.TextureTileVertical(2), d.TextureOffset({5, 1});
         }},
        {"flipped and turned back, clamped edges",
         [](const BlendWithTextureEffectData& d) {
             d.TextureFlip(2), d.TextureRotation(3), d.TextureTileHorizontal(1), d.TextureTileVertical(1),
                 d.TextureOffset({6, 2});
         }},
    };
    for (const auto& c : cases) {
        const auto data = Record(File("texture_tile.png"));
        c.set(data);
        AwaitAction(root.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr));
        // A new realizer for each case keeps effects built for an earlier placement out of the
        // result.
        const auto realizer = Realizer::CreateNewInstance();
        const auto out = realizer.ApplyEffectToImageSource(data, root, picture, device, options, true, nullptr);
        // Getting the picture itself back would mean that no texture was applied. That is caught
        // here because the pixel check would report it only as many wrong colours.
        ASSERT_NE(rt::IUnknown(out), rt::IUnknown(picture)) << c.what;
        const auto drawn = Drawn(out, kW, kH);

        builtin::TextureGeometry g;
        // The geometry is copied from the record after the case has changed it, so the expected
        // placement and the drawn one start from the same settings, defaults included.
        g.sizeMode = data.TextureSizeMode(), g.scaledSize = data.TextureScaledSize(), g.scale = data.TextureScale();
        g.offset = data.TextureOffset(), g.horizontalAlign = data.TextureHorizontalAlign();
        g.verticalAlign = data.TextureVerticalAlign(), g.rotation = data.TextureRotation(), g.flip = data.TextureFlip();
        g.tileHorizontal = data.TextureTileHorizontal(), g.tileVertical = data.TextureTileVertical();
        const auto placement = builtin::PlaceTexture(8, 4, {0, 0, float(kW), float(kH)}, g);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Pixel& b = under[std::size_t(y) * kW + x];
                const auto t = TextureSample(placement, texels, 8, 4, x, y);
                // Where the texture covers the pixel the colours are multiplied, so 0.8 under a
                // texel of 0.5 becomes 0.4. Where it does not, the JPEG must show through
                // unchanged.
                const Pixel want = t ? Pixel{b.r * t->r, b.g * t->g, b.b * t->b, 1} : b;
                const Pixel& got = drawn[std::size_t(y) * kW + x];
                // One and a half steps of an 8-bit channel, about 0.006, which leaves room for
                // rounding in the drawing.
                const float tolerance = 1.5f / 255;
                if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
                    std::abs(got.b - want.b) > tolerance || std::abs(got.a - want.a) > tolerance) {
                    // Only the first three wrong pixels of a case are printed, but all of them are
                    // counted for the check after the loops.
                    if (wrong++ < 3)
                        ADD_FAILURE() << c.what << " at " << x << "," << y << ": " << got.r << " " << got.g << " "
                                      << got.b << " " << got.a << " for " << want.r << " " << want.g << " " << want.b;
                }
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST(BlendWithTextureEffectRealizer, StagesComeAndGoWithTheRecord) {
    using ::Microsoft::Graphics::Canvas::Effects::ICanvasEffect;
    using ::Microsoft::Graphics::Canvas::Effects::OpacityEffect;
    const auto device = Device();
    const auto picture = SmallBitmap();
    const auto data = Record(File("texture_tile.png"));
    const auto root = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();
    AwaitAction(root.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr));
    const auto made = Realizer::CreateNewInstance();
    // The interface hides the stages, so the test reaches the object behind it to look at them.
    // The reference is valid only as long as made holds that object.
    auto& realizer = *rt::try_get_self<Realizer>(made);
    const auto options = Options();
    // The record is captured by reference to its handle, so each call sees the settings written
    // just before it.
    const auto realize = [&] {
        return made.ApplyEffectToImageSource(data, root, picture, device, options, true, nullptr);
    };
    // Gives the effect kept in a slot, or null when that stage is not part of the graph and
    // nothing was kept.
    const auto held = [](auto& slot) { return slot.Cache().CachedOutput(); };

    const auto first = realize();
    EXPECT_EQ(realize(), first) << "nothing changed: the prior output";
    // The texture enters through either an identity or a clamping stage. Turning on clamping
    // further down swaps one for the other.
    EXPECT_TRUE(held(realizer.TextureIdentitySlot()));
    EXPECT_FALSE(held(realizer.TextureClampSlot()));
    EXPECT_FALSE(held(realizer.DpiSlot())) << "a 96 DPI texture";
    ASSERT_TRUE(held(realizer.TileSlot()));
    // Whatever effect feeds the border carries the cached output. The test keeps hold of this one
    // to see the setting move once the invert stage comes between them.
    const auto feeding = held(realizer.TileSlot()).as<::Microsoft::Graphics::Canvas::Effects::BorderEffect>().Source();
    EXPECT_TRUE(feeding.as<ICanvasEffect>().CacheOutput()) << "the border reads a kept texture";
    data.TextureInvert(true);
    realize();
    EXPECT_FALSE(feeding.as<ICanvasEffect>().CacheOutput()) << "taken back from the effect that no longer feeds it";
    EXPECT_TRUE(held(realizer.InvertSlot()).as<ICanvasEffect>().CacheOutput());

    data.ClampInput(true);
    data.TextureOpacity(0.5);
    data.CurrentImageOpacity(-3);
    realize();
    EXPECT_FALSE(held(realizer.TextureIdentitySlot()));
    EXPECT_TRUE(held(realizer.TextureClampSlot())
                    .as<::Microsoft::Graphics::Canvas::Effects::ColorMatrixEffect>()
                    .ClampOutput());
    EXPECT_TRUE(held(realizer.ImageClampSlot()));
    EXPECT_EQ(held(realizer.TextureOpacitySlot()).as<OpacityEffect>().Opacity(), 0.5f);
    // Opacity below the range is limited, so -3 is drawn as 0.
    EXPECT_EQ(held(realizer.ImageOpacitySlot()).as<OpacityEffect>().Opacity(), 0.0f);

    // Opacities of 1 and above need no stage, and the two are treated differently: the texture's
    // effect stays in its slot without a source, while the image's slot is emptied.
    data.TextureOpacity(7);
    data.CurrentImageOpacity(1);
    data.TextureSizeMode(5);
    realize();
    const auto kept = held(realizer.TextureOpacitySlot());
    ASSERT_TRUE(kept) << "kept, detached";
    EXPECT_FALSE(kept.as<OpacityEffect>().Source());
    EXPECT_FALSE(held(realizer.ImageOpacitySlot()));
    EXPECT_FALSE(held(realizer.TileSlot())) << "a stretched texture is not tiled";

    // A newer stamp than the loader's texture: dropped, and the picture comes back.
    data.SetTextureFile(data.TextureFile(), u"", 2, false);
    // The loader still holds stamp 1 while the record now asks for 2. The realizer does not load
    // by itself, so it gives back the picture until the root has loaded the newer texture.
    EXPECT_EQ(rt::IUnknown(realize()), rt::IUnknown(picture));
    EXPECT_FALSE(realizer.HeldTexture());
    AwaitAction(root.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr));
    EXPECT_NE(rt::IUnknown(realize()), rt::IUnknown(picture));
    ASSERT_TRUE(realizer.HeldTexture());
    EXPECT_EQ(realizer.HeldTexture().FileTimeStamp(), 2);

    // Clearing has two levels: false removes the built graph but keeps the held texture, and true
    // releases the texture as well.
    made.ClearOutput(false);
    EXPECT_TRUE(made.HasCachedResources()) << "the texture stays";
    EXPECT_TRUE(realizer.HeldTexture());
    made.ClearOutput(true);
    EXPECT_FALSE(made.HasCachedResources());
}

TEST(BlendWithTextureEffectRealizer, ATextureOfAnotherDpiIsCompensated) {
    // Decoded textures are 96 DPI here, so the cache hands the loader one of 72 DPI.
    const auto device = Device();
    const auto data = Record(File("texture_tile.png"));
    // A bitmap assembled by hand, because its 72 DPI has to come from these fields. The pixels are
    // those of the small test bitmap.
    OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapFields fields;
    fields.device = device;
    fields.virtualBitmap = SmallBitmap();
    fields.dimensions = {4, 2};
    fields.dpi = 72;
    const auto reference = OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmapReference::Create(
        rt::make<OrvinellComponent::Images::implementation::CustomCanvasVirtualBitmap>(std::move(fields)));
    const EffectAssetCache cache = rt::make<OrvinellComponent::Effects::implementation::EffectAssetCache>(1 << 20, 4);
    // The path, stamp 1 and the options false and 0 repeat what the record and the load below ask
    // for, so that the loader finds this entry instead of decoding the real file.
    ASSERT_TRUE(cache.AddBitmapAsset(reference, data.TextureFilePath(), 1, false, 0));

    const auto chain = Group({data});
    const auto root = AwaitResult(OrvinellComponent::Effects::implementation::CreateRootEffectAssetLoaderAsync(
        chain, device, false, 0, cache, false));
    ASSERT_TRUE(root);
    // Null data gives a null root, not an empty one, so callers have to check the result.
    EXPECT_FALSE(AwaitResult(OrvinellComponent::Effects::implementation::CreateRootEffectAssetLoaderAsync(
        nullptr, device, false, 0, nullptr, false)));
    const auto loader = root.GetAssetLoader(data).as<IBlendWithTextureEffectAssetLoader>();
    EXPECT_EQ(loader.CachedTexture().BitmapReference().Bitmap().Dpi(), 72.0f) << "taken from the cache";

    const auto made = Realizer::CreateNewInstance();
    made.ApplyEffectToImageSource(data, root, SmallBitmap(), device, Options(), true, nullptr);
    const auto dpi = rt::try_get_self<Realizer>(made)->DpiSlot().Cache().CachedOutput();
    ASSERT_TRUE(dpi);
    // The compensation is given 96 and not the texture's own 72. The stage exists only for a
    // texture of another DPI: the 96 DPI texture in the test above leaves this slot empty.
    EXPECT_EQ(dpi.as<::Microsoft::Graphics::Canvas::Effects::DpiCompensationEffect>().SourceDpi(),
              (::Windows::Foundation::Numerics::Vector2{96, 96}));
}

TEST(BlendWithTextureEffectRealizer, ATextureThatFailsToDecodeLeavesTheImage) {
    const auto device = Device();
    const auto picture = SmallBitmap();
    const auto data = Record(File("texture_broken.png"));
    const auto root = rt::make<OrvinellComponent::Effects::implementation::RootEffectAssetLoader>();
    // The decoder's error comes out of the root's load, code and message together, and is not
    // swallowed on the way.
    const auto failure =
        FailureOf([&] { AwaitAction(root.LoadAssetsAsync(data, device, false, 0, nullptr, false, nullptr)); });
    EXPECT_EQ(failure.code, WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_FALSE(failure.message.empty());
    const auto loader = root.GetAssetLoader(data);
    ASSERT_TRUE(loader) << "stored before its load failed";
    EXPECT_FALSE(loader.HasAssets());

    const auto realizer = Realizer::CreateNewInstance();
    // Applying after the failed load must not throw: with an empty loader the picture passes
    // through as the same object, and the realizer holds no texture.
    const auto out = realizer.ApplyEffectToImageSource(data, root, picture, device, Options(), true, nullptr);
    EXPECT_EQ(rt::IUnknown(out), rt::IUnknown(picture));
    EXPECT_FALSE(rt::try_get_self<Realizer>(realizer)->HeldTexture());
    // Null data takes the same way out, returning the picture and leaving nothing kept.
    EXPECT_EQ(realizer.ApplyEffectToImageSource(nullptr, root, picture, device, Options(), true, nullptr), picture);
    EXPECT_FALSE(realizer.HasCachedResources());
}

}  // namespace
