#pragma once
// A read-only map that owns its entries: IMapView and IIterable over a std::map.
#include "platform/runtime/collections/map_base.h"

namespace rt::collections {

template <typename K, typename V>
class map_view
    : public implements<map_view<K, V>, Windows::Foundation::Collections::IMapView<K, V>,
                        Windows::Foundation::Collections::IIterable<Windows::Foundation::Collections::IKeyValuePair<K, V>>>,
      public map_base<map_view<K, V>, K, V> {
public:
    explicit map_view(std::map<K, V> values) : map_base<map_view<K, V>, K, V>(std::move(values)) {}
};

}  // namespace rt::collections

namespace rt {

template <typename K, typename V>
Windows::Foundation::Collections::IMapView<K, V> make_map_view(std::map<K, V> values = {}) {
    return make<collections::map_view<K, V>>(std::move(values));
}

}  // namespace rt
