#include "platform/graphics/CompositeEffect.h"

#include "platform/graphics/CanvasImageInternal.h"

namespace Microsoft::Graphics::Canvas::Effects::implementation {

template <typename Edit>
void CompositeSources::change(Edit&& edit) {
    std::lock_guard changing(m_changing);
    list values(Size());
    GetMany(0, values);
    edit(values);
    // Resolved first, so that a bad source leaves both the list and the node as they were.
    std::vector<gfx::render::ImagePtr> images;
    images.reserve(values.size());
    for (const auto& v : values) images.push_back(graphics::EffectInputOf(v));
    if (const auto node = m_node.lock()) {
        auto assign = [&](const std::vector<gfx::render::ImagePtr>& sources) {
            node->setSourceCount(std::uint32_t(sources.size()));
            for (std::uint32_t i = 0; i < sources.size(); ++i) node->setSource(i, sources[i]);
        };
        std::vector<gfx::render::ImagePtr> before;
        for (std::uint32_t i = 0; i < node->sourceCount(); ++i) before.push_back(node->source(i));
        try {
            assign(images);  // a source that would close a cycle fails part way
        } catch (...) {
            assign(before);
            throw;
        }
    }
    modify([&](list& stored, list& released) {
        released.swap(stored);
        stored.swap(values);
    });
}

::Windows::Foundation::Collections::IVectorView<IGraphicsEffectSource> CompositeSources::GetView() const {
    return rt::as_projected<::Windows::Foundation::Collections::IVectorView<IGraphicsEffectSource>>(
        const_cast<CompositeSources*>(this));
}

void CompositeSources::SetAt(std::uint32_t index, const IGraphicsEffectSource& value) {
    change([&](list& v) {
        if (index >= v.size()) rt::throw_hresult(E_BOUNDS);
        v[index] = value;
    });
}

void CompositeSources::InsertAt(std::uint32_t index, const IGraphicsEffectSource& value) {
    change([&](list& v) {
        if (index > v.size()) rt::throw_hresult(E_BOUNDS);
        v.insert(v.begin() + index, value);
    });
}

void CompositeSources::RemoveAt(std::uint32_t index) {
    change([&](list& v) {
        if (index >= v.size()) rt::throw_hresult(E_BOUNDS);
        v.erase(v.begin() + index);
    });
}

void CompositeSources::Append(const IGraphicsEffectSource& value) {
    change([&](list& v) { v.push_back(value); });
}

void CompositeSources::RemoveAtEnd() {
    change([&](list& v) {
        if (v.empty()) rt::throw_hresult(E_BOUNDS);
        v.pop_back();
    });
}

void CompositeSources::Clear() {
    change([](list& v) { v.clear(); });
}

void CompositeSources::ReplaceAll(rt::array_view<IGraphicsEffectSource> items) {
    change([&](list& v) { v.assign(items.begin(), items.end()); });
}

}  // namespace Microsoft::Graphics::Canvas::Effects::implementation
