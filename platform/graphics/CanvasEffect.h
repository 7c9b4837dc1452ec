#pragma once
// What every Win2D effect class shares, over its renderer node: sources kept as the Win2D objects
// given, typed properties read and written through the node's property table by name, and the
// ICanvasEffect, ICanvasImage, IGraphicsEffect and IClosable members. Every member but Close
// fails with RO_E_CLOSED once the effect is closed. An effect class is
//   class X : public CanvasEffect<X, XT<X, graphics::ICanvasImageInternal, graphics::ICanvasResourceWrapperNative>,
//   Node> {
//       ORV_EFFECT_SOURCE(Source, 0)
//       ORV_EFFECT_PROPERTY(Name, Type) ...
//   };
// which tools/effectgen writes from platform/graphics/Effects.json.
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/graphics/ColorManagementProfile.h"
#include "platform/graphics/EffectValues.h"
#include "platform/graphics/Microsoft.Graphics.Canvas.Effects.g.h"
#include "platform/graphics/NativeImages.h"
#include "platform/graphics/ValueReference.h"
#include "platform/graphics/Windows.Graphics.Effects.g.h"
#include "platform/graphics/render/EffectNode.h"
#include "platform/runtime/api.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

using ::Windows::Foundation::Rect;
using ::Windows::Graphics::Effects::IGraphicsEffectSource;

// The index of a property in a node's table by name; E_NOTIMPL when the table lacks it (a class
// generated from a stale table).
RT_API std::uint32_t PropertyIndex(const gfx::render::EffectKind& kind, std::string_view name);

// The ICanvasEffect queries on a renderer node, in DIPs at the creator's DPI.
struct EffectQueries {
    static void InvalidateSourceRectangle(gfx::render::EffectNode& node, const ICanvasResourceCreatorWithDpi& creator,
                                          std::uint32_t sourceIndex, const Rect& rect);
    static rt::com_array<Rect> GetInvalidRectangles(gfx::render::EffectNode& node,
                                                    const ICanvasResourceCreatorWithDpi& creator);
    static Rect GetRequiredSourceRectangle(gfx::render::EffectNode& node, const ICanvasResourceCreatorWithDpi& creator,
                                           const Rect& output, const ICanvasEffect& sourceEffect,
                                           std::uint32_t sourceIndex, const Rect& sourceBounds);
    static Rect GetBounds(gfx::render::EffectNode& node, const ICanvasResourceCreator& creator);
};

template <typename D, typename Base, typename Node>
class CanvasEffect : public Base {
public:
    template <typename... Args>
    explicit CanvasEffect(Args&&... args)
        : m_node(std::make_shared<Node>(std::forward<Args>(args)...)), m_sources(m_node->sourceCount()) {}

    rt::hstring Name() const {
        std::lock_guard lock(m_mutex);
        node();
        return m_name;
    }
    void Name(const rt::hstring& value) {
        std::lock_guard lock(m_mutex);
        node();
        m_name = value;
    }

    ::Windows::Foundation::IReference<CanvasBufferPrecision> BufferPrecision() const {
        const auto p = open()->bufferPrecision();
        return graphics::ToReference(p ? std::optional(CanvasBufferPrecision(*p)) : std::nullopt);
    }
    // E_INVALIDARG for a value that is not a CanvasBufferPrecision.
    void BufferPrecision(const ::Windows::Foundation::IReference<CanvasBufferPrecision>& value) {
        const auto p = graphics::FromReference(value);
        if (p && std::uint32_t(*p) > std::uint32_t(CanvasBufferPrecision::Precision32Float))
            rt::throw_hresult(E_INVALIDARG);
        open()->setBufferPrecision(p ? std::optional(gfx::render::BufferPrecision(*p)) : std::nullopt);
    }
    bool CacheOutput() const { return open()->cacheOutput(); }
    void CacheOutput(bool value) { open()->setCacheOutput(value); }

    void InvalidateSourceRectangle(const ICanvasResourceCreatorWithDpi& creator, std::uint32_t sourceIndex,
                                   const Rect& rect) {
        EffectQueries::InvalidateSourceRectangle(*open(), creator, sourceIndex, rect);
    }
    rt::com_array<Rect> GetInvalidRectangles(const ICanvasResourceCreatorWithDpi& creator) const {
        return EffectQueries::GetInvalidRectangles(*open(), creator);
    }
    Rect GetRequiredSourceRectangle(const ICanvasResourceCreatorWithDpi& creator, const Rect& output,
                                    const ICanvasEffect& sourceEffect, std::uint32_t sourceIndex,
                                    const Rect& sourceBounds) const {
        return EffectQueries::GetRequiredSourceRectangle(*open(), creator, output, sourceEffect, sourceIndex,
                                                         sourceBounds);
    }
    // E_INVALIDARG unless the three arrays have one length.
    rt::com_array<Rect> GetRequiredSourceRectangles(const ICanvasResourceCreatorWithDpi& creator, const Rect& output,
                                                    rt::array_view<ICanvasEffect> sourceEffects,
                                                    rt::array_view<std::uint32_t> sourceIndices,
                                                    rt::array_view<Rect> sourceBounds) const {
        if (sourceEffects.size() != sourceIndices.size() || sourceEffects.size() != sourceBounds.size())
            rt::throw_hresult(E_INVALIDARG);
        rt::com_array<Rect> result(sourceEffects.size());
        for (std::uint32_t i = 0; i < sourceEffects.size(); ++i)
            result.data()[i] =
                GetRequiredSourceRectangle(creator, output, sourceEffects[i], sourceIndices[i], sourceBounds[i]);
        return result;
    }

