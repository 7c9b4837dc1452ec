/*
 * Opens a file as a shared store and wraps it in a stream that starts at position zero. The
 * content type is worked out once, from the path alone, and passed on to siblings.
 */
#include "platform/storage/FileRandomAccessStream.h"

#include "platform/storage/ContentTypes.h"

namespace Windows::Storage::Streams::implementation {

FileRandomAccessStream::FileRandomAccessStream(std::shared_ptr<StreamStore> store, std::uint64_t position,
                                               rt::hstring contentType)
    : RandomAccessStreamBase(std::move(store), position), m_contentType(std::move(contentType)) {}

Streams::FileRandomAccessStream FileRandomAccessStream::open(const rt::hstring& path, FileOpen mode) {
    auto store = openFileStore(rt::to_string(path), mode);
    return rt::make<FileRandomAccessStream>(std::move(store), std::uint64_t{0}, contentTypeOfPath(path));
}

Streams::FileRandomAccessStream FileRandomAccessStream::makeSibling(std::shared_ptr<StreamStore> store,
                                                                    std::uint64_t position) const {
    // The sibling has its own position over the given store; the type is copied because no path is
    // at hand here.
    return rt::make<FileRandomAccessStream>(std::move(store), position, m_contentType);
}

}  // namespace Windows::Storage::Streams::implementation
