#include "platform/graphics/render/Image.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/render/EffectNode.h"

namespace gfx::render {
namespace {

// Invalid lists are merged beyond this many rectangles; queries stay cheap and bounded.
constexpr std::size_t kMaxInvalidRects = 16;

// Finite stand-in for unbounded regions in answers to callers.
RectI finiteForReport(const RectI& r) {
    constexpr std::int32_t kLimit = 1 << 22;
    return intersect(r, {-kLimit, -kLimit, kLimit, kLimit});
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

std::vector<RectI> Image::invalidRectangles() const {
    std::lock_guard lock(m_mutex);
    if (!m_everDrawn) {
        RectI b = finiteForReport(pixelBounds());
        return b.empty() ? std::vector<RectI>{} : std::vector<RectI>{b};
    }
    std::vector<RectI> out;
    for (const RectI& r : m_invalid) {
        RectI f = finiteForReport(r);
        if (!f.empty()) out.push_back(f);
    }
    return out;
}

void Image::markDrawn() {
    {
        std::lock_guard lock(m_mutex);
        m_everDrawn = true;
        m_invalid.clear();
    }
    markSourcesDrawn();
}

void Image::invalidate(const RectI& region) {
    if (region.empty()) return;
    std::vector<Dependent> dependents;
    {
        std::lock_guard lock(m_mutex);
        m_generation.fetch_add(1, std::memory_order_acq_rel);
        bool covered = std::any_of(m_invalid.begin(), m_invalid.end(), [&](const RectI& r) { return r.contains(region); });
        if (!covered) {
            if (m_invalid.size() >= kMaxInvalidRects) {
                RectI all = region;
                for (const RectI& r : m_invalid) all = unite(all, r);
                m_invalid.assign(1, all);
            } else {
                m_invalid.push_back(region);
            }
        }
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
    for (int y = 0; y < view.height; ++y) std::memset(static_cast<void*>(view.data + y * view.stride), 0, sizeof(Pixel) * std::size_t(view.width));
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
