/*
 * Ties the shared stream behaviour to a memory-backed store; the class itself adds only its
 * construction and the way to make another of its kind.
 */
#pragma once
// A growable random-access stream over bytes in memory.
#include "platform/storage/RandomAccessStreamCore.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

class InMemoryRandomAccessStream
    : public RandomAccessStreamBase<InMemoryRandomAccessStream,
                                    InMemoryRandomAccessStreamT<InMemoryRandomAccessStream, rt::abi::IRandomAccessStreamAccess>> {
public:
    InMemoryRandomAccessStream();
    InMemoryRandomAccessStream(std::shared_ptr<StreamStore> store, std::uint64_t position);

    // Public because the base template calls it, through a cast to this class, for clones and
    // positioned streams.
    Streams::InMemoryRandomAccessStream makeSibling(std::shared_ptr<StreamStore> store, std::uint64_t position) const;
};

}  // namespace Windows::Storage::Streams::implementation
