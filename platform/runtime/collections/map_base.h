#pragma once
// Storage and operations shared by the maps: a std::map under a lock, with a version that every
// change moves on, so that iterators notice changes. D may define
//   void check_value(const V&) const;                       // refuses values before they are stored
//   void changed(CollectionChange, const K&);               // called after a change, outside the lock
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/collections/iterator.h"
#include "platform/runtime/collections/key_value_pair.h"

namespace rt::collections {

template <typename K, typename V>
class map_view;

template <typename D, typename K, typename V>
class map_base : public change_tracker {
public:
    using pair_type = Windows::Foundation::Collections::IKeyValuePair<K, V>;
    using change_type = Windows::Foundation::Collections::CollectionChange;

    V Lookup(const K& key) const {
        std::lock_guard guard(m_lock);
        const auto found = m_values.find(key);
        if (found == m_values.end()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "Lookup"});
        return found->second;
    }

    std::uint32_t Size() const {
        std::lock_guard guard(m_lock);
        return static_cast<std::uint32_t>(m_values.size());
    }

    bool HasKey(const K& key) const {
        std::lock_guard guard(m_lock);
        return m_values.find(key) != m_values.end();
    }

    // The map serves IMapView itself, so the view always shows the current entries.
    Windows::Foundation::Collections::IMapView<K, V> GetView() const {
        return as_projected<Windows::Foundation::Collections::IMapView<K, V>>(const_cast<D*>(self()));
    }

    // Two snapshot views of the lower and upper halves; a map of fewer than two entries cannot
    // be split and gives two nulls.
    void Split(Windows::Foundation::Collections::IMapView<K, V>& first, Windows::Foundation::Collections::IMapView<K, V>& second) const {
        std::map<K, V> low, high;
        {
            std::lock_guard guard(m_lock);
            if (m_values.size() < 2) {
                first = nullptr;
                second = nullptr;
                return;
            }
            auto middle = std::next(m_values.begin(), static_cast<std::ptrdiff_t>(m_values.size() / 2));
            low.insert(m_values.begin(), middle);
            high.insert(middle, m_values.end());
        }
        first = make<map_view<K, V>>(std::move(low));
        second = make<map_view<K, V>>(std::move(high));
    }

    // True when an entry of that key was replaced.
    bool Insert(const K& key, const V& value) {
        if constexpr (requires { self()->check_value(value); }) self()->check_value(value);
        std::optional<V> released;
        bool replaced = false;
        {
            std::lock_guard guard(m_lock);
            auto [at, inserted] = m_values.try_emplace(key, value);
            if (!inserted) released.emplace(std::exchange(at->second, value));
            replaced = !inserted;
            ++m_version;
        }
        notify(replaced ? change_type::ItemChanged : change_type::ItemInserted, key);
        return replaced;
    }

    void Remove(const K& key) {
        std::optional<V> released;
        {
            std::lock_guard guard(m_lock);
            const auto found = m_values.find(key);
            if (found == m_values.end()) throw_hresult(E_BOUNDS, {}, {__FILE__, __LINE__, "Remove"});
            released.emplace(std::move(found->second));
            m_values.erase(found);
            ++m_version;
        }
        notify(change_type::ItemRemoved, key);
    }

    void Clear() {
        std::map<K, V> released;
        {
            std::lock_guard guard(m_lock);
            released.swap(m_values);
            ++m_version;
        }
        notify(change_type::Reset, empty_value<K>());
    }

    Windows::Foundation::Collections::IIterator<pair_type> First() const {
        return make<iterator<pair_type, D>>(com_ptr<D>(const_cast<D*>(self())));
    }

    // What the iterator reads through.
    using cursor = typename std::map<K, V>::const_iterator;
    cursor first() const {
        std::lock_guard guard(m_lock);
        return m_values.begin();
    }
    bool read(std::uint32_t version, cursor at, pair_type& out) const {
        std::lock_guard guard(m_lock);
        check_version(version, m_version);
        if (at == m_values.end()) return false;
        out = make<key_value_pair<K, V>>(at->first, at->second);
        return true;
    }

protected:
    explicit map_base(std::map<K, V> values) : m_values(std::move(values)) {}

private:
    D* self() noexcept { return static_cast<D*>(this); }
    const D* self() const noexcept { return static_cast<const D*>(this); }

    void notify(change_type change, const K& key) {
        if constexpr (requires { self()->changed(change, key); }) self()->changed(change, key);
    }

    std::map<K, V> m_values;
};

}  // namespace rt::collections

#include "platform/runtime/collections/map_view.h"
