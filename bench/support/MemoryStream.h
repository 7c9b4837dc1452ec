#pragma once
// Encoded bytes in an in-memory random-access stream, as the component receives a file, and the
// check that turns a failed call of the set-up into an exception.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/combaseapi.h"
#include "platform/storage/StreamInterop.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace bench_support {

inline void Check(HRESULT hr, const char* what) {
    if (hr < 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(hr));
}

inline Windows::Storage::Streams::IRandomAccessStream MemoryStreamOver(const std::vector<std::uint8_t>& file) {
    Windows::Storage::Streams::InMemoryRandomAccessStream stream;
    rt::com_ptr<IStream> com;
    Check(CreateStreamOverRandomAccessStream(stream.abi(), IStream::iid, com.put_void()), "CreateStreamOverRandomAccessStream");
    ULONG written = 0;
    Check(com->Write(file.data(), static_cast<ULONG>(file.size()), &written), "IStream::Write");
    return stream;
}

}  // namespace bench_support
