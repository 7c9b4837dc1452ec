#include "platform/imaging/transform/PaletteQuantizer.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/imaging/PixelFormats.h"
#include "platform/imaging/transform/TransformFactory.h"
#include "platform/runtime/com_ptr.h"
#include "platform/runtime/error.h"
#include "platform/runtime/implements.h"

namespace imaging::transform {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint8_t kHalfOpaque = 128;
constexpr std::size_t kBandBytes = 256 * 1024;

// Five bits a channel: 32768 cells, each with its pixels' colour sums for the mean.
constexpr int kCellBits = 5;
struct Cell {
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sums{};  // red, green, blue
};

int channel(std::uint32_t cell, int c) { return static_cast<int>(cell >> (kCellBits * (2 - c))) & 31; }

struct Box {
    std::vector<std::uint32_t> cells;
    std::uint64_t count = 0;
    int axis = 0;
    int range = 0;
};

void measure(Box& box) {
    std::array<int, 3> low{31, 31, 31}, high{0, 0, 0};
    for (std::uint32_t cell : box.cells)
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], channel(cell, c));
            high[c] = std::max(high[c], channel(cell, c));
        }
    box.range = -1;
    for (int c = 0; c < 3; ++c)
        if (high[c] - low[c] > box.range) {
            box.range = high[c] - low[c];
            box.axis = c;
        }
}

// Splits the box along its longest side where half its pixels lie on either side.
std::pair<Box, Box> split(Box box, const std::vector<Cell>& cells) {
    std::sort(box.cells.begin(), box.cells.end(), [&](std::uint32_t a, std::uint32_t b) {
        return channel(a, box.axis) < channel(b, box.axis) || (channel(a, box.axis) == channel(b, box.axis) && a < b);
    });
    std::uint64_t below = 0;
    std::size_t at = 0;
    while (at + 1 < box.cells.size() && (below += cells[box.cells[at]].count) * 2 < box.count) ++at;
    // Never cut between two cells of one plane: the split then happens at a plane boundary.
    std::size_t cut = at + 1;
    while (cut < box.cells.size() && channel(box.cells[cut], box.axis) == channel(box.cells[at], box.axis)) ++cut;
    if (cut == box.cells.size()) {
        cut = at;
        while (cut > 0 && channel(box.cells[cut - 1], box.axis) == channel(box.cells[at], box.axis)) --cut;
    }
    Box first, second;
    first.cells.assign(box.cells.begin(), box.cells.begin() + static_cast<std::ptrdiff_t>(cut));
    second.cells.assign(box.cells.begin() + static_cast<std::ptrdiff_t>(cut), box.cells.end());
    for (std::uint32_t c : first.cells) first.count += cells[c].count;
    second.count = box.count - first.count;
    measure(first);
    measure(second);
    return {std::move(first), std::move(second)};
}

std::vector<WICColor> medianCut(const std::vector<Cell>& cells, std::uint32_t count) {
    std::vector<Box> boxes(1);
    for (std::uint32_t c = 0; c < cells.size(); ++c)
        if (cells[c].count) {
            boxes[0].cells.push_back(c);
            boxes[0].count += cells[c].count;
        }
    measure(boxes[0]);
    while (boxes.size() < count) {
        // The box whose pixels spread furthest: its population times its longest side.
        auto widest = boxes.end();
        for (auto b = boxes.begin(); b != boxes.end(); ++b)
            if (b->range > 0 &&
                (widest == boxes.end() || b->count * static_cast<std::uint64_t>(b->range) >
                                              widest->count * static_cast<std::uint64_t>(widest->range)))
                widest = b;
        if (widest == boxes.end()) break;
        auto [first, second] = split(std::move(*widest), cells);
        *widest = std::move(first);
        boxes.push_back(std::move(second));
    }
    std::vector<WICColor> palette;
    for (const Box& box : boxes) {
        std::array<std::uint64_t, 3> sums{};
        for (std::uint32_t c : box.cells)
            for (int i = 0; i < 3; ++i) sums[i] += cells[c].sums[i];
        std::uint32_t color = kOpaque;
        for (int i = 0; i < 3; ++i)
            color |= static_cast<std::uint32_t>((sums[i] + box.count / 2) / box.count) << (8 * (2 - i));
        palette.push_back(color);
    }
    return palette;
}

}  // namespace

