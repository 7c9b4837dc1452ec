#pragma once
// The bytes behind random-access streams: one store is shared by a stream and all its clones,
// each of which keeps its own position. Every call is safe from any thread; positional reads of
// one store run in parallel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/hresult.h"

namespace Windows::Storage::Streams::implementation {

class StreamStore {
public:
    virtual ~StreamStore() = default;

    virtual std::uint64_t size() const = 0;
    // Fewer bytes than asked only at the end of the data; throws on a failed read.
    virtual std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
    // Grows the data as needed, zero-filling any gap before offset.
    virtual void writeAt(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
    virtual void resize(std::uint64_t size) = 0;
    virtual void flush() = 0;
    virtual bool canRead() const = 0;
    virtual bool canWrite() const = 0;
};

std::shared_ptr<StreamStore> makeMemoryStore();

enum class FileOpen { Read, ReadWrite };
// Throws the platform's error for a missing file, a denied access, or another failed open.
std::shared_ptr<StreamStore> openFileStore(const std::string& path, FileOpen mode);

}  // namespace Windows::Storage::Streams::implementation
