/*
 * Wraps a Win2D pixel shader effect: shader properties are read and written by string key, and the
 * members of the canvas effect interfaces are forwarded to the wrapped object. The key strings are
 * built once by ShaderKeys::Build and shared by the process. Build has to run before the first
 * Get, and Destroy invalidates the references that Get returned.
 */
#include "component/Effects/Custom/CustomShaderEffect.h"

#include <optional>

#include "platform/runtime/error.h"

namespace OrvinellComponent::Effects::Custom {
namespace {

using ::Microsoft::Graphics::Canvas::Effects::SamplerCoordinateMapping;

// The optional keeps the strings' lifetime under the control of Build and Destroy; it is empty
// before the first and after the second.
std::optional<std::array<rt::hstring, kShaderKeyCount>>& Keys() noexcept {
    static std::optional<std::array<rt::hstring, kShaderKeyCount>> keys;
    return keys;
}

}  // namespace

void ShaderKeys::Build() {
    auto& keys = Keys().emplace();
    for (std::size_t i = 0; i < kShaderKeyCount; ++i) keys[i] = rt::hstring(kShaderKeyTexts[i]);
}

void ShaderKeys::Destroy() noexcept { Keys().reset(); }

// Dereferences the optional without a check, so the keys must have been built.
const rt::hstring& ShaderKeys::Get(ShaderKey key) noexcept { return (*Keys())[std::size_t(key)]; }

// Appends one character, so digit must be 0 to 9: a digit of 3 adds "3" to the base text. It reads
// the constant texts directly and does not depend on Build.
rt::hstring ShaderKeys::Indexed(ShaderKey base, int digit) {
    std::u16string text(kShaderKeyTexts[std::size_t(base)]);
    text.push_back(char16_t(u'0' + digit));
    return rt::hstring(text);
}

namespace implementation {

void CustomShaderEffect::Configure(bool mapsSecondSource) {
    // Tells Win2D that each output pixel reads its sources at the same position, with no sampling
    // offset. A shader that reads neighbouring pixels would need other settings. The second source
    // is mapped only for shaders that have one.
    m_effect.Source1Mapping(SamplerCoordinateMapping::OneToOne);
    if (mapsSecondSource) m_effect.Source2Mapping(SamplerCoordinateMapping::OneToOne);
    m_effect.MaxSamplerOffset(0);
}

rt::IInspectable CustomShaderEffect::Lookup(const rt::hstring& key) const {
    const auto properties = m_effect.Properties();
    try {
        return properties.Lookup(key);
    } catch (const rt::hresult_error& e) {
        // What a map's TryLookup takes for "no such entry".
        if (e.code() == E_BOUNDS || e.code() == E_FAIL || e.code() == HRESULT_ERROR_FILE_NOT_FOUND) return nullptr;
        throw;
    }
}

void CustomShaderEffect::Insert(const rt::hstring& key, const rt::IInspectable& value) {
    (void)m_effect.Properties().Insert(key, value);  // whether an entry was replaced is no concern
}

// The fallback is in shader units, not nits, because the multiplication comes after the read.
float CustomShaderEffect::ReadNits(ShaderKey key, float fallback) const { return Read(key, fallback) * kNitsPerUnit; }

void CustomShaderEffect::WriteNits(ShaderKey key, float nits) {
    const float units = nits / kNitsPerUnit;
    // Values at or below kSmallest are stored as kSmallest, so reading back can give kSmallest *
    // kNitsPerUnit instead of the nits passed in.
    Write(key, units > kSmallest ? units : kSmallest);  // also NaN
}

// Closes the wrapped effect itself; later calls on this object still go to that closed effect.
void CustomShaderEffect::Close() { m_effect.as<::Windows::Foundation::IClosable>().Close(); }

::Windows::Foundation::IReference<CanvasBufferPrecision> CustomShaderEffect::BufferPrecision() const {
    return m_effect.as<ICanvasEffect>().BufferPrecision();
}
void CustomShaderEffect::BufferPrecision(const ::Windows::Foundation::IReference<CanvasBufferPrecision>& value) {
    // The setting lives in the wrapped effect and no copy is kept here, so setter and getter
    // cannot disagree.
    m_effect.as<ICanvasEffect>().BufferPrecision(value);
}
bool CustomShaderEffect::CacheOutput() const { return m_effect.as<ICanvasEffect>().CacheOutput(); }
void CustomShaderEffect::CacheOutput(bool value) { m_effect.as<ICanvasEffect>().CacheOutput(value); }
rt::hstring CustomShaderEffect::Name() const {
    return m_effect.as<::Windows::Graphics::Effects::IGraphicsEffect>().Name();
}
void CustomShaderEffect::Name(const rt::hstring& value) {
    m_effect.as<::Windows::Graphics::Effects::IGraphicsEffect>().Name(value);
}

Rect CustomShaderEffect::GetBounds(const ICanvasResourceCreator& resourceCreator) const {
    // The bounds are those of the wrapped effect, so they depend on its current sources and on the
    // mappings set in Configure.
    return m_effect.as<::Microsoft::Graphics::Canvas::ICanvasImage>().GetBounds(resourceCreator);
}
Rect CustomShaderEffect::GetBounds(const ICanvasResourceCreator& resourceCreator,
                                   const ::Windows::Foundation::Numerics::Matrix3x2& transform) const {
    return m_effect.as<::Microsoft::Graphics::Canvas::ICanvasImage>().GetBounds(resourceCreator, transform);
}
rt::com_array<Rect> CustomShaderEffect::GetInvalidRectangles(
    const ICanvasResourceCreatorWithDpi& resourceCreator) const {
    return m_effect.as<ICanvasEffect>().GetInvalidRectangles(resourceCreator);
}
Rect CustomShaderEffect::GetRequiredSourceRectangle(const ICanvasResourceCreatorWithDpi& resourceCreator,
                                                    const Rect& outputRectangle, const ICanvasEffect& sourceEffect,
                                                    std::uint32_t sourceIndex, const Rect& sourceBounds) const {
    // The source effect and index are passed on unchanged: the index counts the wrapped effect's
    // sources, and an effect given here is not swapped for another object.
    return m_effect.as<ICanvasEffect>().GetRequiredSourceRectangle(resourceCreator, outputRectangle, sourceEffect,
                                                                   sourceIndex, sourceBounds);
}
rt::com_array<Rect> CustomShaderEffect::GetRequiredSourceRectangles(
    const ICanvasResourceCreatorWithDpi& resourceCreator, const Rect& outputRectangle,
    rt::array_view<ICanvasEffect> sourceEffects, rt::array_view<std::uint32_t> sourceIndices,
    rt::array_view<Rect> sourceBounds) const {
    // The three arrays run in parallel, entry i of each describing one source, so they need equal
    // lengths.
    return m_effect.as<ICanvasEffect>().GetRequiredSourceRectangles(resourceCreator, outputRectangle, sourceEffects,
                                                                    sourceIndices, sourceBounds);
}
void CustomShaderEffect::InvalidateSourceRectangle(const ICanvasResourceCreatorWithDpi& resourceCreator,
                                                   std::uint32_t sourceIndex, const Rect& invalidRectangle) {
    m_effect.as<ICanvasEffect>().InvalidateSourceRectangle(resourceCreator, sourceIndex, invalidRectangle);
}

}  // namespace implementation
}  // namespace OrvinellComponent::Effects::Custom