HRESULT BuildOptimalPalette(IWICBitmapSource* bgra, const WICRect& area, std::uint32_t count,
                            TransparentEntry transparentEntry, std::vector<WICColor>& palette) {
    const bool transparent = transparentEntry == TransparentEntry::ForClearPixels;
    if (!bgra || count < (transparentEntry == TransparentEntry::None ? 1u : 2u) || area.Width <= 0 || area.Height <= 0)
        return E_INVALIDARG;
    return rt::impl::boundary([&] {
        const std::uint64_t stride = std::uint64_t{static_cast<std::uint32_t>(area.Width)} * 4;
        if (stride > UINT32_MAX) rt::throw_hresult(E_OUTOFMEMORY);
        const auto band = static_cast<INT>(
            std::clamp<std::uint64_t>(kBandBytes / stride, 1, static_cast<std::uint64_t>(area.Height)));
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride * band));
        std::vector<Cell> cells(std::size_t{1} << (3 * kCellBits));
        std::set<WICColor> exact;  // until there are more than fit
        bool many = false, clear = transparentEntry == TransparentEntry::Always;
        for (INT y = 0; y < area.Height; y += band) {
            const INT n = std::min(band, area.Height - y);
            const WICRect part{area.X, area.Y + y, area.Width, n};
            rt::check_hresult(
                bgra->CopyPixels(&part, static_cast<UINT>(stride), static_cast<UINT>(stride * n), rows.data()));
            for (std::size_t i = 0; i < stride * static_cast<std::size_t>(n); i += 4) {
                const std::uint8_t b = rows[i], g = rows[i + 1], r = rows[i + 2];
                if (transparent && rows[i + 3] < kHalfOpaque) {
                    clear = true;
                    continue;
                }
                if (!many) {
                    exact.insert(kOpaque | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
                    many = exact.size() > count;
                }
                Cell& cell = cells[(std::uint32_t{r} >> 3) << 10 | (std::uint32_t{g} >> 3) << 5 | (b >> 3)];
                ++cell.count;
                cell.sums[0] += r;
                cell.sums[1] += g;
                cell.sums[2] += b;
            }
        }
        const std::uint32_t colours = clear ? count - 1 : count;
        palette =
            exact.size() <= colours ? std::vector<WICColor>(exact.begin(), exact.end()) : medianCut(cells, colours);
        if (clear) palette.push_back(0);
    });
}

HRESULT PaletteFromBitmap(IWICBitmapSource* source, UINT count, BOOL addTransparentColor,
                          std::vector<WICColor>& palette) {
    if (!source || count == 0 || count > 256 || (addTransparentColor && count < 2)) return E_INVALIDARG;
    UINT width = 0, height = 0;
    if (const HRESULT hr = source->GetSize(&width, &height); hr < 0) return hr;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return E_INVALIDARG;
    rt::com_ptr<IWICFormatConverter> bgra;
    if (const HRESULT hr = CreateFormatConverter(bgra.put()); hr < 0) return hr;
    if (const HRESULT hr = bgra->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom);
        hr < 0)
        return hr;
    const WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    return BuildOptimalPalette(bgra.get(), all, count,
                               addTransparentColor ? TransparentEntry::Always : TransparentEntry::None, palette);
}

PaletteMapper::PaletteMapper(std::span<const WICColor> palette, std::uint32_t bits, std::uint8_t clearBelow)
    : m_palette(palette.begin(), palette.end()), m_clearBelow(clearBelow) {
    const std::size_t nameable = std::size_t{1} << std::min<std::uint32_t>(bits, 8);
    if (m_palette.size() > nameable) m_palette.resize(nameable);
    for (std::size_t i = 0; i < m_palette.size() && m_transparent < 0; ++i)
        if ((m_palette[i] >> 24) == 0) m_transparent = static_cast<int>(i);
}

