#include "platform/graphics/render/Image.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/EffectNode.h"

namespace gfx::render {
namespace {

// Invalid lists are merged beyond this many rectangles; queries stay cheap and bounded.
constexpr std::size_t kMaxInvalidRects = 16;
// Devices an image remembers being drawn for; the least recent one beyond reads as never drawn.
constexpr std::size_t kMaxRealizations = 8;

// Finite stand-in for unbounded regions in answers to callers.
RectI finiteForReport(const RectI& r) {
    constexpr std::int32_t kLimit = 1 << 22;
    return intersect(r, {-kLimit, -kLimit, kLimit, kLimit});
}

void addInvalid(std::vector<RectI>& invalid, const RectI& region) {
    if (std::any_of(invalid.begin(), invalid.end(), [&](const RectI& r) { return r.contains(region); })) return;
    if (invalid.size() >= kMaxInvalidRects) {
        RectI all = region;
        for (const RectI& r : invalid) all = unite(all, r);
        invalid.assign(1, all);
    } else {
        invalid.push_back(region);
    }
}

}  // namespace

Image::~Image() = default;

void Image::prepare(const PrepareContext& ctx) {
    std::uint64_t seen = m_preparedEpoch.load(std::memory_order_relaxed);
    if (seen == ctx.epoch) return;
    prepareSources(ctx);
    prepareSelf(ctx);
    m_preparedEpoch.store(ctx.epoch, std::memory_order_relaxed);
}

std::vector<RectI> Image::invalidRectangles(RealizationId device) const {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_realizations.begin(), m_realizations.end(),
                                 [&](const Realization& r) { return r.device == device; });
    if (it == m_realizations.end()) {
        RectI b = finiteForReport(pixelBounds());
        return b.empty() ? std::vector<RectI>{} : std::vector<RectI>{b};
    }
    std::vector<RectI> out;
    for (const RectI& r : it->invalid) {
        RectI f = finiteForReport(r);
        if (!f.empty()) out.push_back(f);
    }
    return out;
}

void Image::markDrawn(RealizationId device) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_realizations.begin(), m_realizations.end(),
                                     [&](const Realization& r) { return r.device == device; });
        if (it != m_realizations.end()) m_realizations.erase(it);
        if (m_realizations.size() >= kMaxRealizations) m_realizations.erase(m_realizations.begin());
        m_realizations.push_back({device, {}});
    }
    markSourcesDrawn(device);
}

void Image::invalidate(const RectI& region) {
    if (region.empty()) return;
    std::vector<Dependent> dependents;
    {
        std::lock_guard lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_acq_rel);
        for (Realization& r : m_realizations) addInvalid(r.invalid, region);
        dependents = m_dependents;
    }
    onInvalidated(region);
    for (const Dependent& d : dependents) d.node->sourceInvalidated(d.index, region);
}

void Image::addDependent(EffectNode* node, std::uint32_t index) {
    std::lock_guard lock(m_mutex);
    m_dependents.push_back({node, index});
}

void Image::removeDependent(EffectNode* node, std::uint32_t index) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_dependents.begin(), m_dependents.end(),
                           [&](const Dependent& d) { return d.node == node && d.index == index; });
    if (it != m_dependents.end()) m_dependents.erase(it);
}

void clearTile(const TileView& view) noexcept {
    for (int y = 0; y < view.height; ++y)
        std::memset(static_cast<void*>(view.data + y * view.stride), 0, sizeof(Pixel) * std::size_t(view.width));
}

void renderClipped(const Image& image, const TileView& out, const RectI& region, Scratch& scratch) {
    RectI tile = RectI::fromSize(out.x0, out.y0, out.width, out.height);
    RectI inside = intersect(tile, region);
    if (inside == tile) {
        image.render(out, scratch);
        return;
    }
    clearTile(out);
    if (!inside.empty()) image.render(out.sub(inside.x0, inside.y0, inside.width(), inside.height()), scratch);
}

std::uint64_t nextPrepareEpoch() noexcept {
    static std::atomic<std::uint64_t> epoch{0};
    return epoch.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace gfx::render
