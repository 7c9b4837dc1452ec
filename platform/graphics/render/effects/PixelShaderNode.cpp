#include "platform/graphics/render/effects/PixelShaderNode.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/graphics/render/Scratch.h"
#include "platform/graphics/render/effects/BuiltInShaders.h"
#include "platform/runtime/error.h"
#include "platform/runtime/hresult.h"

namespace gfx::render {
namespace {

struct Registration {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const ShaderProgram> program;
};

struct Registry {
    std::mutex mutex;
    std::unordered_multimap<std::uint64_t, Registration> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool sameType(const PropertyValue& a, const PropertyValue& b) noexcept { return a.index() == b.index(); }

// The bytes a constant takes in $Globals: four per float, bools as 32-bit integers.
std::size_t sizeOfConstant(const PropertyValue& v) noexcept {
    return std::visit(
        [](const auto& d) -> std::size_t {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, bool>)
                return 4;
            else if constexpr (std::is_trivially_copyable_v<T>)
                return sizeof(T);
            else
                return SIZE_MAX;  // no shader constant
        },
        v);
}

void writeConstant(const PropertyValue& v, std::uint8_t* at) noexcept {
    std::visit(
        [at](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, bool>) {
                const std::int32_t word = d ? 1 : 0;
                std::memcpy(at, &word, sizeof word);
            } else if constexpr (std::is_trivially_copyable_v<T>) {
                std::memcpy(at, &d, sizeof d);
            }
        },
        v);
}

// Unknown mappings need the whole input; unbounded inputs are cut to this margin around the tile.
constexpr std::int32_t kUnknownMappingMargin = 256;

}  // namespace

std::uint64_t ShaderRegistry::key(std::span<const std::uint8_t> bytes) noexcept {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h ^ bytes.size();
}

void ShaderRegistry::add(std::span<const std::uint8_t> bytes, ShaderProgram program) {
    const bool kernel = program.planes ? program.inputCount == 1 : program.run != nullptr;
    if (!kernel || program.inputCount > PixelShaderNode::kMaxSources) rt::throw_hresult(E_INVALIDARG);
    for (const ShaderConstant& c : program.constants)
        if (program.globalsSize && (sizeOfConstant(c.defaultValue) > program.globalsSize ||
                                    c.offset > program.globalsSize - sizeOfConstant(c.defaultValue)))
            rt::throw_hresult(E_INVALIDARG);
    auto shared = std::make_shared<const ShaderProgram>(std::move(program));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.entries.equal_range(key(bytes));
    for (auto it = first; it != last; ++it) {
        if (std::equal(it->second.bytes.begin(), it->second.bytes.end(), bytes.begin(), bytes.end())) {
            it->second.program = shared;
            return;
        }
    }
    r.entries.emplace(key(bytes), Registration{{bytes.begin(), bytes.end()}, shared});
}

std::shared_ptr<const ShaderProgram> ShaderRegistry::find(std::span<const std::uint8_t> bytes) {
    static std::once_flag builtIn;
    std::call_once(builtIn, addBuiltInShaders);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.entries.equal_range(key(bytes));
    for (auto it = first; it != last; ++it)
        if (std::equal(it->second.bytes.begin(), it->second.bytes.end(), bytes.begin(), bytes.end()))
            return it->second.program;
    return nullptr;
}

const EffectKind& PixelShaderNode::Kind() {
    static const EffectKind kind{"PixelShader", {}, 1};
    return kind;
}

PixelShaderNode::PixelShaderNode(std::span<const std::uint8_t> shaderBytes)
    : PointwiseNode(Kind(),
                    [&] {
                        auto p = ShaderRegistry::find(shaderBytes);
                        if (!p)
                            rt::throw_hresult(E_INVALIDARG,
                                              rt::hstring(u"The shader code is not a pixel shader program."));
                        return p->inputCount;
                    }()),
      m_program(ShaderRegistry::find(shaderBytes)),
      m_mappings(m_program->inputCount, SamplerMapping::Unknown) {
    for (const ShaderConstant& c : m_program->constants) m_values.push_back(c.defaultValue);
    m_set.assign(m_values.size(), false);
    m_globals.assign(m_program->globalsSize, 0);
    for (std::size_t i = 0; i < m_values.size(); ++i) writeGlobal(i);
}

void PixelShaderNode::writeGlobal(std::size_t index) {
    if (m_globals.empty()) return;
    writeConstant(m_values[index], m_globals.data() + m_program->constants[index].offset);
}

int PixelShaderNode::constantIndex(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < m_program->constants.size(); ++i)
        if (m_program->constants[i].name == name) return int(i);
    return -1;
}

PropertyValue PixelShaderNode::constant(std::string_view name) const {
    int i = constantIndex(name);
    if (i < 0) rt::throw_hresult(E_INVALIDARG);
    return m_values[std::size_t(i)];
}

bool PixelShaderNode::hasConstantValue(std::string_view name) const {
    int i = constantIndex(name);
    return i >= 0 && m_set[std::size_t(i)];
}

void PixelShaderNode::setConstant(std::string_view name, const PropertyValue& value) {
    int i = constantIndex(name);
    if (i < 0 || !sameType(m_values[std::size_t(i)], value)) rt::throw_hresult(E_INVALIDARG);
    m_set[std::size_t(i)] = true;
    if (sameValue(m_values[std::size_t(i)], value)) return;
    m_values[std::size_t(i)] = value;
    writeGlobal(std::size_t(i));
    invalidate(pixelBounds());
}