std::uint8_t PaletteMapper::nearest(std::uint32_t bgra) {
    if (m_transparent >= 0 && (bgra >> 24) < m_clearBelow) return static_cast<std::uint8_t>(m_transparent);
    const std::uint32_t key = bgra | kOpaque;
    if (auto found = m_cache.find(key); found != m_cache.end()) return found->second;
    int best = 0;
    std::uint32_t bestDistance = UINT32_MAX;
    for (std::size_t i = 0; i < m_palette.size(); ++i) {
        if (static_cast<int>(i) == m_transparent) continue;
        std::uint32_t distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((key >> shift) & 0xFF) - static_cast<int>((m_palette[i] >> shift) & 0xFF);
            distance += static_cast<std::uint32_t>(d * d);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    // Bounded: a source of many colours starts the cache over rather than grow it.
    if (m_cache.size() >= (1u << 16)) m_cache.clear();
    m_cache.emplace(key, static_cast<std::uint8_t>(best));
    return static_cast<std::uint8_t>(best);
}

void PaletteMapper::map(const std::uint8_t* bgra, std::uint32_t count, std::uint32_t bits, std::uint8_t* out) {
    const std::uint32_t perByte = 8 / bits;
    std::fill_n(out, (std::size_t{count} * bits + 7) / 8, std::uint8_t{0});
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bgra + std::size_t{i} * 4;
        const std::uint32_t pixel =
            std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        const std::uint32_t shift = 8 - bits * (i % perByte + 1);
        out[i / perByte] |= static_cast<std::uint8_t>(nearest(pixel) << shift);
    }
}

}  // namespace imaging::transform

namespace imaging::transform {

void PaletteMapper::mapDiffused(const std::uint8_t* bgra, std::uint32_t count, std::uint32_t bits, std::uint8_t* out) {
    const std::size_t cells = (std::size_t{count} + 2) * 3;
    if (m_below.size() != cells) m_below.assign(cells, 0.0f);
    m_current.swap(m_below);  // what the row above owes this one
    m_below.assign(cells, 0.0f);
    const std::uint32_t perByte = 8 / bits;
    std::fill_n(out, (std::size_t{count} * bits + 7) / 8, std::uint8_t{0});
    float right[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bgra + std::size_t{i} * 4;
        float* owed = m_current.data() + (std::size_t{i} + 1) * 3;
        std::uint8_t index = 0;
        if (m_transparent >= 0 && p[3] < m_clearBelow) {
            index = static_cast<std::uint8_t>(m_transparent);  // a clear pixel neither takes nor passes on error
            right[0] = right[1] = right[2] = 0;
        } else {
            std::uint32_t want[3];  // red, green, blue
            float exact[3];
            for (int c = 0; c < 3; ++c) {
                exact[c] = std::clamp(static_cast<float>(p[2 - c]) + owed[c] + right[c], 0.0f, 255.0f);
                want[c] = static_cast<std::uint32_t>(exact[c] + 0.5f);
            }
            index = nearest(kOpaque | want[0] << 16 | want[1] << 8 | want[2]);
            const WICColor got = m_palette.empty() ? 0 : m_palette[index];
            float* below = m_below.data() + (std::size_t{i} + 1) * 3;
            for (int c = 0; c < 3; ++c) {
                const float error = exact[c] - static_cast<float>((got >> (8 * (2 - c))) & 0xFF);
                right[c] = error * 7.0f / 16.0f;
                below[c - 3] += error * 3.0f / 16.0f;
                below[c] += error * 5.0f / 16.0f;
                below[c + 3] += error * 1.0f / 16.0f;
            }
        }
        const std::uint32_t shift = 8 - bits * (i % perByte + 1);
        out[i / perByte] |= static_cast<std::uint8_t>(index << shift);
    }
}

}  // namespace imaging::transform
