/*
 * Loads the texture file of an effect record and holds it as one handle behind a lock.
 * LoadAssetsAsync first tries the held handle, then the shared cache, and decodes the file only
 * when IsAssetBitmapUpToDate accepts neither; a record without a usable file clears what is held.
 * Loads and clears replace the handle through Swap, which returns the old one so that it can be
 * closed outside the lock.
 */
#include "component/Effects/BuiltIn/BlendWithTextureEffectAssetLoader.h"

#include "component/Core/CompleteOnAnyAwaiter.h"
#include "component/Effects/BuiltIn/BlendWithTextureEffectData.h"
#include "component/Effects/EffectAssetCachedBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmap.h"
#include "component/Images/CustomCanvasVirtualBitmapLoadOptions.h"
#include "component/Images/CustomCanvasVirtualBitmapReference.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

using Core::implementation::WinrtHelpersImpl::complete_on_any_awaiter;
using Images::CustomCanvasVirtualBitmapReference;

constexpr std::int32_t kBgra8 = 87;  // what narrower decode options give too

IEffectAssetCachedBitmap MakeHandle(const CustomCanvasVirtualBitmapReference& reference, const rt::hstring& path,
                                    std::int64_t stamp, bool allowHighPrecision,
                                    std::uint32_t preferredMaxBitsPerPixel) {
    return rt::make<Effects::implementation::EffectAssetCachedBitmap>(reference, path, stamp, allowHighPrecision,
                                                                      preferredMaxBitsPerPixel)
        .as<IEffectAssetCachedBitmap>();
}

}  // namespace

bool IsAssetBitmapUpToDate(const IEffectAssetCachedBitmap& cached, const Win2DCore::IDeviceWrapper& device,
                           const rt::hstring& path, std::int64_t timeStamp, bool allowHighPrecisionPixelFormat,
                           std::uint32_t preferredMaxBitsPerPixel) {
    if (!cached) return false;
    const auto reference = cached.BitmapReference();
    const auto bitmap = reference ? reference.Bitmap() : nullptr;
    const rt::hstring cachedPath = cached.FilePath();
    // An empty cached path never matches, even when the requested path is empty too.
    if (cachedPath.empty() || cachedPath != path) return false;
    // A cached stamp of 100 serves a request for 90 or 100, but not one for 110.
    if (cached.FileTimeStamp() < timeStamp) return false;
    if (!bitmap) return true;  // a load that gave no bitmap stays current until path or stamp change
    const auto owner = bitmap.Device();
    // COM identity is defined for IUnknown only, so the two devices are compared through that
    // interface; a bitmap belongs to the device it was made on.
    if (!owner || !device || rt::IUnknown(owner.Device()) != rt::IUnknown(device.Device())) return false;

    const bool wantHigh = allowHighPrecisionPixelFormat, heldHigh = cached.AllowHighPrecisionPixelFormat();
    const std::uint32_t wantBits = preferredMaxBitsPerPixel, heldBits = cached.PreferredMaxBitsPerPixel();
    // The bit limit counts only while high precision is allowed: with it refused on both sides, 32
    // and 64 serve alike.
    if (wantHigh == heldHigh && (wantBits == heldBits || !wantHigh)) return true;
    // Held at 32 bits and wanted at 64, the bitmap serves unless its load options limited its
    // format. Held at 64 and wanted at 32, or with high precision no longer wanted, it serves only
    // if its format is already kBgra8.
    if (!wantHigh) {
        if (!heldHigh) return true;
    } else if (!heldHigh || heldBits < wantBits) {
        return !bitmap.WasPixelFormatLimitedByLoadOptions();  // wider options would decode it alike
    }
    // The held bitmap was loaded with wider options than these.
    if (heldBits <= wantBits && wantHigh) return true;
    return bitmap.PixelFormat() == kBgra8;
}

IEffectAssetLoader BlendWithTextureEffectAssetLoader::Create() {
    return rt::make<BlendWithTextureEffectAssetLoader>().as<IEffectAssetLoader>();
}

IEffectAssetCachedBitmap BlendWithTextureEffectAssetLoader::CachedTexture() const {
    std::lock_guard guard(m_lock);
    return m_cachedTexture;
}

IEffectAssetCachedBitmap BlendWithTextureEffectAssetLoader::Swap(IEffectAssetCachedBitmap texture) {
    std::lock_guard guard(m_lock);
    return std::exchange(m_cachedTexture, std::move(texture));
}

bool BlendWithTextureEffectAssetLoader::CanLoadAssetsForEffectData(const IEffectData& effectData) const {
    // A null record is accepted because LoadAssetsAsync takes it as a request to clear.
    return !effectData || bool(effectData.try_as<IBlendWithTextureEffectData>());
}

void BlendWithTextureEffectAssetLoader::ClearAssets() {
    if (const auto taken = Swap(nullptr)) taken.as<::Windows::Foundation::IClosable>().Close();
}

bool BlendWithTextureEffectAssetLoader::HasAssets() const {
    std::lock_guard guard(m_lock);
    return bool(m_cachedTexture);
}

IEffectAssetLoader BlendWithTextureEffectAssetLoader::Clone() const {
    auto clone = rt::make_self<BlendWithTextureEffectAssetLoader>();
    std::lock_guard guard(m_lock);
    // The clone is not shared yet, so its member is set without its own lock. It gets a handle of
    // its own, since ClearAssets closes the one it holds.
    if (m_cachedTexture) clone->m_cachedTexture = m_cachedTexture.Clone().as<IEffectAssetCachedBitmap>();
    return rt::as_projected<IEffectAssetLoader>(clone);
}

