#include "platform/imaging/transform/RowConverter.h"

#include <algorithm>
#include <cstring>

namespace imaging::transform {

bool RowConverter::CanConvert(PixelFormatId from, PixelFormatId to) noexcept {
    return from < PixelFormatId::Count && to < PixelFormatId::Count && (from == to || RowFormatOf(to).pack != nullptr);
}

RowConverter::RowConverter(PixelFormatId from, PixelFormatId to, std::span<const WICColor> palette)
    : m_from(from),
      m_to(to),
      m_source(RowFormatOf(from)),
      m_target(RowFormatOf(to)),
      m_fast(codecs::FindFastRow(from, to)),
      m_sourceBits(PixelFormatFactsOf(from).bitsPerPixel),
      m_targetBits(PixelFormatFactsOf(to).bitsPerPixel) {
    m_palette = PaletteToRgba(palette.first(std::min<std::size_t>(palette.size(), 256)));
    m_paletteView = {m_palette.data(), static_cast<std::uint32_t>(m_palette.size())};
    // Every pixel is one of 256 values: each is converted once, then rows are lookups.
    if (from == PixelFormatId::Indexed8 && m_targetBits == 32 && !m_fast) {
        std::array<std::uint8_t, 256> indices;
        for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i);
        m_lookup.resize(indices.size());
        convertInChunks(indices.data(), static_cast<std::uint32_t>(indices.size()),
                        reinterpret_cast<std::uint8_t*>(m_lookup.data()));
    }
}

void RowConverter::Convert(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) noexcept {
    if (m_from == m_to) {
        std::memcpy(dst, src, (std::size_t{count} * m_sourceBits + 7) / 8);
        return;
    }
    if (m_fast) {
        m_fast(src, count, dst);
        return;
    }
    if (!m_lookup.empty()) {
        for (std::uint32_t i = 0; i < count; ++i) std::memcpy(dst + std::size_t{i} * 4, &m_lookup[src[i]], 4);
        return;
    }
    convertInChunks(src, count, dst);
}

void RowConverter::convertInChunks(const std::uint8_t* src, std::uint32_t count, std::uint8_t* dst) noexcept {
    for (std::uint32_t done = 0; done < count; done += kChunk) {
        const std::uint32_t n = std::min(kChunk, count - done);
        m_source.unpack(src + std::size_t{done} * m_sourceBits / 8, n, m_first.data(), m_paletteView);
        void* row = m_first.data();
        bool premultiplied = m_source.premultiplied;
        if (m_source.depth != m_target.depth) {
            // The transfer curve applies to colour, so float steps work on straight alpha.
            if (premultiplied && (m_source.depth == Depth::F32 || m_target.depth == Depth::F32)) {
                Unpremultiply(m_source.depth, row, n);
                premultiplied = false;
            }
            ConvertDepth(m_source.depth, row, m_target.depth, m_second.data(), n);
            row = m_second.data();
        }
        // Targets without alpha take the colour as it is: premultiplied colour is the pixel over black.
        if (m_target.hasAlpha && premultiplied != m_target.premultiplied) {
            if (premultiplied)
                Unpremultiply(m_target.depth, row, n);
            else
                Premultiply(m_target.depth, row, n);
        }
        m_target.pack(row, n, dst + std::size_t{done} * m_targetBits / 8);
    }
}

}  // namespace imaging::transform
