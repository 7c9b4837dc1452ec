#pragma once
// One entry of a map, as its iterators hand it out.
#include "platform/runtime/Windows.Foundation.Collections.g.h"

namespace rt::collections {

template <typename K, typename V>
class key_value_pair : public implements<key_value_pair<K, V>, Windows::Foundation::Collections::IKeyValuePair<K, V>> {
public:
    key_value_pair(K key, V value) : m_key(std::move(key)), m_value(std::move(value)) {}

    K Key() const { return m_key; }
    V Value() const { return m_value; }

private:
    const K m_key;
    const V m_value;
};

}  // namespace rt::collections
