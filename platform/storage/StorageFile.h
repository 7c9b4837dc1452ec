#pragma once
// A file by its path. Opening reads the file as it is at that moment; the file is not held open
// between opens.
#include "platform/runtime/api.h"
#include "platform/runtime/async.h"
#include "platform/storage/Windows.Storage.Streams.g.h"
#include "platform/storage/Windows.Storage.g.h"

namespace Windows::Storage::implementation {

class StorageFile : public StorageFileT<StorageFile> {
public:
    explicit StorageFile(rt::hstring path);

    // The file must exist (ERROR_FILE_NOT_FOUND otherwise) and be a regular file. The
    // operations complete before they return: opening a local file does not wait on anything.
    static Windows::Foundation::IAsyncOperation<Storage::StorageFile> GetFileFromPathAsync(rt::hstring path);
    Windows::Foundation::IAsyncOperation<Streams::IRandomAccessStreamWithContentType> OpenReadAsync() const;
    // Read-write opens create nothing: the file exists by now.
    Windows::Foundation::IAsyncOperation<Streams::IRandomAccessStream> OpenAsync(FileAccessMode accessMode) const;

    // The same, synchronously, for platform code that is already off the caller's thread.
    RT_API static Storage::StorageFile FromPath(const rt::hstring& path);
    RT_API static Streams::IRandomAccessStreamWithContentType OpenRead(const IStorageFile& file);

    rt::hstring Name() const;
    rt::hstring Path() const { return m_path; }
    rt::hstring FileType() const;
    rt::hstring ContentType() const;

private:
    const rt::hstring m_path;
};

}  // namespace Windows::Storage::implementation
