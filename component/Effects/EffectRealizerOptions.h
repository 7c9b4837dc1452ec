/*
 * Holds the rendering options behind one lock, with accessors and fields generated from a single
 * macro list. Each getter copies its field under the lock and each setter swaps a new value in.
 * The lock covers one property at a time, so two getters called in a row may see values from
 * before and after another thread's change. The manager is given at construction and cannot be
 * replaced.
 */
#pragma once
// The rendering choices handed to every realizer call: a property bag that stores every value
// as given. Realizers read it on each call and recognise it by identity, not by its values.
#include <cstdint>
#include <mutex>

#include "component/Effects/EffectRealizerOptions.g.h"

namespace OrvinellComponent::Effects::implementation {

using ::Microsoft::Graphics::Canvas::CanvasBufferPrecision;
using ::Microsoft::Graphics::Canvas::CanvasColorSpace;
using ::Microsoft::Graphics::Canvas::CanvasImageInterpolation;
using ::Microsoft::Graphics::Canvas::Effects::ColorManagementProfile;

class EffectRealizerOptions : public EffectRealizerOptionsT<EffectRealizerOptions> {
public:
    explicit EffectRealizerOptions(const IEffectRealizerManager& effectRealizerManager)
        : m_effectRealizerManager(effectRealizerManager) {}

    IEffectRealizerManager EffectRealizerManager() const { return Get(m_effectRealizerManager); }

// Makes the getter and setter of one row. Initial is unused here, but both macros need the same
// three parameters because the list passes whole rows to either.
#define ORV_OPTION(Type, Name, Initial)         \
    Type Name() const { return Get(m_##Name); } \
    void Name(const Type& value) { Set(m_##Name, value); }
// Makes the matching field. The row for IgnoreAssetColorProfile becomes a bool
// m_IgnoreAssetColorProfile that starts as false.
#define ORV_OPTION_FIELD(Type, Name, Initial) Type m_##Name = Initial;
// The one list of options, expanded once for the accessors and once for the fields; a new row gets
// both. Values are not checked or clamped on the way in, so a reader must cope with whatever was
// set.
#define ORV_OPTIONS(X)                                                                         \
    X(CanvasBufferPrecision, BufferPrecision, CanvasBufferPrecision::Precision8UIntNormalized) \
    X(bool, UseAutoBitmapInterpolationMode, true)                                              \
    X(CanvasImageInterpolation, BitmapInterpolationMode, CanvasImageInterpolation::Linear)     \
    X(bool, IgnoreAssetColorProfile, false)                                                    \
    X(bool, RequireAssetColorProfileMatchesPixelFormat, true)                                  \
    X(ColorManagementProfile, EffectProcessingColorProfile, nullptr)                           \
    X(CanvasColorSpace, EffectProcessingColorSpace, CanvasColorSpace::Srgb)                    \
    X(std::int32_t, EffectProcessingColorSpaceDynamicRange, 0)                                 \
    X(std::int32_t, HdrToneMapping, 1)                                                         \
    X(float, TargetMaxLuminanceForHdrInputs, 0.0f)                                             \
    X(bool, IsToneMapTargetHdr, false)                                                         \
    X(std::int32_t, TreatImageAsHdr, 0)                                                        \
    X(float, ImageProcessingSdrLuminance, 0.0f)                                                \
    X(float, ImageProcessingHdrReferenceLuminance, 0.0f)                                       \
    X(float, DefaultHdrReferenceLuminance, 0.0f)                                               \
    X(bool, IsProcessingInImageSpace, false)

    ORV_OPTIONS(ORV_OPTION)

private:
    // The returned copy is made before the guard is destroyed, so the caller never holds a
    // reference into the guarded field.
    template <typename T>
    T Get(const T& field) const {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <typename T>
    void Set(T& field, const T& value) {
        // Must be declared before the guard: locals are destroyed in reverse, so the mutex is
        // unlocked first and the old value dies afterwards. Copying the new value also happens
        // before locking.
        T old = value;
        std::lock_guard lock(m_lock);
        std::swap(field, old);  // a replaced profile is released after the lock
    }

    mutable std::recursive_mutex m_lock;
    // Const, so it stays the same for the life of the object.
    const IEffectRealizerManager m_effectRealizerManager;
    ORV_OPTIONS(ORV_OPTION_FIELD)
#undef ORV_OPTIONS
#undef ORV_OPTION_FIELD
#undef ORV_OPTION
};

}  // namespace OrvinellComponent::Effects::implementation
