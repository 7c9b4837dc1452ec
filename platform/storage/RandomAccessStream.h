#pragma once
// Copying between any input and output streams, a chunk at a time.
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

class RandomAccessStream {
public:
    // Reads source to its end into destination on a pool thread; the progress and the result are
    // the bytes copied.
    static Windows::Foundation::IAsyncOperationWithProgress<std::uint64_t, std::uint64_t> CopyAsync(IInputStream source,
                                                                                                    IOutputStream destination);
};

}  // namespace Windows::Storage::Streams::implementation