IAsyncAction BlendWithTextureEffectAssetLoader::LoadAssetsAsync(
    const IEffectData& effectData, const Win2DCore::DeviceWrapper& device, bool allowHighPrecisionPixelFormat,
    std::uint32_t preferredMaxBitsPerPixel, const Effects::EffectAssetCache& cache, bool addToCache,
    const Core::CustomCancellationToken& cancellationToken) {
    // Checked before the coroutine starts, so the caller gets the exception directly and not
    // through the returned action. A null record needs no device, as it only clears.
    if (effectData && !device) rt::throw_hresult(E_INVALIDARG);
    // The lambda captures nothing: everything it needs is a by-value parameter, kept in the
    // coroutine frame across each suspension, and `self` keeps the loader alive until the load
    // ends.
    return [](rt::com_ptr<BlendWithTextureEffectAssetLoader> self, IEffectData effectData,
              Win2DCore::DeviceWrapper device, bool allowHigh, std::uint32_t bits, Effects::EffectAssetCache cache,
              bool addToCache, Core::CustomCancellationToken token) -> IAsyncAction {
        if (!effectData) {
            self->ClearAssets();
            co_return;
        }
        // Ends without touching the held texture, unlike the exits below that clear it.
        if (device.IsDisposed() || (token && token.IsCancellationRequested())) co_return;
        const auto data = effectData.try_as<IBlendWithTextureEffectData>();
        if (!data) {
            self->ClearAssets();
            co_return;
        }
        const auto file = data.TextureFile();
        const std::int64_t stamp = data.TextureFileTimeStamp();
        const rt::hstring path = file ? data.TextureFilePath() : rt::hstring();
        if (!file || path.empty()) {  // a record that names only a path is never loaded
            self->ClearAssets();
            co_return;
        }

        IEffectAssetCachedBitmap candidate = self->CachedTexture();
        if (!IsAssetBitmapUpToDate(candidate, device, path, stamp, allowHigh, bits)) {
            candidate = nullptr;
            if (cache) {
                const auto shared = cache.GetBitmapAsset(path, stamp);
                // The cache was asked by path and stamp alone, so device and decode options are
                // checked here.
                if (shared && IsAssetBitmapUpToDate(shared, device, path, stamp, allowHigh, bits)) candidate = shared;
            }
        }
        if (candidate) {
            // The held handle records the options of the latest request.
            if (candidate.AllowHighPrecisionPixelFormat() != allowHigh || candidate.PreferredMaxBitsPerPixel() != bits)
                candidate = MakeHandle(candidate.BitmapReference(), candidate.FilePath(), candidate.FileTimeStamp(),
                                       allowHigh, bits);
            // The new handle may be built on the same bitmap reference as the previous one, so
            // closing that one could take the bitmap away from it.
            std::ignore = self->Swap(std::move(candidate));  // a different previous handle is released, not closed
            co_return;
        }

        const auto loaded = co_await complete_on_any_awaiter(LoadTextureBitmapAsync(device, file, allowHigh, bits));
        // Made even when `loaded` is null: the handle then records path and stamp, so the next
        // request for them finds it current and does not open the file again.
        const auto made = MakeHandle(loaded, path, stamp, allowHigh, bits);
        if (const auto previous = self->Swap(made)) previous.as<::Windows::Foundation::IClosable>().Close();
        // A load that gave no bitmap is kept in this loader but not shared through the cache.
        if (cache && addToCache && loaded)
            std::ignore = cache.AddBitmapAsset(made.BitmapReference(), made.FilePath(), made.FileTimeStamp(),
                                               made.AllowHighPrecisionPixelFormat(), made.PreferredMaxBitsPerPixel());
    }(rt::com_ptr<BlendWithTextureEffectAssetLoader>(this), effectData, device, allowHighPrecisionPixelFormat,
                                                                    preferredMaxBitsPerPixel, cache, addToCache,
                                                                    cancellationToken);
}

::Windows::Foundation::IAsyncOperation<CustomCanvasVirtualBitmapReference>
BlendWithTextureEffectAssetLoader::LoadTextureBitmapAsync(Win2DCore::DeviceWrapper device,
                                                          ::Windows::Storage::StorageFile file,
                                                          bool allowHighPrecisionPixelFormat,
                                                          std::uint32_t preferredMaxBitsPerPixel) {
    // The parameters are taken by value, so device and file stay valid across the awaits below.
    if (!file) co_return nullptr;
    const ::Windows::Storage::Streams::IRandomAccessStream stream =
        co_await complete_on_any_awaiter(file.OpenReadAsync());
    if (!stream) co_return nullptr;
    Images::CustomCanvasVirtualBitmapLoadOptions options =
        rt::make<Images::implementation::CustomCanvasVirtualBitmapLoadOptions>();
    options.AllowHighPrecisionPixelFormat(allowHighPrecisionPixelFormat);
    options.PreferredMaxBitsPerPixel(preferredMaxBitsPerPixel);
    options.IncludeColorProfile(true);
    options.IncludeColorProfileInfo(true);
    options.ApplyColorProfileOption(Images::CustomApplyColorProfileOption(2));
    options.PreviewOption(Images::CustomPreviewOption(0));
    const auto bitmap = co_await complete_on_any_awaiter(
        Images::implementation::CustomCanvasVirtualBitmap::LoadAsync(device, stream, options, 0, true, false));
    if (!bitmap) co_return nullptr;
    co_return Images::implementation::CustomCanvasVirtualBitmapReference::Create(bitmap);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
