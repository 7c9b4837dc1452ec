/*
 * Joins map_base, which stores the entries and guards them with a lock, to map_change_source,
 * which holds the handlers. A change runs in map_base, which then finds changed on this class and
 * calls it.
 */
#pragma once
// A changeable map that raises MapChanged after every change.
#include "platform/runtime/collections/map_base.h"
#include "platform/runtime/collections/map_change_source.h"

namespace rt::collections {

// map_base detects changed at compile time, so making it inaccessible or altering its parameters
// would stop the events without a compile error.
template <typename K, typename V>
class observable_map
    : public implements<observable_map<K, V>, Windows::Foundation::Collections::IObservableMap<K, V>, Windows::Foundation::Collections::IMap<K, V>,
                        Windows::Foundation::Collections::IMapView<K, V>,
                        Windows::Foundation::Collections::IIterable<Windows::Foundation::Collections::IKeyValuePair<K, V>>>,
      public map_base<observable_map<K, V>, K, V>,
      public map_change_source<observable_map<K, V>, K, V> {
public:
    // The initial entries are stored directly and raise no event.
    explicit observable_map(std::map<K, V> values) : map_base<observable_map<K, V>, K, V>(std::move(values)) {}
};

}  // namespace rt::collections

namespace rt {

template <typename K, typename V>
Windows::Foundation::Collections::IObservableMap<K, V> single_threaded_observable_map(std::map<K, V> values = {}) {
    return make<collections::observable_map<K, V>>(std::move(values));
}

}  // namespace rt
