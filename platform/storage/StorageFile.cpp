/*
 * Represents a file by its path alone and opens a new stream on each request. FromPath checks the
 * path once, when the object is made; the opening members go back to the file system through
 * FileRandomAccessStream, so an open can still fail later. The asynchronous members do their work
 * inline and return its result.
 */
#include "platform/storage/StorageFile.h"

#include <sys/stat.h>

#include "platform/storage/ContentTypes.h"
#include "platform/storage/FileRandomAccessStream.h"

namespace Windows::Storage::implementation {

using Streams::implementation::contentTypeOfPath;
using Streams::implementation::extensionOfPath;

// Takes the path unchecked; the checks are made in FromPath.
StorageFile::StorageFile(rt::hstring path) : m_path(std::move(path)) {}

Storage::StorageFile StorageFile::FromPath(const rt::hstring& path) {
    struct stat info {};
    // An empty path and every failure of stat, whatever its cause, are reported as file not found.
    if (path.empty() || ::stat(rt::to_string(path).c_str(), &info) != 0)
        rt::throw_hresult(HRESULT_ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.");
    if (!S_ISREG(info.st_mode)) rt::throw_hresult(E_INVALIDARG, u"The path does not name a file.");
    return rt::make<StorageFile>(path);
}

// Uses only the Path of the interface, so it also serves implementations of IStorageFile other
// than this class.
Streams::IRandomAccessStreamWithContentType StorageFile::OpenRead(const IStorageFile& file) {
    if (!file) rt::throw_hresult(E_POINTER);
    return Streams::implementation::FileRandomAccessStream::open(file.Path(), Streams::implementation::FileOpen::Read);
}

Windows::Foundation::IAsyncOperation<Storage::StorageFile> StorageFile::GetFileFromPathAsync(rt::hstring path) {
    co_return FromPath(path);
}

Windows::Foundation::IAsyncOperation<Streams::IRandomAccessStreamWithContentType> StorageFile::OpenReadAsync() const {
    co_return Streams::implementation::FileRandomAccessStream::open(m_path, Streams::implementation::FileOpen::Read);
}

Windows::Foundation::IAsyncOperation<Streams::IRandomAccessStream> StorageFile::OpenAsync(FileAccessMode accessMode) const {
    // An enum can carry a value outside its named ones; without this check such a value would be
    // opened as read-write.
    if (accessMode != FileAccessMode::Read && accessMode != FileAccessMode::ReadWrite) rt::throw_hresult(E_INVALIDARG);
    co_return Streams::implementation::FileRandomAccessStream::open(
        m_path, accessMode == FileAccessMode::Read ? Streams::implementation::FileOpen::Read
                                                   : Streams::implementation::FileOpen::ReadWrite);
}

rt::hstring StorageFile::Name() const {
    const std::u16string_view path = m_path;
    // Either separator counts: "/a/b/photo.png" gives "photo.png", a path without one is returned
    // whole, and one that ends in a separator gives an empty name.
    const std::size_t slash = path.find_last_of(u"/\\");
    return rt::hstring(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

rt::hstring StorageFile::FileType() const { return rt::hstring(extensionOfPath(m_path)); }

rt::hstring StorageFile::ContentType() const { return contentTypeOfPath(m_path); }

}  // namespace Windows::Storage::implementation
