// A worker's scratch reuses its blocks: the same requests, turn after turn, need no new block.
#include <gtest/gtest.h>

#include <set>

#include "platform/graphics/render/Scratch.h"

namespace gfx::render::test {
namespace {

// A tile and the larger window of source pixels it samples, then an edge tile and its window,
// held as a renderer holds them; blocks come back window first. A request that took a larger
// block than it needs would leave the next one without and add a block every other turn.
TEST(Scratch, TilesAndTheirWindowsKeepReusingTheSameBlocks) {
    Scratch scratch;
    std::set<const Pixel*> blocks;
    const std::pair<std::size_t, std::size_t> requests[] = {{32768, 34320}, {20480, 21648}, {32768, 34320}};
    for (int turn = 0; turn < 4; ++turn)
        for (const auto& [tile, window] : requests) {
            const Scratch::Buffer t = scratch.acquire(tile);
            const Scratch::Buffer w = scratch.acquire(window);
            blocks.insert(t.data());
            blocks.insert(w.data());
        }
    EXPECT_EQ(blocks.size(), 2u);
}

}  // namespace
}  // namespace gfx::render::test
