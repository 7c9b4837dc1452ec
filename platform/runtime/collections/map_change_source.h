/*
 * Adds the event side to a map through a base class that knows its final type D. map_base calls
 * changed after releasing its lock, so a handler can call back into the map, but may find that
 * another thread has changed it again.
 */
#pragma once
// The MapChanged event of an observable map D, raised after each change with D as sender.
#include "platform/runtime/collections/map_changed_event_args.h"
#include "platform/runtime/event.h"

namespace rt::collections {

template <typename D, typename K, typename V>
class map_change_source {
public:
    using handler_type = Windows::Foundation::Collections::MapChangedEventHandler<K, V>;

    event_token MapChanged(const handler_type& handler) { return m_changed.add(handler); }
    void MapChanged(event_token token) noexcept { m_changed.remove(token); }

    // For Reset, which Clear raises, key is just the empty value and names no entry.
    void changed(Windows::Foundation::Collections::CollectionChange change, const K& key) {
        if (m_changed.empty()) return;
        // The cast is unchecked, so D must derive from this class.
        auto* self = static_cast<D*>(this);
        m_changed(as_projected<Windows::Foundation::Collections::IObservableMap<K, V>>(self),
                  Windows::Foundation::Collections::IMapChangedEventArgs<K>(make<map_changed_event_args<K>>(change, key)));
    }

private:
    event<handler_type> m_changed;
};

}  // namespace rt::collections
