#pragma once
// Win2D's CompositeEffect: its Sources list composited in order by Mode. The list is a vector of
// its own that hands every change on to the node, so the node's sources are always the list's.
#include "platform/graphics/CanvasEffect.h"
#include "platform/graphics/render/effects/CompositeNode.h"
#include "platform/runtime/api.h"
#include "platform/runtime/collections/vector_base.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

using SourceVector = ::Windows::Foundation::Collections::IVector<IGraphicsEffectSource>;

class RT_API CompositeSources
    : public rt::implements<CompositeSources, SourceVector,
                            ::Windows::Foundation::Collections::IVectorView<IGraphicsEffectSource>,
                            ::Windows::Foundation::Collections::IIterable<IGraphicsEffectSource>>,
      public rt::collections::vector_base<CompositeSources, IGraphicsEffectSource> {
    using list = std::vector<IGraphicsEffectSource>;

public:
    explicit CompositeSources(std::weak_ptr<gfx::render::CompositeNode> node)
        : vector_base({}), m_node(std::move(node)) {}

    ::Windows::Foundation::Collections::IVectorView<IGraphicsEffectSource> GetView() const;
    // Each change fails as the node's setSource fails (E_INVALIDARG for a source of another
    // platform or one that would close a cycle, RO_E_CLOSED for a closed one), and then changes nothing.
    void SetAt(std::uint32_t index, const IGraphicsEffectSource& value);
    void InsertAt(std::uint32_t index, const IGraphicsEffectSource& value);
    void RemoveAt(std::uint32_t index);
    void Append(const IGraphicsEffectSource& value);
    void RemoveAtEnd();
    void Clear();
    void ReplaceAll(rt::array_view<IGraphicsEffectSource> items);

private:
    // Makes `edit` of the elements the list and the node's sources, or neither.
    template <typename Edit>
    void change(Edit&& edit);

    std::mutex m_changing;  // one change at a time, from reading the list to the node's last source
    std::weak_ptr<gfx::render::CompositeNode> m_node;
};

class CompositeEffect
    : public CanvasEffect<
          CompositeEffect,
          CompositeEffectT<CompositeEffect, graphics::ICanvasImageInternal, graphics::ICanvasResourceWrapperNative>,
          gfx::render::CompositeNode> {
public:
    CompositeEffect() : m_list(rt::make<CompositeSources>(open())) {}

    // RO_E_CLOSED after Close.
    SourceVector Sources() const {
        open();
        return m_list;
    }
    ORV_EFFECT_PROPERTY(Mode, ::Microsoft::Graphics::Canvas::CanvasComposite)

private:
    SourceVector m_list;
};

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
