/*
 * Carries the kind of change and the key from the map's changed call to its handlers.
 */
#pragma once
// What an observable map tells its MapChanged handlers.
#include "platform/runtime/Windows.Foundation.Collections.g.h"

namespace rt::collections {

template <typename K>
class map_changed_event_args
    : public implements<map_changed_event_args<K>, Windows::Foundation::Collections::IMapChangedEventArgs<K>> {
public:
    map_changed_event_args(Windows::Foundation::Collections::CollectionChange change, K key) : m_change(change), m_key(std::move(key)) {}

    Windows::Foundation::Collections::CollectionChange CollectionChange() const { return m_change; }
    K Key() const { return m_key; }

private:
    // Both fields are fixed at construction, so handlers can keep the object and read it later
    // without a lock.
    const Windows::Foundation::Collections::CollectionChange m_change;
    const K m_key;
};

}  // namespace rt::collections
