/*
 * Builds in-memory streams over a store: a new stream starts at position 0 of a fresh, empty one,
 * while a sibling takes over an existing store.
 */
#include "platform/storage/InMemoryRandomAccessStream.h"

namespace Windows::Storage::Streams::implementation {

InMemoryRandomAccessStream::InMemoryRandomAccessStream() : RandomAccessStreamBase(makeMemoryStore(), 0) {}

InMemoryRandomAccessStream::InMemoryRandomAccessStream(std::shared_ptr<StreamStore> store, std::uint64_t position)
    : RandomAccessStreamBase(std::move(store), position) {}

Streams::InMemoryRandomAccessStream InMemoryRandomAccessStream::makeSibling(std::shared_ptr<StreamStore> store,
                                                                            std::uint64_t position) const {
    // Only the pointer to the store is handed on, so no bytes are copied.
    return rt::make<InMemoryRandomAccessStream>(std::move(store), position);
}

}  // namespace Windows::Storage::Streams::implementation
