#pragma once
// The texture of one BlendWithTexture record: decoded from its file (or taken from the shared
// asset cache) before a render, held as a handle of its own for the record's realizer.
#include <mutex>

#include "component/Effects/BuiltIn/BlendWithTextureEffectAssetLoader.g.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {

using ::Windows::Foundation::IAsyncAction;

// Whether a held texture still serves a record's path and stamp on `device` with the requested
// decode options: the same path, a stamp at least as new, the same Win2D device, and options that
// would decode to the same pixel format.
bool IsAssetBitmapUpToDate(const IEffectAssetCachedBitmap& cached, const Win2DCore::IDeviceWrapper& device,
                           const rt::hstring& path, std::int64_t timeStamp, bool allowHighPrecisionPixelFormat,
                           std::uint32_t preferredMaxBitsPerPixel);

class BlendWithTextureEffectAssetLoader : public BlendWithTextureEffectAssetLoaderT<BlendWithTextureEffectAssetLoader> {
public:
    static IEffectAssetLoader Create();

    IEffectAssetCachedBitmap CachedTexture() const;

    bool CanLoadAssetsForEffectData(const IEffectData& effectData) const;
    // Runs on the calling thread until the file is opened; E_INVALIDARG for a null device.
    IAsyncAction LoadAssetsAsync(const IEffectData& effectData, const Win2DCore::DeviceWrapper& device,
                                 bool allowHighPrecisionPixelFormat, std::uint32_t preferredMaxBitsPerPixel,
                                 const Effects::EffectAssetCache& cache, bool addToCache,
                                 const Core::CustomCancellationToken& cancellationToken);
    void ClearAssets();
    bool HasAssets() const;
    IEffectAssetLoader Clone() const;

    // The file decoded (frame 0, frames composed) into a bitmap's first reference; null when it
    // opens to no stream or decodes to no bitmap.
    static ::Windows::Foundation::IAsyncOperation<Images::CustomCanvasVirtualBitmapReference> LoadTextureBitmapAsync(
        Win2DCore::DeviceWrapper device, ::Windows::Storage::StorageFile file, bool allowHighPrecisionPixelFormat,
        std::uint32_t preferredMaxBitsPerPixel);

private:
    // Makes `texture` the held one; the previous handle is handed back.
    IEffectAssetCachedBitmap Swap(IEffectAssetCachedBitmap texture);

    mutable std::recursive_mutex m_lock;
    IEffectAssetCachedBitmap m_cachedTexture{nullptr};
};

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
