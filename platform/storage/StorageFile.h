#pragma once
// A file by its path. Opening reads the file as it is at that moment; the file is not held open
// between opens.
#include "platform/runtime/api.h"
#include "platform/storage/Windows.Storage.Streams.g.h"
#include "platform/storage/Windows.Storage.g.h"

namespace Windows::Storage::implementation {

class StorageFile : public StorageFileT<StorageFile> {
public:
    explicit StorageFile(rt::hstring path);

    // Stand-ins of GetFileFromPathAsync and OpenReadAsync until the asynchronous operations
    // exist: the file must exist (ERROR_FILE_NOT_FOUND otherwise) and be a regular file.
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
