#pragma once
// An immutable handle on a decoded asset bitmap: its own counted reference, so that whoever
// else lets the bitmap go (the cache evicting it, another handle closing), this one keeps it.
#include "component/Effects/EffectAssetCachedBitmap.g.h"

namespace OrvinellComponent::Effects::implementation {

class EffectAssetCachedBitmap : public EffectAssetCachedBitmapT<EffectAssetCachedBitmap> {
public:
    using Reference = Images::CustomCanvasVirtualBitmapReference;

    // Holds exactly the given reference (not a new counted one).
    EffectAssetCachedBitmap(Reference reference, rt::hstring path, std::int64_t fileTimeStamp,
                            bool allowHighPrecisionPixelFormat, std::uint32_t preferredMaxBitsPerPixel)
        : m_reference(std::move(reference)),
          m_path(std::move(path)),
          m_fileTimeStamp(fileTimeStamp),
          m_allowHighPrecision(allowHighPrecisionPixelFormat),
          m_preferredMaxBitsPerPixel(preferredMaxBitsPerPixel) {}

    Reference BitmapReference() const { return m_reference; }
    rt::hstring FilePath() const { return m_path; }
    std::int64_t FileTimeStamp() const noexcept { return m_fileTimeStamp; }
    bool AllowHighPrecisionPixelFormat() const noexcept { return m_allowHighPrecision; }
    std::uint32_t PreferredMaxBitsPerPixel() const noexcept { return m_preferredMaxBitsPerPixel; }

    // A handle over a new counted reference; null when the reference gives none any more.
    Effects::EffectAssetCachedBitmap Clone() const;
    // Closes the held reference (the handle keeps pointing at it); twice is harmless.
    void Close();

private:
    const Reference m_reference;
    const rt::hstring m_path;
    const std::int64_t m_fileTimeStamp;
    const bool m_allowHighPrecision;
    const std::uint32_t m_preferredMaxBitsPerPixel;
};

}  // namespace OrvinellComponent::Effects::implementation
