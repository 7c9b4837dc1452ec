#include "platform/graphics/render/Scratch.h"

namespace gfx::render {

Scratch::Buffer::Buffer(Scratch& owner, std::size_t count) : m_owner(owner) {
    // The smallest block that fits: a tile taking the block its source window needs next would
    // make the window allocate one more, and every worker would keep both.
    auto& free = owner.m_free;
    auto best = free.end();
    for (auto it = free.begin(); it != free.end(); ++it)
        if (it->capacity >= count && (best == free.end() || it->capacity < best->capacity)) best = it;
    if (best != free.end()) {
        m_capacity = best->capacity;
        m_block = std::move(best->data);
        free.erase(best);
        return;
    }
    m_capacity = count;
    m_block.reset(new Pixel[count]);
}

Scratch::Buffer::~Buffer() {
    // Keep a handful of blocks per thread; larger ones replace smaller ones. Blocks past 4 MB
    // serve rare large windows and are freed, or every worker would hold one for good.
    constexpr std::size_t kLargestKept = (std::size_t(4) << 20) / sizeof(Pixel);
    if (m_capacity > kLargestKept) return;
    auto& free = m_owner.m_free;
    if (free.size() < 8) {
        free.push_back({m_capacity, std::move(m_block)});
        return;
    }
    auto smallest = free.begin();
    for (auto it = free.begin(); it != free.end(); ++it)
        if (it->capacity < smallest->capacity) smallest = it;
    if (smallest->capacity < m_capacity) *smallest = {m_capacity, std::move(m_block)};
}

Scratch& threadScratch() {
    // A thread's own, freed when it ends: the checked build's tile threads come and go per draw,
    // and the blocks come from the instrumented heap, which ThreadSanitizer follows across
    // threads (oneTBB's per-thread tables reuse memory through an allocator it cannot see).
    static thread_local Scratch scratch;
    return scratch;
}

}  // namespace gfx::render
