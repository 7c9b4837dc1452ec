/*
 * Provides the two kinds of store behind the streams: a growable byte vector and an open file.
 * Each call carries its own offset, so a store has no cursor and can serve many streams at once.
 * The vector is guarded by a reader-writer lock, while the file relies on positional system calls
 * on a descriptor that the store owns. Failures are thrown as HRESULT errors, with errno
 * translated for the file.
 */
#include "platform/storage/StreamStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/runtime/error.h"

namespace Windows::Storage::Streams::implementation {
namespace {

// Errors without a case of their own become E_FAIL; the text added by throwErrno still tells them
// apart.
[[nodiscard]] HRESULT hresultOfErrno(int error) {
    switch (error) {
        case ENOENT: return HRESULT_ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return HRESULT_ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return E_ACCESSDENIED;
        case ENOMEM: return E_OUTOFMEMORY;
        case ENOSPC: return HRESULT_ERROR_DISK_FULL;
        case EISDIR: return E_ACCESSDENIED;
        default: return E_FAIL;
    }
}

[[noreturn]] void throwErrno(const char* what) {
    // Saved first, because building the message can itself change errno.
    const int error = errno;
    rt::throw_hresult(hresultOfErrno(error), rt::to_hstring(std::string(what) + ": " + std::strerror(error)));
}

// Readers share the lock; writing and resizing take it exclusively, since growth may move the
// vector's storage under a reader.
class MemoryStore final : public StreamStore {
public:
    std::uint64_t size() const override {
        std::shared_lock lock(m_lock);
        return m_bytes.size();
    }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        std::shared_lock lock(m_lock);
        // Also keeps the subtraction below from wrapping when the offset is past the end.
        if (offset >= m_bytes.size()) return 0;
        // With 10 bytes stored, a request for 5 at offset 8 is cut to 2.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_bytes.size() - offset));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        // An empty write changes nothing, even past the end, and a null buffer with count 0 never
        // reaches memcpy.
        if (count == 0) return;
        std::unique_lock lock(m_lock);
        const std::uint64_t end = checkedEnd(offset, count);
        // With 4 bytes stored, writing 3 at offset 6 gives an end of 9: bytes 4 and 5 become zero
        // and 6 to 8 take the data. A write that ends inside the data leaves the size alone.
        if (end > m_bytes.size()) m_bytes.resize(static_cast<std::size_t>(end));
        std::memcpy(m_bytes.data() + offset, buffer, count);
    }
    void resize(std::uint64_t size) override {
        std::unique_lock lock(m_lock);
        m_bytes.resize(checkedEnd(size, 0));
    }
    void flush() override {}
    bool canRead() const override { return true; }
    bool canWrite() const override { return true; }

private:
    // Sizes that memory cannot hold fail as out of memory rather than wrapping.
    static std::size_t checkedEnd(std::uint64_t offset, std::size_t count) {
        constexpr std::uint64_t limit = std::numeric_limits<std::ptrdiff_t>::max();
        // The offset is tested first, so limit - offset cannot wrap, and the sum is formed only
        // once it is known to fit.
        if (offset > limit || count > limit - offset) rt::throw_hresult(E_OUTOFMEMORY);
        return static_cast<std::size_t>(offset + count);
    }

    // Mutable because the const members size and readAt lock it too.
    mutable std::shared_mutex m_lock;
    std::vector<std::uint8_t> m_bytes;
};

// Takes ownership of the descriptor and closes it when the last stream sharing the store lets go.
class FileStore final : public StreamStore {
public:
    FileStore(int fd, bool writable) : m_fd(fd), m_writable(writable) {}
    ~FileStore() override { ::close(m_fd); }

    std::uint64_t size() const override {
        // Asked of the file on each call, so a change of size made elsewhere is seen.
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) throwErrno("fstat");
        return static_cast<std::uint64_t>(info.st_size);
    }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        std::size_t done = 0;
        // One pread may return less than asked before the end of the file, so reading goes on
        // until the count is met or a call returns 0.
        while (done < count) {
            // No file can have data at an offset beyond off_t, so this counts as the end and not
            // as an error.
            if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
            const ssize_t n =
                ::pread(m_fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A signal interrupted the call before it moved any bytes; the same range is tried
                // again.
                if (errno == EINTR) continue;
                throwErrno("read");
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        // Checked before the count, so even an empty write to a read-only store is refused.
        requireWritable();
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(m_fd, static_cast<const char*>(buffer) + done, count - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throwErrno("write");
            }
            // A partial write resumes after the bytes already taken; if a later call fails, the
            // earlier ones stay in the file.
            done += static_cast<std::size_t>(n);
        }
    }
    void resize(std::uint64_t size) override {
        requireWritable();
        if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) rt::throw_hresult(E_INVALIDARG);
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) throwErrno("truncate");
    }
    void flush() override {
        // A read-only store has written nothing, so its flush succeeds without touching the disk.
        if (m_writable && ::fsync(m_fd) != 0) throwErrno("flush");
    }
    bool canRead() const override { return true; }
    bool canWrite() const override { return m_writable; }

private:
    void requireWritable() const {
        if (!m_writable) rt::throw_hresult(E_ACCESSDENIED, u"The stream was opened for reading only.");
    }

    const int m_fd;
    const bool m_writable;
};

}  // namespace

std::shared_ptr<StreamStore> makeMemoryStore() { return std::make_shared<MemoryStore>(); }

std::shared_ptr<StreamStore> openFileStore(const std::string& path, FileOpen mode) {
    // Read-write also creates a missing file, with mode 0666 reduced by the process's umask, and
    // keeps the contents of an existing one.
    const bool writable = mode == FileOpen::ReadWrite;
    // O_NONBLOCK so a FIFO without a writer (or a device) cannot hold the open for ever; its type is
    // checked on the opened descriptor, so nothing can be swapped in between the check and the use.
    const int fd = ::open(path.c_str(), (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) throwErrno(("open " + path).c_str());
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Anything but a regular file (a directory, FIFO, socket or device) is refused as Windows refuses
    // opening a directory as a file: access denied (0x80070005, the same code as E_ACCESSDENIED).
    if (!regular || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        rt::throw_hresult(E_ACCESSDENIED, rt::to_hstring("not a regular file: " + path));
    }
    return std::make_shared<FileStore>(fd, writable);
}

}  // namespace Windows::Storage::Streams::implementation
