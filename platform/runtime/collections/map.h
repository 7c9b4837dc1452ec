#pragma once
// A changeable map: IMap, and IMapView for its view, which is the same object. Safe to use from
// several threads; every change invalidates the iterators made before it.
#include "platform/runtime/collections/map_base.h"

namespace rt::collections {

template <typename K, typename V>
class map : public implements<map<K, V>, Windows::Foundation::Collections::IMap<K, V>, Windows::Foundation::Collections::IMapView<K, V>,
                                    Windows::Foundation::Collections::IIterable<Windows::Foundation::Collections::IKeyValuePair<K, V>>>,
                  public map_base<map<K, V>, K, V> {
public:
    explicit map(std::map<K, V> values) : map_base<map<K, V>, K, V>(std::move(values)) {}
};

}  // namespace rt::collections

namespace rt {

template <typename K, typename V>
Windows::Foundation::Collections::IMap<K, V> single_threaded_map(std::map<K, V> values = {}) {
    return make<collections::map<K, V>>(std::move(values));
}

}  // namespace rt
