#pragma once
// A random-access stream over a file, read and written in place with positional calls, so that
// clones over one file never disturb each other's position.
#include "platform/runtime/hstring.h"
#include "platform/storage/RandomAccessStreamCore.h"
#include "platform/storage/Windows.Storage.Streams.g.h"

namespace Windows::Storage::Streams::implementation {

class FileRandomAccessStream
    : public RandomAccessStreamBase<FileRandomAccessStream,
                                    FileRandomAccessStreamT<FileRandomAccessStream, rt::abi::IRandomAccessStreamAccess>> {
public:
    FileRandomAccessStream(std::shared_ptr<StreamStore> store, std::uint64_t position, rt::hstring contentType);

    // Throws the platform's error when the file cannot be opened in that mode.
    static Streams::FileRandomAccessStream open(const rt::hstring& path, FileOpen mode);

    rt::hstring ContentType() const { return m_contentType; }

    Streams::FileRandomAccessStream makeSibling(std::shared_ptr<StreamStore> store, std::uint64_t position) const;

private:
    const rt::hstring m_contentType;
};

}  // namespace Windows::Storage::Streams::implementation
