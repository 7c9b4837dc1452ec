#pragma once
// Per-thread scratch pixels for tile rendering: blocks are reused, never shared between threads.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/graphics/render/Pixel.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class Scratch {
public:
    class Buffer {
    public:
        Buffer(Scratch& owner, std::size_t count);
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        ~Buffer();
        Pixel* data() const noexcept { return m_block.get(); }

    private:
        Scratch& m_owner;
        std::size_t m_capacity = 0;
        std::unique_ptr<Pixel[]> m_block;
    };

    Buffer acquire(std::size_t count) { return Buffer(*this, count); }

private:
    struct Block {
        std::size_t capacity;
        std::unique_ptr<Pixel[]> data;
    };
    std::vector<Block> m_free;
};

// The calling thread's scratch.
Scratch& threadScratch();

}  // namespace gfx::render

#pragma GCC visibility pop