SamplerMapping PixelShaderNode::sourceMapping(std::uint32_t index) const {
    if (index >= m_mappings.size()) rt::throw_hresult(E_INVALIDARG);
    return m_mappings[index];
}

void PixelShaderNode::setSourceMapping(std::uint32_t index, SamplerMapping mapping) {
    if (index >= m_mappings.size() || std::uint32_t(mapping) > 2) rt::throw_hresult(E_INVALIDARG);
    RectI before = pixelBounds();
    m_mappings[index] = mapping;
    invalidate(unite(before, pixelBounds()));
}

void PixelShaderNode::setMaxSamplerOffset(std::int32_t offset) {
    if (offset < 0) rt::throw_hresult(E_INVALIDARG);
    RectI before = pixelBounds();
    m_maxOffset = offset;
    invalidate(unite(before, pixelBounds()));
}

bool PixelShaderNode::oneToOne() const noexcept {
    return m_mappings.size() == 1 && m_mappings[0] == SamplerMapping::OneToOne;
}

bool PixelShaderNode::pointwise() const noexcept { return oneToOne() || m_program->planes; }

bool PixelShaderNode::fusable() const noexcept { return pointwise() && !cacheOutput(); }

RectF PixelShaderNode::boundsFromSources() const {
    // Our choice: the union of the inputs' bounds, grown by the sampler offset for offset inputs.
    RectF out{};
    bool any = false;
    for (std::uint32_t i = 0; i < sourceCount(); ++i) {
        const Image* s = sourceRaw(i);
        if (!s) continue;
        RectF b = s->bounds();
        if (m_mappings[i] == SamplerMapping::Offset)
            b = {b.x0 - m_maxOffset, b.y0 - m_maxOffset, b.x1 + m_maxOffset, b.y1 + m_maxOffset};
        out =
            any ? RectF{std::min(out.x0, b.x0), std::min(out.y0, b.y0), std::max(out.x1, b.x1), std::max(out.y1, b.y1)}
                : b;
        any = true;
    }
    return out;
}

RectI PixelShaderNode::requiredSourceRect(std::uint32_t index, const RectI& output) const {
    switch (sourceMapping(index)) {
        case SamplerMapping::OneToOne: return output;
        case SamplerMapping::Offset: return inflate(output, m_maxOffset, m_maxOffset);
        case SamplerMapping::Unknown: break;
    }
    const Image* s = sourceRaw(index);
    RectI b = s ? s->pixelBounds() : RectI{};
    return b.isInfinite() ? inflate(output, kUnknownMappingMargin, kUnknownMappingMargin) : b;
}

RectI PixelShaderNode::invalidatedOutputRect(std::uint32_t index, const RectI& changed) const {
    switch (sourceMapping(index)) {
        case SamplerMapping::OneToOne: return changed;
        case SamplerMapping::Offset: return inflate(changed, m_maxOffset, m_maxOffset);
        case SamplerMapping::Unknown: break;
    }
    return RectI::infinite();
}

void PixelShaderNode::prepareSelf(const PrepareContext& ctx) { PointwiseNode::prepareSelf(ctx); }

void PixelShaderNode::processRow(Pixel* row, int count, int x, int y) const {
    if (m_program->planes) {
        PointwiseNode::processRow(row, count, x, y);
        return;
    }
    const Pixel* inputs[1] = {row};
    const std::ptrdiff_t strides[1] = {0};
    m_program->run({inputs, strides, row, count, x, y, m_values});
}

void PixelShaderNode::processPlanes(Planes& planes, int count, int x, int y) const {
    if (m_program->planes) {
        m_program->planes({m_globals.data(), planes, count, x, y});
    } else {
        PointwiseNode::processPlanes(planes, count, x, y);
    }
}

void PixelShaderNode::renderEffect(const TileView& out, Scratch& scratch) const {
    if (pointwise()) {
        PointwiseNode::renderEffect(out, scratch);
        return;
    }
    RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI valid = intersect(tile, preparedBounds());
    if (valid != tile) clearTile(out);
    if (valid.empty()) return;
    const std::uint32_t n = sourceCount();
    std::vector<std::unique_ptr<Scratch::Buffer>> buffers;
    std::vector<TileView> windows(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Every window covers at least the output part, so each input has a pixel at (x, y).
        RectI w = unite(requiredSourceRect(i, valid), valid);
        buffers.push_back(std::make_unique<Scratch::Buffer>(scratch, std::size_t(w.area())));
        windows[i] = {buffers.back()->data(), w.width(), w.x0, w.y0, w.width(), w.height()};
        renderSource(i, windows[i], scratch);
    }
    std::vector<const Pixel*> inputs(n);
    std::vector<std::ptrdiff_t> strides(n);
    for (std::uint32_t i = 0; i < n; ++i) strides[i] = windows[i].stride;
    for (int y = valid.y0; y < valid.y1; ++y) {
        for (std::uint32_t i = 0; i < n; ++i) inputs[i] = &windows[i].at(valid.x0, y);
        m_program->run(
            {inputs.data(), strides.data(), out.row(y) + (valid.x0 - out.x0), valid.width(), valid.x0, y, m_values});
    }
}

}  // namespace gfx::render