    Rect GetBounds(const ICanvasResourceCreator& creator) const { return EffectQueries::GetBounds(*open(), creator); }
    Rect GetBounds(const ICanvasResourceCreator& creator,
                   const ::Windows::Foundation::Numerics::Matrix3x2& transform) const {
        GetBounds(creator);
        return graphics::TransformedBounds(open()->bounds(), transform);
    }

    // Drops the node and the sources; graphs that use the node keep it. Closing twice is harmless.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_node.reset();
        m_sources.clear();
        m_objects.clear();
    }

    HRESULT GetRenderImage(std::shared_ptr<gfx::render::Image>* image) noexcept override {
        if (!image) return E_POINTER;
        return rt::impl::boundary([&] { *image = open(); });
    }

    // The Direct2D effect over the same node (ID2D1Effect); RO_E_CLOSED after Close.
    HRESULT GetNativeResource(graphics::ABICanvasDevice*, float, const rt::guid& iid,
                              void** resource) noexcept override {
        return m_native.Serve([&] { return rt::make_self<graphics::D2DEffect>(open()); },
                              [&] { return rt::as_projected<rt::IInspectable>(static_cast<D*>(this)); }, iid, resource);
    }

protected:
    // The node; RO_E_CLOSED after Close.
    std::shared_ptr<Node> open() const {
        std::lock_guard lock(m_mutex);
        return node();
    }

    IGraphicsEffectSource getSource(std::uint32_t index) const {
        std::lock_guard lock(m_mutex);
        node();
        return index < m_sources.size() ? m_sources[index] : nullptr;  // an input the node lacks is unset
    }
    // Null disconnects; E_INVALIDARG for an object of another platform or one that would close a
    // cycle, RO_E_CLOSED for a closed source. A bitmap of another DPI than 96 enters scaled to DIPs.
    void setSource(std::uint32_t index, const IGraphicsEffectSource& source) {
        const auto image = graphics::EffectInputOf(source);
        std::lock_guard lock(m_mutex);
        node()->setSource(index, image);
        m_sources.at(index) = source;
    }

    template <typename T>
    T getProperty(std::uint32_t index) const {
        std::lock_guard lock(m_mutex);
        const auto& n = node();
        if constexpr (rt::is_object_v<T>) {
            const auto found = m_objects.find(index);
            return found == m_objects.end() ? T(nullptr) : found->second.template as<T>();
        } else {
            return graphics::EffectValue<T>::from(n->property(index));
        }
    }
    // E_INVALIDARG for a value outside the property's range.
    template <typename T>
    void setProperty(std::uint32_t index, const T& value) {
        if constexpr (std::is_same_v<T, Effects::ColorManagementProfile>) {
            const auto profile = ColorManagementProfile::ProfileOf(value);
            std::lock_guard lock(m_mutex);
            node()->setProperty(index, profile);
            if (value)
                m_objects.insert_or_assign(index, value);
            else
                m_objects.erase(index);
        } else {
            const auto converted = graphics::EffectValue<T>::to(value);
            std::lock_guard lock(m_mutex);
            node()->setProperty(index, converted);
        }
    }
    static std::uint32_t indexOf(std::string_view name) { return PropertyIndex(Node::Kind(), name); }

private:
    const std::shared_ptr<Node>& node() const {
        if (!m_node) rt::throw_hresult(RO_E_CLOSED);
        return m_node;
    }

    mutable std::mutex m_mutex;  // guards the members below; never held while rendering
    std::shared_ptr<Node> m_node;
    std::vector<IGraphicsEffectSource> m_sources;
    std::map<std::uint32_t, rt::IInspectable> m_objects;  // object-typed properties as given
    rt::hstring m_name;
    graphics::NativeSlot<graphics::D2DEffect> m_native;
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation

#define ORV_EFFECT_SOURCE(Name, Index)                                    \
    IGraphicsEffectSource Name() const { return this->getSource(Index); } \
    void Name(const IGraphicsEffectSource& value) { this->setSource(Index, value); }

// The accessor pair of a property: the row of its name, as Type.
#define ORV_EFFECT_PROPERTY(Name, Type) ORV_EFFECT_VIEW(Name, Type, Name)

// The accessor pair of a property as Type over the table row named Row (Win2D's Color over ColorHdr).
#define ORV_EFFECT_VIEW(Name, Type, Row)                        \
    Type Name() const {                                         \
        static const std::uint32_t index = this->indexOf(#Row); \
        return this->template getProperty<Type>(index);         \
    }                                                           \
    void Name(const Type& value) {                              \
        static const std::uint32_t index = this->indexOf(#Row); \
        this->setProperty(index, value);                        \
    }

// The accessor pair of a list property (Win2D's float[] tables): a copy out, a copy in.
#define ORV_EFFECT_ARRAY(Name, Elem)                                               \
    rt::com_array<Elem> Name() const {                                             \
        static const std::uint32_t index = this->indexOf(#Name);                   \
        return this->template getProperty<rt::com_array<Elem>>(index);             \
    }                                                                              \
    void Name(rt::array_view<Elem> value) {                                        \
        static const std::uint32_t index = this->indexOf(#Name);                   \
        this->setProperty(index, rt::com_array<Elem>(value.begin(), value.end())); \
    }
