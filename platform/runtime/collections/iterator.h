#pragma once
// The iterator of the collections in this folder: a position into a source collection that it
// keeps alive, invalidated when the source changes after the iterator was made.
#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/collections/change_tracker.h"

namespace rt::collections {

// Source is the implementation class of a collection; it provides
//   using cursor = ...;                     // a position, valid while the version holds
//   std::uint32_t version() const;          // changes whenever the contents change
//   cursor first() const;
//   bool read(std::uint32_t version, const cursor&, T& out) const;   // false at the end
//   void advance(std::uint32_t version, cursor&) const;              // only when not at the end
// read and advance fail with E_CHANGED_STATE when the version is not the current one.
template <typename T, typename Source>
class iterator : public implements<iterator<T, Source>, Windows::Foundation::Collections::IIterator<T>> {
public:
    explicit iterator(com_ptr<Source> source)
        : m_source(std::move(source)), m_version(m_source->version()), m_cursor(m_source->first()) {}

    T Current() const {
        T value = empty_value<T>();
        if (!m_source->read(m_version, m_cursor, value)) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "Current"});
        return value;
    }

    bool HasCurrent() const {
        T value = empty_value<T>();
        return m_source->read(m_version, m_cursor, value);
    }

    bool MoveNext() {
        if (!HasCurrent()) return false;
        m_source->advance(m_version, m_cursor);
        return HasCurrent();
    }

    std::uint32_t GetMany(std::span<T> items) {
        std::fill(items.begin(), items.end(), empty_value<T>());
        std::uint32_t copied = 0;
        while (copied < items.size() && m_source->read(m_version, m_cursor, items[copied])) {
            m_source->advance(m_version, m_cursor);
            ++copied;
        }
        return copied;
    }

private:
    com_ptr<Source> m_source;
    std::uint32_t m_version;
    typename Source::cursor m_cursor;
};

// Fills items from values[start...], clearing the entries not filled; the count copied.
template <typename T, typename Range>
std::uint32_t copy_elements(const Range& values, std::uint32_t start, std::span<T> items) {
    std::fill(items.begin(), items.end(), empty_value<T>());
    if (start >= values.size()) return 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(items.size(), values.size() - start));
    std::copy_n(std::next(values.begin(), start), count, items.begin());
    return count;
}

}  // namespace rt::collections
